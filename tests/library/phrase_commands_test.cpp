// Phrases: create, list, search, edit, move, copy and delete.

#include <filesystem>
#include <memory>

#include "library_fixture.h"
#include "records/backup_file.h"

namespace pellorin::library::testing {
namespace {

using PhraseCommands = LibraryTest;

TEST_F(PhraseCommands, CreateTakesTheNextLiveOrderOfItsGroup) {
  add_group("g1");
  add_group("g2");
  add_group("g3");
  add_phrase("a", "g2", 0);
  add_phrase("b", "g2", 1);
  add_phrase("c", "g2", 2);
  add_phrase("d", "g2", 9, /*is_deleted=*/1);
  add_phrase("e", "g3", -1);
  struct Case {
    const char* group;
    const char* order;
  };
  for (auto c : {Case{"g1", "\"sort_order\":0"}, Case{"g2", "\"sort_order\":3"}, Case{"g3", "\"sort_order\":0"}}) {
    auto answer = ok("create_phrase", std::string(R"({"text":"hi","group_id":")") + c.group + "\"}");
    EXPECT_NE(answer.find(c.order), std::string::npos) << c.group << ": " << answer;
  }
}

TEST_F(PhraseCommands, CreateAnswersTheStoredRecord) {
  add_group("g1");
  auto answer = ok("create_phrase", R"({"user_id":null,"text":"hello","title":null,"group_id":"g1"})");
  // One clock reading for both times; the answer and the row hold the same.
  const std::string t = stored_time(1);
  auto stored = dump(
      "SELECT user_id, text, title, title_color, group_id, hotkey, sort_order, is_deleted, "
      "deleted_at, is_dirty, created_at, updated_at FROM phrases");
  EXPECT_EQ(stored, "guest|hello|NULL|NULL|g1|NULL|0|0|NULL|1|" + t + "|" + t + "\n");
  auto id = dump("SELECT id FROM phrases");
  id.pop_back();
  EXPECT_EQ(answer, R"({"id":")" + id +
                        R"(","user_id":"guest","text":"hello","title":null,"title_color":null,)"
                        R"("group_id":"g1","hotkey":null,"sort_order":0,"is_deleted":0,"deleted_at":null,)"
                        R"("is_dirty":1,"created_at":"2024-05-01T08:00:00.001Z","updated_at":"2024-05-01T08:00:00.001Z"})");
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
}

TEST_F(PhraseCommands, ForeignKeysRefuseUnknownGroupsAndUsers) {
  add_group("g1");
  const std::string fk = "error returned from database: (code: 787) FOREIGN KEY constraint failed";
  EXPECT_EQ(err("create_phrase", R"({"text":"x","group_id":"nope"})"), fk);
  EXPECT_EQ(err("create_phrase", R"({"user_id":"","text":"x","group_id":"g1"})"), fk);
  add_phrase("p", "g1");
  EXPECT_EQ(err("move_phrase_to_group", R"({"phrase_id":"p","new_group_id":"nope"})"), fk);
  EXPECT_EQ(dump("SELECT id, group_id FROM phrases"), "p|g1\n");
}

// A batch: each row at the end of its group in row order, one clock reading
// for all, and an answer entry per row; a refused row leaves the others stored.
TEST_F(PhraseCommands, CreateManyAnswersEachRowAndStoresTheRest) {
  add_group("g1");
  add_group("g2");
  add_phrase("old", "g2", 4);
  const std::string fk = "error returned from database: (code: 787) FOREIGN KEY constraint failed";
  struct Row {
    const char* json;
    const char* stored;  // "text|group|order" or nullptr when refused
    std::string error;
  };
  const Row rows[] = {
      {R"({"text":"a","group_id":"g1","title":"T","hotkey":"Ctrl+1"})", "a|g1|0", ""},
      {R"({"text":"b","group_id":"g2"})", "b|g2|5", ""},
      {R"({"text":"c","group_id":"nope"})", nullptr, fk},
      {R"({"text":"d","group_id":"g1"})", "d|g1|1", ""},
      {R"({"group_id":"g1"})", nullptr,
       "invalid args `text` for command `create_phrases`: command create_phrases missing required key text"},
      {R"({"text":"e","group_id":"g1","title":5})", nullptr,
       "invalid args `title` for command `create_phrases`: invalid type: integer `5`, expected a string"},
      {R"("f")", nullptr,
       "invalid args `text` for command `create_phrases`: command create_phrases missing required key text"},
      {R"({"text":"b","group_id":"g2"})", "b|g2|6", ""},
  };
  std::string args = R"({"phrases":[)";
  for (const auto& r : rows) args += std::string(&r == rows ? "" : ",") + r.json;
  args += "]}";
  const std::string answer = ok("create_phrases", args);

  std::string expected_entries;
  std::string expected_rows;
  for (const auto& r : rows) {
    if (!expected_entries.empty()) expected_entries += ' ';
    expected_entries += r.stored ? "phrase" : "error:" + r.error;
    if (r.stored) expected_rows += std::string(r.stored) + "|" + stored_time(1) + "\n";
  }
  std::string entries;
  for (size_t at = 0; (at = answer.find("{\"", at)) != std::string::npos;) {
    if (answer.compare(at, 10, "{\"phrase\":") == 0) {
      entries += entries.empty() ? "phrase" : " phrase";
      at = answer.find("}}", at) + 2;
    } else if (answer.compare(at, 10, "{\"error\":\"") == 0) {
      const size_t end = answer.find("\"}", at + 10);
      entries += (entries.empty() ? "error:" : " error:") + answer.substr(at + 10, end - at - 10);
      at = end + 2;
    } else {
      ++at;
    }
  }
  EXPECT_EQ(entries, expected_entries) << answer;
  EXPECT_EQ(dump("SELECT text, group_id, sort_order, created_at FROM phrases WHERE id != 'old' ORDER BY rowid"),
            expected_rows);
  EXPECT_EQ(dump("SELECT count(*) FROM phrases WHERE is_dirty = 1 AND user_id = 'guest' AND title IS 'T' "
                 "AND hotkey IS 'Ctrl+1'"),
            "1\n");
  // Each answered record is the stored row.
  auto first_id = dump("SELECT id FROM phrases WHERE text = 'a'");
  first_id.pop_back();
  EXPECT_NE(answer.find("{\"phrase\":{\"id\":\"" + first_id + "\",\"user_id\":\"guest\",\"text\":\"a\",\"title\":\"T\""),
            std::string::npos);

  EXPECT_EQ(ok("create_phrases", R"({"phrases":[]})"), "[]");
  EXPECT_EQ(err("create_phrases", "{}"),
            "invalid args `phrases` for command `create_phrases`: command create_phrases missing required key phrases");
  EXPECT_EQ(err("create_phrases", R"({"phrases":{"text":"x"}})"),
            "invalid args `phrases` for command `create_phrases`: invalid type: map, expected a sequence");
}

// The brief answer of a batch: the owner and the one clock reading, then of
// each row its id and place or its error, in row order; what is stored is the
// same as for the full answer.
TEST_F(PhraseCommands, CreateManyBriefAnswersOnlyWhatTheCallerLacks) {
  add_group("g1");
  add_phrase("old", "g1", 2);
  const std::string answer = ok("create_phrases", R"({"brief":true,"phrases":[)"
                                R"({"text":"a","group_id":"g1","title":"T"},)"
                                R"({"text":"b","group_id":"nope"},)"
                                R"({"group_id":"g1"},)"
                                R"({"text":"d","group_id":"g1"}]})");
  auto id_of = [&](const char* text) {
    std::string id = dump(std::string("SELECT id FROM phrases WHERE text = '") + text + "'");
    id.pop_back();
    return id;
  };
  EXPECT_EQ(answer, R"({"user_id":"guest","created_at":"2024-05-01T08:00:00.001Z","rows":[{"id":")" + id_of("a") +
                        R"(","sort_order":3},)"
                        R"({"error":"error returned from database: (code: 787) FOREIGN KEY constraint failed"},)"
                        R"({"error":"invalid args `text` for command `create_phrases`: command create_phrases )"
                        R"(missing required key text"},{"id":")" +
                        id_of("d") + R"(","sort_order":4}]})");
  const std::string t = stored_time(1);
  EXPECT_EQ(dump("SELECT text, title, group_id, sort_order, is_deleted, is_dirty, created_at, updated_at "
                 "FROM phrases WHERE id != 'old' ORDER BY rowid"),
            "a|T|g1|3|0|1|" + t + "|" + t + "\nd|NULL|g1|4|0|1|" + t + "|" + t + "\n");

  EXPECT_EQ(ok("create_phrases", R"({"brief":true,"phrases":[]})"),
            R"({"user_id":"guest","created_at":"2024-05-01T08:00:00.002Z","rows":[]})");
  EXPECT_EQ(ok("create_phrases", R"({"brief":false,"phrases":[]})"), "[]");
  EXPECT_EQ(err("create_phrases", R"({"brief":"yes","phrases":[]})"),
            "invalid args `brief` for command `create_phrases`: invalid type: string \"yes\", expected a boolean");
}

// A batch from the open backup: each row names a phrase entry of the file and
// its group, and is stored as if the entry's fields had been sent, an empty
// title, colour or hotkey as none; a row that names no entry, or a refused
// one, fails alone.
TEST_F(PhraseCommands, CreateManyFromTheOpenBackupTakesTheEntriesFields) {
  add_group("g1");
  add_phrase("old", "g1", 2);
  auto file = records::BackupFile::read(
      R"({"phrases":[)"
      R"({"id":"p0","text":"a","title":"T","title_color":"#fff","hotkey":"Ctrl+1","group_id":"x"},)"
      R"({"text":"b","title":"","title_color":null,"hotkey":""},)"
      R"({"text":"c","title":5},)"
      R"({"text":"d\u00e9 \ud83d\ude00 \"q\"","title":"first","title":"last"}]})");
  ASSERT_TRUE(file.ok()) << file.error();
  const uint64_t backup = records::open_backup().open(std::make_shared<const records::BackupFile>(std::move(file).value()));
  const std::string fk = "error returned from database: (code: 787) FOREIGN KEY constraint failed";
  const std::string shape = R"(invalid row: expected {\"entry\": the index of a phrase of the backup, \"group_id\"})";
  struct Row {
    const char* json;
    std::string answer;  // "+": stored, else the error
  };
  const Row rows[] = {
      {R"({"entry":0,"group_id":"g1"})", "+"},
      {R"({"entry":1,"group_id":"g1"})", "+"},
      {R"({"entry":2,"group_id":"g1"})",
       "invalid args `title` for command `create_phrases`: invalid type: integer `5`, expected a string"},
      {R"({"entry":3,"group_id":"nope"})", fk},
      {R"({"entry":3,"group_id":"g1"})", "+"},
      {R"({"entry":4,"group_id":"g1"})", shape},
      {R"({"entry":"0","group_id":"g1"})", shape},
      {R"({"text":"z","group_id":"g1"})", shape},
  };
  std::string args = R"({"brief":true,"backup":)" + std::to_string(backup) + R"(,"phrases":[)";
  for (const auto& r : rows) args += std::string(&r == rows ? "" : ",") + r.json;
  args += "]}";
  const std::string answer = ok("create_phrases", args);
  std::string expected = R"({"user_id":"guest","created_at":")" + std::string("2024-05-01T08:00:00.001Z") + R"(","rows":[)";
  int stored = 0;
  const char* texts[] = {"a", "b", "d\xC3\xA9 \xF0\x9F\x98\x80 \"q\""};
  for (const auto& r : rows) {
    if (&r != rows) expected += ',';
    if (r.answer != "+") {
      expected += R"({"error":")" + r.answer + "\"}";
      continue;
    }
    std::string id = dump(std::string("SELECT id FROM phrases WHERE text = '") + texts[stored] + "'");
    id.pop_back();
    expected += R"({"id":")" + id + R"(","sort_order":)" + std::to_string(3 + stored) + "}";
    ++stored;
  }
  expected += "]}";
  EXPECT_EQ(answer, expected);
  EXPECT_EQ(dump("SELECT text, title, title_color, group_id, hotkey, sort_order FROM phrases WHERE id != 'old' "
                 "ORDER BY rowid"),
            "a|T|#fff|g1|Ctrl+1|3\nb|NULL|NULL|g1|NULL|4\nd\xC3\xA9 \xF0\x9F\x98\x80 \"q\"|last|NULL|g1|NULL|5\n");

  // A backup no longer open fails the call and stores nothing.
  records::open_backup().close(backup);
  const std::string before = dump_library();
  EXPECT_EQ(err("create_phrases", R"({"backup":)" + std::to_string(backup) + R"(,"phrases":[{"entry":0,"group_id":"g1"}]})"),
            records::kBackupGone);
  EXPECT_EQ(err("create_phrases", R"({"backup":"1","phrases":[]})"),
            "invalid args `backup` for command `create_phrases`: invalid type: string \"1\", expected a whole number");
  EXPECT_EQ(dump_library(), before);
}

// A batch whose transaction cannot be committed (the disk full) is answered as
// a failure and leaves nothing of itself behind.
TEST_F(PhraseCommands, CreateManyThatCannotCommitStoresNothing) {
  add_group("g1");
  add_phrase("old", "g1");
  const std::string before = dump_library();
  std::string args = R"({"phrases":[)";
  const std::string text(4000, 'x');
  for (int i = 0; i < 300; ++i) args += std::string(i ? "," : "") + R"({"text":")" + text + R"(","group_id":"g1"})";
  args += "]}";
  const auto size = std::filesystem::file_size(dir_ + "/pellorin.db");
  dispatch::Answer answer = std::string();
  with_file_size_limit(size + 64 * 1024, [&] { answer = call("create_phrases", args); });
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find("error returned from database"), std::string::npos) << answer.error();
  EXPECT_EQ(dump_library(), before);
  // The library takes the next batch as before.
  EXPECT_EQ(ok("create_phrases", R"({"phrases":[{"text":"y","group_id":"g1"}]})").substr(0, 11), R"([{"phrase":)");
  EXPECT_EQ(dump("SELECT text, sort_order FROM phrases ORDER BY sort_order"), "t|0\ny|1\n");
}

TEST_F(PhraseCommands, MoveKeepsTheOrderAndTouchesNothingElse) {
  add_group("g1");
  add_group("g2");
  add_phrase("p", "g1", 7);
  EXPECT_EQ(ok("move_phrase_to_group", R"({"phrase_id":"p","new_group_id":"g2"})"), "null");
  EXPECT_EQ(dump("SELECT group_id, sort_order, is_dirty, updated_at, created_at FROM phrases"),
            "g2|7|1|" + stored_time(1) + "|2024-01-01T00:00:00+00:00\n");
  const auto before = dump_library();
  EXPECT_EQ(ok("move_phrase_to_group", R"({"phrase_id":"none","new_group_id":"g1"})"), "null");
  EXPECT_EQ(dump_library(), before);
}

TEST_F(PhraseCommands, ListingsShowLiveRowsOfTheUserInOrder) {
  add_group("gb");
  add_group("ga");
  add_group("ax", "alice");
  add_phrase("p1", "gb", 1);
  add_phrase("p2", "gb", 0);
  add_phrase("p3", "ga", 5);
  add_phrase("p4", "gb", 0, /*is_deleted=*/1);
  add_phrase("p5", "ax", 0, 0, "alice");
  sql("UPDATE phrases SET updated_at = '2024-02-01T00:00:00+00:00' WHERE id = 'p1'");
  add_phrase("p6", "gb", 1);  // equal order to p1, older: after it

  auto ids = [](const std::string& answer) {
    std::string out;
    for (size_t at = 0; (at = answer.find("{\"id\":\"", at)) != std::string::npos;) {
      at += 7;
      out += answer.substr(at, answer.find('"', at) - at) + " ";
    }
    return out;
  };
  EXPECT_EQ(ids(ok("get_all_phrases")), "p3 p2 p1 p6 ");
  EXPECT_EQ(ids(ok("get_all_phrases", R"({"user_id":null})")), "p3 p2 p1 p6 ");
  EXPECT_EQ(ids(ok("get_all_phrases", R"({"userId":"alice"})")), "p3 p2 p1 p6 ");
  EXPECT_EQ(ids(ok("get_all_phrases", R"({"user_id":"alice"})")), "p5 ");
  EXPECT_EQ(ok("get_all_phrases", R"({"user_id":""})"), "[]");
  EXPECT_EQ(ids(ok("get_phrases_by_group", R"({"group_id":"gb"})")), "p2 p1 p6 ");
  EXPECT_EQ(ok("get_phrases_by_group", R"({"group_id":"ax"})"), "[]");
  EXPECT_EQ(ids(ok("search_phrases", R"({"query":""})")), "p2 p1 p6 p3 ");
}

TEST_F(PhraseCommands, SearchMatchesTheQueryLiterally) {
  add_group("g");
  add_phrase("abc", "g", 0, 0, "guest", "say ABC now");
  add_phrase("a-c", "g", 1, 0, "guest", "a-c");
  add_phrase("a_c", "g", 2, 0, "guest", "a_c");
  add_phrase("pct", "g", 3, 0, "guest", "100% sure");
  add_phrase("bsl", "g", 4, 0, "guest", R"(C:\temp)");
  add_phrase("ttl", "g", 5, 0, "guest", "body", "Greeting");
  add_phrase("uml", "g", 6, 0, "guest", "Über");
  add_phrase("del", "g", 7, 1, "guest", "abc deleted");
  add_phrase("nul", "g", 8, 0, "guest", std::string_view("x\0Y", 3));
  struct Case {
    const char* query;
    const char* found;  // ids in answer order
  };
  const Case cases[] = {
      {"abc", "abc"},         {"a_c", "a_c"},       {"%", "pct"},
      {"\\\\", "bsl"},        {"greet", "ttl"},     {"über", ""},
      {"Über", "uml"},        {"a%c", ""},          {"_", "a_c"},
      // A NUL is one more character of the query, never its end.
      {"\\u0000", "nul"},    {"x\\u0000y", "nul"},  {"X\\u0000Y", "nul"},
      {"a\\u0000", ""},      {"\\u0000abc", ""},    {"x\\u0000Ü", ""},
  };
  for (const auto& c : cases) {
    auto answer = ok("search_phrases", std::string(R"({"query":")") + c.query + "\"}");
    std::string found;
    for (size_t at = 0; (at = answer.find("{\"id\":\"", at)) != std::string::npos;) {
      at += 7;
      if (!found.empty()) found += ' ';
      found += answer.substr(at, answer.find('"', at) - at);
    }
    EXPECT_EQ(found, c.found) << "query " << c.query;
  }
}

TEST_F(PhraseCommands, UpdateWritesTheEditableFieldsOfTheRecordsRow) {
  add_group("g1", "alice");
  add_group("g2", "alice");
  add_phrase("p", "g1", 0, /*is_deleted=*/1, "alice");
  // Sent without user_id, with stale flags and times: the row is found by id,
  // stays deleted, becomes dirty with the time of the call.
  auto phrase = R"({"id":"p","user_id":"someone","text":"new","title":"","title_color":null,)"
                R"("group_id":"g2","hotkey":null,"sort_order":4,"is_deleted":0,"deleted_at":null,)"
                R"("is_dirty":0,"created_at":"2020-01-01T00:00:00Z","updated_at":"2020-01-01T00:00:00Z"})";
  EXPECT_EQ(ok("update_phrase", std::string(R"({"phrase":)") + phrase + "}"), "null");
  EXPECT_EQ(dump("SELECT user_id, text, title, title_color, group_id, hotkey, sort_order, is_deleted, "
                 "is_dirty, created_at, updated_at FROM phrases"),
            "alice|new||NULL|g2|NULL|4|1|1|2024-01-01T00:00:00+00:00|" + stored_time(1) + "\n");

  const auto before = dump_library();
  std::string bad_group = phrase;
  bad_group.replace(bad_group.find("\"g2\""), 4, "\"gx\"");
  EXPECT_EQ(err("update_phrase", R"({"phrase":)" + bad_group + "}"),
            "error returned from database: (code: 787) FOREIGN KEY constraint failed");
  std::string no_created = phrase;
  no_created.replace(no_created.find(",\"created_at\":\"2020-01-01T00:00:00Z\""), 36, "");
  EXPECT_EQ(err("update_phrase", R"({"phrase":)" + no_created + "}"),
            "invalid args `phrase` for command `update_phrase`: missing field `created_at`");
  EXPECT_EQ(dump_library(), before);
}

TEST_F(PhraseCommands, DeletesStampOneTimeIntoBothColumns) {
  add_group("g1");
  add_group("ga", "alice");
  add_phrase("p1", "g1");
  add_phrase("p2", "g1");
  add_phrase("old", "g1", 0, /*is_deleted=*/1);
  add_phrase("theirs", "ga", 0, 0, "alice");

  EXPECT_EQ(ok("delete_phrase", R"({"phrase_id":"theirs"})"), "null");
  EXPECT_EQ(ok("delete_phrases_by_group", R"({"group_id":"g1"})"), "null");
  const std::string t2 = stored_time(2);
  EXPECT_EQ(dump("SELECT id, is_deleted, deleted_at, is_dirty, updated_at FROM phrases ORDER BY id"),
            "old|1|2024-01-01T00:00:00+00:00|0|2024-01-01T00:00:00+00:00\n"
            "p1|1|" + t2 + "|1|" + t2 + "\n"
            "p2|1|" + t2 + "|1|" + t2 + "\n"
            "theirs|0|NULL|0|2024-01-01T00:00:00+00:00\n");
  // Deleting again stamps the new time.
  EXPECT_EQ(ok("delete_phrase", R"({"phrase_id":"p1"})"), "null");
  EXPECT_EQ(dump("SELECT deleted_at, updated_at FROM phrases WHERE id = 'p1'"),
            stored_time(3) + "|" + stored_time(3) + "\n");
}

TEST_F(PhraseCommands, CopyGoesToTheEndOfTheTargetWithoutHotkey) {
  add_group("g1");
  add_group("g2");
  add_group("ga", "alice");
  add_phrase("src", "g1", 0, 0, "guest", "text", "Title");
  add_phrase("t4", "g2", 4);
  add_phrase("t9", "g2", 9, /*is_deleted=*/1);
  add_phrase("theirs", "ga", 0, 0, "alice");

  auto first = ok("copy_phrase_to_group", R"({"phrase_id":"src","target_group_id":"g2"})");
  auto second = ok("copy_phrase_to_group", R"({"phrase_id":"src","target_group_id":"g2"})");
  EXPECT_NE(first.substr(0, 44), second.substr(0, 44));
  EXPECT_EQ(dump("SELECT user_id, text, title, hotkey, sort_order, is_dirty, created_at = updated_at "
                 "FROM phrases WHERE group_id = 'g2' AND id NOT LIKE 't%' ORDER BY sort_order"),
            "guest|text|Title|NULL|5|1|1\nguest|text|Title|NULL|6|1|1\n");
  EXPECT_NE(first.find(R"("hotkey":null,"sort_order":5)"), std::string::npos) << first;

  for (const char* id : {"t9", "theirs", "none"}) {
    EXPECT_EQ(err("copy_phrase_to_group", std::string(R"({"phrase_id":")") + id +
                                              R"(","target_group_id":"g1"})"),
              "短语不存在");
  }
  EXPECT_EQ(err("copy_phrase_to_group", R"({"phrase_id":"src","target_group_id":"gx"})"),
            "error returned from database: (code: 787) FOREIGN KEY constraint failed");
  EXPECT_EQ(dump("SELECT COUNT(*) FROM phrases"), "6\n");
}

}  // namespace
}  // namespace pellorin::library::testing
