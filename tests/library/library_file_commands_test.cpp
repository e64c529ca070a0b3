// The whole library: export as a value or a file, import from a value or a
// file, clear. An import that fails leaves the previous library exactly as it
// was; an export that fails leaves an existing file whole.

#include <sys/stat.h>

#include <filesystem>

#include "library/library_file.h"
#include "library_fixture.h"
#include "records/export_data.h"
#include "records/json_value.h"

namespace pellorin::library::testing {
namespace {

class LibraryFileCommands : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    add_category("c1", "guest", 1);
    add_category("c0", "guest", 0, /*is_deleted=*/1);
    add_group("g1", "guest", "c1", 0);
    add_group("g2", "guest", {}, 1);
    add_group("g0", "guest", {}, 2, /*is_deleted=*/1);
    add_phrase("p1", "g1", 0, 0, "guest", "line\n\"quoted\" 你好", "T");
    add_phrase("p2", "g2", 0);
    add_phrase("p0", "g2", 1, /*is_deleted=*/1);
    add_group("ga", "alice");
    add_phrase("pa", "ga", 0, 0, "alice");
    sql("INSERT INTO recent_gifs VALUES ('r', 'guest', 'gif', 'u', 't', 'p', '2024-01-01T00:00:00+00:00', "
        "'2024-01-01T00:00:00+00:00')");
  }

  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  static std::string quoted(const std::string& text) {
    std::string out;
    json::write_string(text, out);
    return out;
  }
  std::string live_rows() {
    return dump("SELECT * FROM categories WHERE is_deleted = 0 ORDER BY id") +
           dump("SELECT * FROM phrase_groups WHERE is_deleted = 0 ORDER BY id") +
           dump("SELECT * FROM phrases WHERE is_deleted = 0 ORDER BY id");
  }
};

TEST_F(LibraryFileCommands, ExportAndImportOfTheSameFileKeepTheLiveRows) {
  const auto live = live_rows();
  const auto path = file("library.json");
  EXPECT_EQ(ok("export_to_file", "{\"file_path\":" + quoted(path) + "}"), "null");
  auto compact = ok("export_data");
  // The file and the answer hold the same value, only laid out differently.
  auto from_file = json::parse(slurp(path));
  ASSERT_TRUE(from_file.ok()) << from_file.error();
  auto answer = json::parse(compact);
  ASSERT_TRUE(answer.ok());
  from_file->as_object().erase("exported_at");  // two exports, two times
  answer->as_object().erase("exported_at");
  EXPECT_EQ(json::to_compact(*from_file), json::to_compact(*answer));
  // The answer is the export record's own compact layout.
  auto as_record = records::export_data_from_value(*json::parse(compact));
  ASSERT_TRUE(as_record.ok()) << as_record.error();
  std::string rewritten;
  records::export_data_to_json(*as_record, rewritten);
  EXPECT_EQ(rewritten, compact);
  EXPECT_NE(slurp(path).find("\n      \"id\": \"c1\",\n"), std::string::npos);
  EXPECT_EQ(compact.find("p0"), std::string::npos);

  EXPECT_EQ(ok("import_from_file", "{\"file_path\":" + quoted(path) + "}"), "null");
  EXPECT_EQ(live_rows(), live);
  EXPECT_EQ(dump("SELECT COUNT(*) FROM phrases WHERE user_id = 'guest'"), "2\n");  // p0 is gone
  EXPECT_EQ(dump("SELECT COUNT(*) FROM phrases WHERE user_id = 'alice'"), "1\n");
}

TEST_F(LibraryFileCommands, AnEmptyLibraryExportsAsSevenLines) {
  EXPECT_EQ(ok("clear_user_data", R"({"user_id":"alice"})"), "null");
  const auto path = file("empty.json");
  EXPECT_EQ(ok("export_to_file", R"({"user_id":"alice","file_path":)" + quoted(path) + "}"), "null");
  EXPECT_EQ(slurp(path),
            "{\n  \"phrases\": [],\n  \"groups\": [],\n  \"categories\": [],\n"
            "  \"exported_at\": \"2024-05-01T08:00:00.002Z\",\n  \"version\": \"2.0\"\n}");
  EXPECT_EQ(ok("export_data", R"({"user_id":"alice"})"),
            R"({"phrases":[],"groups":[],"categories":[],"exported_at":"2024-05-01T08:00:00.003Z","version":"2.0"})");
}

TEST_F(LibraryFileCommands, AnImportThatFailsHalfwayLeavesTheLibraryAsItWas) {
  const auto before = dump_library();
  // The second phrase names a group that is neither in the data nor stored:
  // the deletes and the first inserts have run when its insert fails.
  const std::string data =
      R"({"phrases":[)"
      R"({"id":"n1","user_id":"x","text":"a","group_id":"ng","sort_order":0,"is_deleted":0,"is_dirty":0,"created_at":"2024-03-01T00:00:00Z","updated_at":"2024-03-01T00:00:00Z"},)"
      R"({"id":"n2","user_id":"x","text":"b","group_id":"missing","sort_order":1,"is_deleted":0,"is_dirty":0,"created_at":"2024-03-01T00:00:00Z","updated_at":"2024-03-01T00:00:00Z"},)"
      R"({"id":"n3","user_id":"x","text":"c","group_id":"ng","sort_order":2,"is_deleted":0,"is_dirty":0,"created_at":"2024-03-01T00:00:00Z","updated_at":"2024-03-01T00:00:00Z"}],)"
      R"("groups":[{"id":"ng","user_id":"x","name":"n","color":"","sort_order":0,"is_deleted":0,"is_dirty":0,"created_at":"2024-03-01T00:00:00Z","updated_at":"2024-03-01T00:00:00Z"}],)"
      R"("categories":[],"exported_at":"2024-03-01T00:00:00Z","version":"2.0"})";
  const std::string fk = "error returned from database: (code: 787) FOREIGN KEY constraint failed";
  EXPECT_EQ(err("import_data", R"({"data":)" + data + "}"), fk);
  EXPECT_EQ(dump_library(), before);

  const auto path = file("broken.json");
  put(path, data);
  EXPECT_EQ(err("import_from_file", "{\"file_path\":" + quoted(path) + "}"), fk);
  EXPECT_EQ(dump_library(), before);

  // Another user's export while that user's rows exist clashes on the ids.
  auto theirs = ok("export_data");
  EXPECT_EQ(err("import_data", R"({"user_id":"alice","data":)" + theirs + "}"),
            "error returned from database: (code: 1555) UNIQUE constraint failed: categories.id");
  EXPECT_EQ(dump_library(), before);
}

TEST_F(LibraryFileCommands, UnreadableFilesLeaveTheDatabaseUntouched) {
  const auto fifo = file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  put(file("latin1.json"), "{\"version\":\"caf\xe9\"}");
  put(file("bom.json"), "\xef\xbb\xbf{}");
  put(file("empty.json"), "");
  put(file("noversion.json"), R"({"phrases":[],"groups":[],"categories":[],"exported_at":"2024-01-01T00:00:00Z"})");
  put(file("trailing.json"),
      R"({"phrases":[],"groups":[],"categories":[],"exported_at":"2024-01-01T00:00:00Z","version":"2.0"} {})");
  struct Case {
    std::string path;
    const char* text;
  };
  const Case cases[] = {
      {file("missing.json"), "No such file or directory (os error 2)"},
      {dir_, "Is a directory (os error 21)"},
      {fifo, "Invalid argument (os error 22)"},
      {file("latin1.json"), "stream did not contain valid UTF-8"},
      {file("bom.json"), "expected value at line 1 column 1"},
      {file("empty.json"), "EOF while parsing a value at line 1 column 0"},
      {file("noversion.json"), "missing field `version` at line 1 column 79"},
      {file("trailing.json"), "trailing characters at line 1 column 97"},
  };
  const auto before = dump_library();
  for (const auto& c : cases) {
    EXPECT_EQ(err("import_from_file", "{\"file_path\":" + quoted(c.path) + "}"), c.text) << c.path;
  }
  EXPECT_EQ(dump_library(), before);
  EXPECT_EQ(err("import_data", R"({"data":"x"})"),
            "invalid args `data` for command `import_data`: invalid type: string \"x\", expected struct ExportData");
  EXPECT_EQ(err("import_from_file", R"({"user_id":"alice"})"),
            "invalid args `file_path` for command `import_from_file`: command import_from_file missing "
            "required key file_path");
}

// A relative path would be read against the program's working folder, one
// the user never sees: each file command refuses it before anything is opened,
// even where it names a file that is there (the folder is the working one).
TEST_F(LibraryFileCommands, RelativePathsAreRefusedByEachFileCommand) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  put(file("here.json"), "not the library");
  const auto before = dump_library();
  const std::string dir_name = std::filesystem::path(dir_).filename().string();
  const std::string paths[] = {"here.json", "./here.json", "../" + dir_name + "/here.json", "~/here.json", "",
                               " /here.json"};
  for (const char* command : {"export_to_file", "import_from_file"}) {
    for (const std::string& path : paths) {
      EXPECT_EQ(err(command, "{\"file_path\":" + quoted(path) + "}"), relative_path_text(path))
          << command << " " << path;
    }
  }
  std::filesystem::current_path(cwd);
  EXPECT_EQ(slurp(file("here.json")), "not the library");
  EXPECT_EQ(dump_library(), before);
  EXPECT_EQ(relative_path_text("a.json"),
            "The file path must be absolute (begin with /), since a relative one would depend on the program's "
            "working folder: a.json");
}

// A file larger than the import takes is refused before a byte of it is read:
// a 3 GiB file (sparse, so it costs no disk) at once, one a byte past the cap
// too, and the library stays.
TEST_F(LibraryFileCommands, AFileLargerThanTheImportTakesIsRefusedBeforeItIsRead) {
  const auto before = dump_library();
  for (uint64_t size : {uint64_t{3} << 30, kMaxLibraryFileBytes + 1}) {
    SCOPED_TRACE(size);
    const auto path = file("huge.json");
    put(path, "");
    std::filesystem::resize_file(path, size);
    EXPECT_EQ(err("import_from_file", "{\"file_path\":" + quoted(path) + "}"), kLibraryFileTooLargeText);
  }
  EXPECT_EQ(dump_library(), before);
}

TEST_F(LibraryFileCommands, AFailedExportLeavesTheOldFileWhole) {
  const auto path = file("library.json");
  put(path, "the previous export");
  ::chmod(path.c_str(), 0604);
  dispatch::Answer failed = std::string();
  with_file_size_limit(100, [&] { failed = call("export_to_file", "{\"file_path\":" + quoted(path) + "}"); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "File too large (os error 27)");
  EXPECT_EQ(slurp(path), "the previous export");

  EXPECT_EQ(err("export_to_file", "{\"file_path\":" + quoted(file("no/such/dir.json")) + "}"),
            "No such file or directory (os error 2)");
  EXPECT_EQ(err("export_to_file", "{\"file_path\":" + quoted(dir_) + "}"), "Is a directory (os error 21)");
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    files += e.path().filename() != "pellorin.db" && e.path().filename() != "pellorin.db-journal";
  EXPECT_EQ(files, 1u);  // the old file alone: no temporary file stays behind

  EXPECT_EQ(ok("export_to_file", "{\"file_path\":" + quoted(path) + "}"), "null");
  EXPECT_EQ(slurp(path).substr(0, 16), "{\n  \"phrases\": [");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
}

TEST_F(LibraryFileCommands, ClearingRemovesOnlyTheUsersLibrary) {
  const auto alice = dump("SELECT * FROM phrases WHERE user_id = 'alice'");
  EXPECT_EQ(ok("clear_user_data"), "null");
  EXPECT_EQ(dump("SELECT COUNT(*) FROM categories WHERE user_id = 'guest'") +
                dump("SELECT COUNT(*) FROM phrase_groups WHERE user_id = 'guest'") +
                dump("SELECT COUNT(*) FROM phrases WHERE user_id = 'guest'"),
            "0\n0\n0\n");
  EXPECT_EQ(dump("SELECT * FROM phrases WHERE user_id = 'alice'"), alice);
  EXPECT_EQ(dump("SELECT COUNT(*) FROM users") + dump("SELECT COUNT(*) FROM recent_gifs"), "2\n1\n");
  EXPECT_EQ(ok("clear_user_data", R"({"user_id":"nobody"})"), "null");
}

}  // namespace
}  // namespace pellorin::library::testing
