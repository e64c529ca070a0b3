// Groups and categories: create, list, edit, and soft-delete with their content.

#include "library_fixture.h"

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

}  // namespace
}  // namespace pellorin::library::testing
