// Groups and categories: create, list, edit, and soft-delete with their content.

#include <filesystem>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "records/json_value.h"

namespace pellorin::library::testing {
namespace {

using GroupCommands = LibraryTest;

constexpr const char* kRowNotFound = "no rows returned by a query that expected to return at least one row";
constexpr const char* kSeed = "2024-01-01T00:00:00+00:00";

TEST_F(GroupCommands, NewGroupsAndCategoriesStartAtZeroAndDirty) {
  auto group = ok("create_group", R"({"name":"b"})");
  EXPECT_NE(group.find(R"("user_id":"guest","name":"b","color":"","category_id":null,"sort_order":0,)"
                       R"("is_deleted":0,"deleted_at":null,"is_dirty":1,"created_at":"2024-05-01T08:00:00.001Z",)"
                       R"("updated_at":"2024-05-01T08:00:00.001Z"})"),
            std::string::npos)
      << group;
  ok("create_group", R"({"name":"a","color":"#123"})");
  EXPECT_EQ(dump("SELECT name, color, category_id, sort_order, is_dirty FROM phrase_groups ORDER BY name"),
            "a|#123|NULL|0|1\nb||NULL|0|1\n");
  auto listed = ok("get_all_groups");
  EXPECT_LT(listed.find(R"("name":"a")"), listed.find(R"("name":"b")"));

  auto category = ok("create_category", R"({"name":"c"})");
  EXPECT_NE(category.find(R"("name":"c","color":null,"sort_order":0,"is_deleted":0,"deleted_at":null,"is_dirty":1,)"
                          R"("created_at":"2024-05-01T08:00:00.003Z","updated_at":"2024-05-01T08:00:00.003Z"})"),
            std::string::npos)
      << category;
  ok("create_category", R"({"name":"d","color":""})");
  EXPECT_EQ(dump("SELECT name, color, sort_order FROM categories ORDER BY name"), "c|NULL|0\nd||0\n");
}

TEST_F(GroupCommands, ForeignKeysRefuseUnknownCategoriesAndUsers) {
  const std::string fk = "error returned from database: (code: 787) FOREIGN KEY constraint failed";
  EXPECT_EQ(err("create_group", R"({"name":"g","category_id":"nope"})"), fk);
  EXPECT_EQ(err("create_category", R"({"user_id":"","name":"c"})"), fk);
  add_category("gone", "guest", 0, /*is_deleted=*/1);
  ok("create_group", R"({"name":"g","category_id":"gone"})");  // a deleted category still exists
  EXPECT_EQ(dump("SELECT COUNT(*) FROM phrase_groups"), "1\n");
}

TEST_F(GroupCommands, ListingsLeaveOutDeletedRowsAndOrderByName) {
  add_category("c2", "guest", 1, 0, "b");
  add_category("c1", "guest", 1, 0, "a");
  add_category("c0", "guest", 0, 1, "deleted");
  add_category("cx", "alice", 0, 0, "theirs");
  auto listed = ok("get_all_categories");
  EXPECT_LT(listed.find(R"("id":"c1")"), listed.find(R"("id":"c2")"));
  EXPECT_EQ(listed.find("c0"), std::string::npos);
  EXPECT_EQ(listed.find("cx"), std::string::npos);
  EXPECT_EQ(ok("get_all_categories", R"({"user_id":"nobody"})"), "[]");
  EXPECT_EQ(ok("get_all_groups", R"({"user_id":"nobody"})"), "[]");
}

TEST_F(GroupCommands, UpdatesFindTheRowByTheRecordsOwnIdAndUser) {
  add_category("c1");
  add_group("g1", "guest", "c1", 0, /*is_deleted=*/1);
  const char* group = R"({"id":"g1","user_id":"guest","name":"renamed","color":"#abc","sort_order":-3,)"
                      R"("is_deleted":0,"deleted_at":null,"is_dirty":0,"created_at":"2020-01-01T00:00:00Z",)"
                      R"("updated_at":"2020-01-01T00:00:00Z"})";
  EXPECT_EQ(ok("update_group", std::string(R"({"user_id":"alice","group":)") + group + "}"), "null");
  EXPECT_EQ(dump("SELECT name, color, category_id, sort_order, is_deleted, is_dirty, updated_at FROM phrase_groups"),
            "renamed|#abc|NULL|-3|1|1|" + stored_time(1) + "\n");

  const char* category = R"({"id":"c1","user_id":"guest","name":"n","color":null,"sort_order":2,)"
                         R"("is_deleted":1,"deleted_at":null,"is_dirty":0,"created_at":"2020-01-01T00:00:00Z",)"
                         R"("updated_at":"2020-01-01T00:00:00Z"})";
  EXPECT_EQ(ok("update_category", std::string(R"({"user_id":"alice","category":)") + category + "}"), "null");
  EXPECT_EQ(dump("SELECT name, color, sort_order, is_deleted, is_dirty, updated_at FROM categories"),
            "n|NULL|2|0|1|" + stored_time(2) + "\n");

  // A record of another owner matches no row: nothing changes, null is answered.
  const auto before = dump_library();
  std::string theirs = category;
  theirs.replace(theirs.find("guest"), 5, "alice");
  EXPECT_EQ(ok("update_category", R"({"category":)" + theirs + "}"), "null");
  EXPECT_EQ(dump_library(), before);
  EXPECT_EQ(err("update_group", R"({"user_id":5,"group":{}})"),
            "invalid args `user_id` for command `update_group`: invalid type: integer `5`, expected a string");
}

TEST_F(GroupCommands, DeleteGroupTakesItsLivePhrasesWithIt) {
  add_group("g1");
  add_group("g2");
  add_phrase("p1", "g1");
  add_phrase("p2", "g1", 1, /*is_deleted=*/1);
  add_phrase("q", "g2");
  EXPECT_EQ(ok("delete_group", R"({"group_id":"g1"})"), "null");
  const std::string t = stored_time(1);
  EXPECT_EQ(dump("SELECT id, is_deleted, deleted_at, is_dirty, updated_at FROM phrases ORDER BY id"),
            "p1|1|" + t + "|1|" + t + "\np2|1|" + kSeed + "|0|" + kSeed + "\nq|0|NULL|0|" + kSeed + "\n");
  EXPECT_EQ(dump("SELECT id, is_deleted, deleted_at, is_dirty, updated_at FROM phrase_groups ORDER BY id"),
            "g1|1|" + t + "|1|" + t + "\ng2|0|NULL|0|" + std::string(kSeed) + "\n");

  add_group("ga", "alice");
  const auto before = dump_library();
  for (const char* id : {"g1", "ga", "none"})
    EXPECT_EQ(err("delete_group", std::string(R"({"group_id":")") + id + "\"}"), kRowNotFound) << id;
  EXPECT_EQ(dump_library(), before);
}

TEST_F(GroupCommands, DeleteCategoryMarksItsLiveGroupsAndTheirLivePhrases) {
  add_category("c1");
  add_category("c2");
  add_group("g1", "guest", "c1");
  add_group("g2", "guest", "c1");
  add_group("g3", "guest", "c1", 0, /*is_deleted=*/1);
  add_group("other", "guest", "c2");
  add_phrase("p1", "g1");
  add_phrase("p2", "g2");
  add_phrase("p3", "g3");
  add_phrase("p4", "g2", 1, /*is_deleted=*/1);
  add_phrase("p5", "other");
  EXPECT_EQ(ok("delete_category", R"({"category_id":"c1"})"), "null");
  EXPECT_EQ(dump("SELECT id FROM categories WHERE is_deleted = 1 AND is_dirty = 1"), "c1\n");
  EXPECT_EQ(dump("SELECT id FROM phrase_groups WHERE is_deleted = 1 AND is_dirty = 1 ORDER BY id"), "g1\ng2\n");
  EXPECT_EQ(dump("SELECT id FROM phrases WHERE is_dirty = 1 ORDER BY id"), "p1\np2\n");
  EXPECT_EQ(dump("SELECT id, is_deleted, deleted_at FROM phrases WHERE id IN ('p3','p4','p5') ORDER BY id"),
            std::string("p3|0|NULL\np4|1|") + kSeed + "\np5|0|NULL\n");
  EXPECT_EQ(dump("SELECT deleted_at = updated_at FROM categories WHERE id = 'c1'"), "0\n");  // read per value

  const auto before = dump_library();
  EXPECT_EQ(err("delete_category", R"({"category_id":"c1"})"), kRowNotFound);
  EXPECT_EQ(err("delete_category", R"({"user_id":"alice","category_id":"c2"})"), kRowNotFound);
  EXPECT_EQ(dump_library(), before);
}

// A statement that fails late in a deletion undoes the earlier ones: nothing is
// left half-deleted.
TEST_F(GroupCommands, AFailedDeletionChangesNothing) {
  add_category("c1");
  add_group("g1", "guest", "c1");
  add_group("g2", "guest", "c1");
  add_phrase("p1", "g1");
  add_phrase("p2", "g2");
  sql("CREATE TRIGGER refuse_category BEFORE UPDATE ON categories BEGIN SELECT RAISE(ABORT, 'refused'); END");
  sql("CREATE TRIGGER refuse_group BEFORE UPDATE ON phrase_groups WHEN OLD.id = 'g2' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const auto before = dump_library();
  EXPECT_EQ(err("delete_category", R"({"category_id":"c1"})"),
            "error returned from database: (code: 1811) refused");
  EXPECT_EQ(err("delete_group", R"({"group_id":"g2"})"), "error returned from database: (code: 1811) refused");
  EXPECT_EQ(dump_library(), before);
}

// The entries of a batch answer, one a row: "group", "category" or
// "error:<text>"; and the id of each created record.
struct BatchEntries {
  std::vector<std::string> kinds;
  std::vector<std::string> ids;
};

BatchEntries entries_of(const std::string& answer) {
  BatchEntries out;
  auto parsed = json::parse(answer);
  if (!parsed.ok() || !parsed->is_array()) {
    ADD_FAILURE() << "not a list: " << answer;
    return out;
  }
  for (const auto& entry : parsed->as_array()) {
    if (const json::Value* error = entry.find("error")) {
      out.kinds.push_back("error:" + error->as_string());
      continue;
    }
    for (const char* key : {"group", "category"}) {
      if (const json::Value* record = entry.find(key)) {
        out.kinds.push_back(key);
        out.ids.push_back(record->find("id")->as_string());
      }
    }
  }
  return out;
}

// A batch of groups or categories: one entry per row in row order, each row
// stored as the single create stores it (sort order 0, dirty, one clock
// reading for the whole batch), a refused row leaving the others stored.
TEST_F(GroupCommands, CreateManyAnswersEachRowAndStoresTheRest) {
  add_category("c1");
  const std::string fk = "error returned from database: (code: 787) FOREIGN KEY constraint failed";
  const std::string no_name = "invalid args `name` for command `create_groups`: command create_groups missing required key name";
  struct Row {
    const char* json;
    std::string entry;   // "group" or "error:<text>"
    const char* stored;  // "name|color|category" when stored
  };
  const Row rows[] = {
      {R"({"name":"b","color":"#111","category_id":"c1"})", "group", "b|#111|c1"},
      {R"({"name":"a"})", "group", "a||NULL"},
      {R"({"name":"x","category_id":"nope"})", "error:" + fk, nullptr},
      {R"({"color":"#222"})", "error:" + no_name, nullptr},
      {R"({"name":"n","color":5})",
       "error:invalid args `color` for command `create_groups`: invalid type: integer `5`, expected a string", nullptr},
      {R"(7)", "error:" + no_name, nullptr},
      {R"({"name":"b","color":null,"category_id":null})", "group", "b||NULL"},
  };
  std::string args = R"({"groups":[)";
  std::vector<std::string> expected_kinds;
  std::string expected_rows;
  for (const auto& r : rows) {
    args += std::string(&r == rows ? "" : ",") + r.json;
    expected_kinds.push_back(r.entry);
    if (r.stored) expected_rows += std::string(r.stored) + "|0|1|" + stored_time(1) + "\n";
  }
  args += "]}";
  const auto entries = entries_of(ok("create_groups", args));
  EXPECT_EQ(entries.kinds, expected_kinds);
  EXPECT_EQ(dump("SELECT name, color, category_id, sort_order, is_dirty, created_at FROM phrase_groups ORDER BY rowid"),
            expected_rows);
  // Each answered record is the stored row, in row order.
  ASSERT_EQ(entries.ids.size(), 3u);
  EXPECT_EQ(dump("SELECT id FROM phrase_groups ORDER BY rowid"),
            entries.ids[0] + "\n" + entries.ids[1] + "\n" + entries.ids[2] + "\n");
  // Listed where single creates would have put them: by sort order, then name.
  const auto listed = ok("get_all_groups");
  EXPECT_LT(listed.find(entries.ids[1]), listed.find(entries.ids[0]));

  const auto categories = entries_of(ok("create_categories", R"({"categories":[{"name":"k"},{"name":"j","color":""},)"
                                                            R"({"name":""},{"user_id":"x"}]})"));
  EXPECT_EQ(categories.kinds,
            (std::vector<std::string>{"category", "category", "category",
                                      "error:invalid args `name` for command `create_categories`: command "
                                      "create_categories missing required key name"}));
  EXPECT_EQ(dump("SELECT name, color, sort_order, is_dirty, created_at FROM categories WHERE id != 'c1' ORDER BY rowid"),
            "k|NULL|0|1|" + stored_time(2) + "\nj||0|1|" + stored_time(2) + "\n|NULL|0|1|" + stored_time(2) + "\n");
  // Another user's batch is theirs; a user without a row is refused row by row.
  EXPECT_EQ(entries_of(ok("create_categories", R"({"user_id":"","categories":[{"name":"z"}]})")).kinds,
            (std::vector<std::string>{"error:" + fk}));

  struct Bad {
    const char* command;
    const char* args;
    const char* error;
  };
  for (const auto& b : {Bad{"create_groups", "{}",
                            "invalid args `groups` for command `create_groups`: command create_groups missing required key groups"},
                        Bad{"create_groups", R"({"groups":{"name":"x"}})",
                            "invalid args `groups` for command `create_groups`: invalid type: map, expected a sequence"},
                        Bad{"create_categories", R"({"categories":"x"})",
                            "invalid args `categories` for command `create_categories`: invalid type: string \"x\", expected a sequence"}}) {
    EXPECT_EQ(err(b.command, b.args), b.error) << b.args;
  }
  EXPECT_EQ(ok("create_groups", R"({"groups":[]})"), "[]");
}

// A batch whose transaction cannot be committed (the disk full) fails as a
// whole and leaves nothing of itself behind; the next batch is stored.
TEST_F(GroupCommands, CreateManyThatCannotCommitStoresNothing) {
  add_category("c1");
  const std::string before = dump_library();
  const std::string name(4000, 'n');
  for (const char* command : {"create_groups", "create_categories"}) {
    const bool groups = std::string_view(command) == "create_groups";
    std::string args = groups ? R"({"groups":[)" : R"({"categories":[)";
    for (int i = 0; i < 300; ++i) args += std::string(i ? "," : "") + R"({"name":")" + name + R"(","category_id":"c1"})";
    args += "]}";
    const auto size = std::filesystem::file_size(dir_ + "/pellorin.db");
    dispatch::Answer answer = std::string();
    with_file_size_limit(size + 64 * 1024, [&] { answer = call(command, args); });
    ASSERT_FALSE(answer.ok()) << command;
    EXPECT_NE(answer.error().find("error returned from database"), std::string::npos) << answer.error();
    EXPECT_EQ(dump_library(), before) << command;
  }
  EXPECT_EQ(entries_of(ok("create_groups", R"({"groups":[{"name":"g","category_id":"c1"}]})")).kinds,
            std::vector<std::string>{"group"});
}

}  // namespace
}  // namespace pellorin::library::testing
