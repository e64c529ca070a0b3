// The fs plugin: only paths picked in a dialog, text and bytes as the bridge
// carries them, and clear refusals.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../common/as_user.h"
#include "desktop/plugins/fs.h"
#include "plugin_call.h"

using namespace pellorin;
using namespace pellorin::desktop::plugins;
using calls::make_call;
namespace fs = std::filesystem;

namespace {

class FsPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pellorin-fs-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) { return (dir_ / name).string(); }

  dispatch::Answer call(const std::string& command, const json::Object& args) {
    std::string text = json::to_compact(json::Value(args));
    return calls::call_sync([&](const desktop::PluginCall& c, dispatch::Reply r) { fs_command(picked_, c, r); },
                              make_call("fs", command, text));
  }
  dispatch::Answer call(const std::string& command, const std::string& p) {
    return call(command, json::Object{{"path", json::Value(p)}});
  }
  std::string contents(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  PickedPaths picked_;
};

std::string json_text(const std::string& s) {
  std::string out;
  json::write_string(s, out);
  return out;
}

}  // namespace

TEST_F(FsPlugin, PathsNotPickedInADialogAreRefused) {
  std::string secret = path("other.json");
  std::ofstream(secret) << "{}";
  picked_.add(path("backup.json"));
  const char* commands[] = {"read_file", "read_text_file", "read_sheet_rows", "read_backup", "exists", "mkdir", "remove",
                            "read_dir"};
  for (const char* c : commands) {
    SCOPED_TRACE(c);
    auto a = call(c, secret);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), "Not allowed to reach " + secret + ": only files chosen in a file dialog can be read or written");
  }
  // The dialog's answer counts exactly as it was given: no other spelling of it.
  for (std::string other : {path("./backup.json"), path("backup.json/"), dir_.string() + "//backup.json"}) {
    SCOPED_TRACE(other);
    auto a = call("write_text_file", json::Object{{"path", json::Value(other)}, {"data", json::Value("x")}});
    EXPECT_FALSE(a.ok());
  }
  EXPECT_FALSE(fs::exists(path("backup.json")));
  EXPECT_EQ(contents(secret), "{}");
}

TEST_F(FsPlugin, TextWrittenAndReadBack) {
  std::string p = path("backup.json");
  picked_.add(p);
  EXPECT_EQ(*call("exists", p), "false");
  std::string text = "{\n  \"name\": \"\xE4\xBD\xA0\xE5\xA5\xBD\"\n}";
  auto w = call("write_text_file", json::Object{{"path", json::Value(p)}, {"data", json::Value(text)}});
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(*w, "null");
  EXPECT_EQ(contents(p), text);  // no byte-order mark added
  EXPECT_EQ(*call("exists", p), "true");
  auto r = call("read_text_file", p);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, json_text(text));
  // Replaced whole, with nothing left beside it.
  ASSERT_TRUE(call("write_text_file", json::Object{{"path", json::Value(p)}, {"data", json::Value("short")}}).ok());
  EXPECT_EQ(contents(p), "short");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FsPlugin, TextFilesAsTheyComeFromOtherPrograms) {
  struct Case {
    std::string bytes;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF{\"a\":1}", true, "{\"a\":1}"},  // a leading byte-order mark is dropped
      {"x\xEF\xBB\xBFy", true, "x\xEF\xBB\xBFy"},     // only a leading one
      {"", true, ""},
      {"caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"caf\xE9", false, ""},                         // Latin-1
      {"\xC0\xAF", false, ""},                        // overlong
      {"\xED\xA0\x80", false, ""},                    // surrogate
  };
  std::string p = path("in.json");
  picked_.add(p);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << c.bytes;
    auto r = call("read_text_file", p);
    if (c.ok) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, json_text(c.text));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "Failed to read " + p + ": the file is not valid UTF-8 text");
    }
  }
}

// A JSON backup is read, checked and taken apart here; the page gets its
// entries and then its phrases a batch at a time, from the one backup open.
TEST_F(FsPlugin, ABackupIsHandedOverInParts) {
  std::string p = path("backup.json");
  picked_.add(p);
  std::ofstream(p, std::ios::binary) << "\xEF\xBB\xBF"
                                     << R"({"phrases":[{"text":"a","group_id":"g","id":"x"},{"text":"b"},{"text":"c"}],)"
                                     << R"("groups":[{"id":"g","name":"G","user_id":"u"}],"categories":null})";
  auto opened = call("read_backup", p);
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto answer = json::parse(*opened);
  ASSERT_TRUE(answer.ok()) << *opened;
  const uint64_t id = answer->find("backup")->as_uint();
  EXPECT_EQ(*opened, R"({"backup":)" + std::to_string(id) +
                         R"(,"problem":null,"categories":[],"groups":[{"id":"g","name":"G"}],"phrases":3})");
  auto phrases = [&](uint64_t backup, uint64_t start, uint64_t count) {
    return call("read_backup_phrases", json::Object{{"backup", json::Value(backup)}, {"start", json::Value(start)},
                                                    {"count", json::Value(count)}});
  };
  EXPECT_EQ(*phrases(id, 0, 2), R"([{"text":"a","group_id":"g"},{"text":"b"}])");
  EXPECT_EQ(*phrases(id, 2, 2), R"([{"text":"c"}])");

  // A file that fails a check is answered with the check; one that is no JSON is refused.
  std::string invalid = path("invalid.json");
  std::string broken = path("broken.json");
  picked_.add(invalid);
  picked_.add(broken);
  std::ofstream(invalid) << R"({"phrases":[{"text":"a"},{"title":"t"}]})";
  std::ofstream(broken) << R"({"phrases": [)";
  auto checked = call("read_backup", invalid);
  ASSERT_TRUE(checked.ok()) << checked.error();
  EXPECT_NE(checked->find(R"("problem":{"key":"phraseTextMissing","index":2})"), std::string::npos) << *checked;
  auto refused = call("read_backup", broken);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Failed to read " + broken + ": Not JSON text: the text ends where a value should be at byte 13");

  // Opening another lets the one before go, as does closing it.
  const std::string gone = "The backup file is no longer open: import it again";
  EXPECT_EQ(phrases(id, 0, 1).error(), gone);
  auto again = json::parse(*call("read_backup", p));
  const uint64_t second = again->find("backup")->as_uint();
  EXPECT_EQ(*phrases(second, 1, 1), R"([{"text":"b"}])");
  EXPECT_EQ(*call("close_backup", json::Object{{"backup", json::Value(id)}}), "null");  // an old one: nothing
  EXPECT_TRUE(phrases(second, 0, 1).ok());
  EXPECT_EQ(*call("close_backup", json::Object{{"backup", json::Value(second)}}), "null");
  EXPECT_EQ(phrases(second, 0, 1).error(), gone);
  EXPECT_EQ(phrases(second, 0, 1).error(), gone);
  EXPECT_EQ(call("read_backup_phrases", json::Object{{"backup", json::Value("1")}}).error(),
            "invalid args `backup` for command `plugin:fs|read_backup_phrases`: invalid type: string \"1\", expected a whole number");
}

TEST_F(FsPlugin, BytesTravelAsBase64) {
  std::string p = path("book.xlsx");
  picked_.add(p);
  std::string bytes("PK\x03\x04\x00\xff\x80\n", 8);
  auto w = call("write_file", json::Object{{"path", json::Value(p)}, {"data", json::Value(encode_base64(bytes))}});
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(contents(p), bytes);
  auto r = call("read_file", p);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, json_text(encode_base64(bytes)));

  for (const char* bad : {"abc", "ab=c", "a b=", "ab\n==", "====", "%%%%"}) {
    SCOPED_TRACE(bad);
    auto a = call("write_file", json::Object{{"path", json::Value(p)}, {"data", json::Value(bad)}});
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), "invalid args `data` for command `plugin:fs|write_file`: The data is not base64 text");
  }
  EXPECT_EQ(contents(p), bytes);  // a refused write leaves the file alone
}

// A read with options.maxBytes refuses a larger file before reading it: a
// 3 GiB file (sparse, so it costs no disk) is refused at once.
TEST_F(FsPlugin, AReadRefusesAFileLargerThanItsMaxBytes) {
  std::string ten = path("ten.xlsx");
  std::string huge = path("huge.xlsx");
  std::ofstream(ten) << "0123456789";
  { std::ofstream(huge) << ""; }
  fs::resize_file(huge, 3ull << 30);
  picked_.add(ten);
  picked_.add(huge);
  auto read = [&](const char* command, const std::string& p, json::Value max) {
    return call(command, json::Object{{"path", json::Value(p)}, {"options", json::Value(json::Object{{"maxBytes", max}})}});
  };
  struct Case {
    const char* command;
    std::string path;
    json::Value max;
    std::string answer;  // the error text, or the answer
    bool ok;
  };
  const Case cases[] = {
      {"read_file", ten, json::Value(uint64_t{10}), json_text(encode_base64("0123456789")), true},
      {"read_text_file", ten, json::Value(uint64_t{10}), json_text("0123456789"), true},
      {"read_file", ten, json::Value(), json_text(encode_base64("0123456789")), true},
      {"read_file", ten, json::Value(uint64_t{9}), "Failed to read " + ten + ": the file is larger than 9 bytes", false},
      {"read_text_file", ten, json::Value(uint64_t{0}), "Failed to read " + ten + ": the file is larger than 0 bytes", false},
      {"read_file", huge, json::Value(uint64_t{64} << 20),
       "Failed to read " + huge + ": the file is larger than 67108864 bytes", false},
      {"read_backup", huge, json::Value(uint64_t{64} << 20),
       "Failed to read " + huge + ": the file is larger than 67108864 bytes", false},
      {"read_file", ten, json::Value(-1),
       "invalid args `options` for command `plugin:fs|read_file`: maxBytes is not a whole number of bytes", false},
      {"read_file", ten, json::Value("10"),
       "invalid args `options` for command `plugin:fs|read_file`: maxBytes is not a whole number of bytes", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.path + " " + json::to_compact(c.max));
    auto a = read(c.command, c.path, c.max);
    ASSERT_EQ(a.ok(), c.ok) << (a.ok() ? *a : a.error());
    EXPECT_EQ(a.ok() ? *a : a.error(), c.answer);
  }
}

TEST_F(FsPlugin, FailuresCarryTheSystemText) {
  std::string missing = path("gone.json");
  std::string in_missing_dir = path("no/such/dir.json");
  picked_.add(missing);
  picked_.add(in_missing_dir);
  auto r = call("read_text_file", missing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to read " + missing + ": No such file or directory (os error 2)");
  auto w = call("write_text_file", json::Object{{"path", json::Value(in_missing_dir)}, {"data", json::Value("x")}});
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "Failed to write " + in_missing_dir + ": No such file or directory (os error 2)");
}

// The backup export writes through here: what stands at the target, or beside
// it, must come out as it was, only with the new content.
TEST_F(FsPlugin, AWriteKeepsLinksAndNeverFollowsOnePlantedBesideTheTarget) {
  std::string unrelated = path("unrelated.txt");
  std::ofstream(unrelated) << "keep me";
  std::string p = path("backup.json");
  picked_.add(p);
  auto write = [&](const std::string& target, const std::string& text) {
    return call("write_text_file", json::Object{{"path", json::Value(target)}, {"data", json::Value(text)}});
  };
  // Links planted at the names a temporary file could take.
  for (const std::string& planted : {p + ".pellorin-tmp", path(".backup.json.pellorin-export.tmp")}) {
    SCOPED_TRACE(planted);
    fs::create_symlink(unrelated, planted);
    auto w = write(p, "backup " + planted);
    ASSERT_TRUE(w.ok()) << w.error();
    EXPECT_EQ(contents(p), "backup " + planted);
    EXPECT_EQ(contents(unrelated), "keep me");
    fs::remove(planted);
  }

  // A target that is a symbolic link stays one; the file it names gets the text.
  std::string real = path("real.json");
  std::ofstream(real) << "old";
  ::chmod(real.c_str(), 0640);
  std::string link = path("link.json");
  fs::create_symlink(real, link);
  picked_.add(link);
  ASSERT_TRUE(write(link, "through the link").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(contents(real), "through the link");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A file with another hard link: both names see the new text.
  std::string other_name = path("also.json");
  fs::create_hard_link(real, other_name);
  ASSERT_TRUE(write(link, "both names").ok());
  EXPECT_EQ(contents(other_name), "both names");
  EXPECT_EQ(fs::hard_link_count(real), 2u);

  // Nothing else was left in the folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"also.json", "backup.json", "link.json", "real.json", "unrelated.txt"}));
}

// A shared folder such as /tmp: another user's file that the caller may write
// is written, and stays that user's.
TEST_F(FsPlugin, AStickyFolderAroundAnotherUsersFileIsWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  std::string p = path("shared.json");
  std::ofstream(p) << "old";
  ASSERT_EQ(::chown(p.c_str(), 4321, 4321), 0);
  ASSERT_EQ(::chmod(p.c_str(), 0666), 0);
  picked_.add(p);
  std::string answer = test_support::as_user(test_support::kNobody, [&] {
    auto w = call("write_text_file", json::Object{{"path", json::Value(p)}, {"data", json::Value("new")}});
    return w.ok() ? std::string("ok") : w.error();
  });
  EXPECT_EQ(answer, "ok");
  EXPECT_EQ(contents(p), "new");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FsPlugin, FoldersAndTheCommandsNobodyUses) {
  std::string d = path("exports/2025");
  picked_.add(d);
  EXPECT_FALSE(call("mkdir", d).ok());  // the parent is missing
  auto m = call("mkdir", json::Object{{"path", json::Value(d)}, {"options", json::Value(json::Object{{"recursive", json::Value(true)}})}});
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_TRUE(fs::is_directory(d));
  EXPECT_EQ(*call("read_dir", d), "[]");
  for (const char* c : {"open", "create", "read", "write", "read_text_file_lines", "read_text_file_lines_next"}) {
    SCOPED_TRACE(c);
    auto a = call(c, d);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), std::string("plugin:fs|") + c + " is not supported by this program");
  }
  auto unknown = call("scope-app-index", d);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Command plugin:fs|scope-app-index not found");
}
