// The schema: the six tables and twenty indexes against the committed dump, a
// second run that changes nothing, and what the keys and constraints enforce.
#include "database/schema.h"

#include <gtest/gtest.h>

#include "database/init.h"
#include "test_support.h"

namespace pellorin::database {
namespace {

using testing::QuietInit;
using testing::scalar;
using testing::TempDir;

constexpr std::string_view kTime = "2024-05-01T08:15:30+00:00";

class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = init_database(dir.file("pellorin.db"), quiet.options());
    ASSERT_TRUE(opened.ok()) << opened.error();
    db.emplace(std::move(opened).value());
  }
  Result<int64_t> run(std::string_view sql, Params params = {}) { return db->execute(sql, params); }
  void add_user(std::string_view id, std::optional<std::string> email) {
    auto r = run("INSERT INTO users (id, email, display_name, provider, created_at, updated_at) "
                 "VALUES (?, ?, 'n', 'email', ?, ?)",
                 {id, email, kTime, kTime});
    ASSERT_TRUE(r.ok()) << r.error();
  }

  TempDir dir;
  QuietInit quiet;
  std::optional<Database> db;
};

TEST_F(SchemaTest, NewFileHoldsExactlyTheCommittedSchema) {
  std::string golden = testing::read_file(PELLORIN_SOURCE_DIR "/tests/database/schema.golden");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(testing::dump_schema(*db), golden);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 6);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 20);
}

TEST_F(SchemaTest, SecondRunChangesNothing) {
  std::string before = testing::dump_schema(*db);
  int64_t rows = scalar(*db, "SELECT (SELECT COUNT(*) FROM users) + (SELECT COUNT(*) FROM phrases)");
  int64_t version = scalar(*db, "PRAGMA schema_version");
  auto again = create_schema(*db);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(testing::dump_schema(*db), before);
  EXPECT_EQ(scalar(*db, "PRAGMA schema_version"), version);
  EXPECT_EQ(scalar(*db, "SELECT (SELECT COUNT(*) FROM users) + (SELECT COUNT(*) FROM phrases)"), rows);
}

TEST(SchemaShape, ATableOfAnotherShapeIsKeptAndItsIndexFails) {
  TempDir dir;
  std::string path = dir.file("pellorin.db");
  QuietInit quiet;
  {
    // An empty file, then a users table without the e-mail column.
    auto raw = testing::open_file(path);
    ASSERT_TRUE(raw.ok()) << raw.error();
    ASSERT_TRUE(raw->execute("CREATE TABLE users (id TEXT PRIMARY KEY, name TEXT)").ok());
  }
  auto opened = init_database(path, quiet.options());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "error returned from database: (code: 1) no such column: email");
  auto raw = Database::open(path);
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(scalar(*raw, "SELECT COUNT(*) FROM pragma_table_info('users')"), 2);
  // The tables before the failing index stay.
  EXPECT_EQ(scalar(*raw, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 6);
}

TEST_F(SchemaTest, KeysCascadeAndSetNull) {
  add_user("u1", std::nullopt);
  ASSERT_TRUE(run("INSERT INTO categories (id, user_id, name, created_at, updated_at) VALUES ('c1', 'u1', 'c', ?, ?)",
                  {kTime, kTime}).ok());
  ASSERT_TRUE(run("INSERT INTO phrase_groups (id, user_id, name, color, category_id, created_at, updated_at) "
                  "VALUES ('g1', 'u1', 'g', '', 'c1', ?, ?), ('g2', 'u1', 'g', '', 'c1', ?, ?)",
                  {kTime, kTime, kTime, kTime}).ok());
  ASSERT_TRUE(run("INSERT INTO phrases (id, user_id, text, group_id, created_at, updated_at) "
                  "VALUES ('p1', 'u1', 't', 'g1', ?, ?), ('p2', 'u1', 't', 'g2', ?, ?)",
                  {kTime, kTime, kTime, kTime}).ok());
  ASSERT_TRUE(run("INSERT INTO sync_status (user_id, created_at, updated_at) VALUES ('u1', ?, ?)", {kTime, kTime}).ok());
  ASSERT_TRUE(run("INSERT INTO recent_gifs (id, user_id, gif_id, gif_url, gif_title, gif_preview_url, used_at, "
                  "created_at) VALUES ('r1', 'u1', 'x', 'u', 't', 'p', ?, ?)",
                  {kTime, kTime}).ok());
  // Defaults: a row inserted without the flags is live and dirty.
  EXPECT_EQ(scalar(*db, "SELECT is_dirty * 10 + is_deleted FROM phrases WHERE id = 'p1'"), 10);

  ASSERT_TRUE(run("DELETE FROM categories WHERE id = 'c1'").ok());
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM phrase_groups WHERE user_id = 'u1' AND category_id IS NULL"), 2);
  ASSERT_TRUE(run("DELETE FROM phrase_groups WHERE id = 'g1'").ok());
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM phrases WHERE user_id = 'u1'"), 1);
  ASSERT_TRUE(run("DELETE FROM users WHERE id = 'u1'").ok());
  EXPECT_EQ(scalar(*db, "SELECT (SELECT COUNT(*) FROM categories) + (SELECT COUNT(*) FROM phrase_groups WHERE "
                        "user_id = 'u1') + (SELECT COUNT(*) FROM phrases WHERE user_id = 'u1') + "
                        "(SELECT COUNT(*) FROM sync_status) + (SELECT COUNT(*) FROM recent_gifs)"),
            0);
}

TEST_F(SchemaTest, ConstraintErrorsCarrySQLiteCodesAndMessages) {
  add_user("u1", std::nullopt);
  add_user("u2", std::nullopt);  // two users without an address
  add_user("u3", std::string("a@example.com"));
  struct Case {
    std::string_view sql;
    std::string_view error;
  } cases[] = {
      {"INSERT INTO users (id, email, display_name, provider, created_at, updated_at) "
       "VALUES ('u4', 'a@example.com', 'n', 'email', 't', 't')",
       "error returned from database: (code: 2067) UNIQUE constraint failed: users.email"},
      {"INSERT INTO users (id, display_name, provider, created_at, updated_at) VALUES ('u1', 'n', 'p', 't', 't')",
       "error returned from database: (code: 1555) UNIQUE constraint failed: users.id"},
      {"INSERT INTO phrase_groups (id, user_id, name, color, created_at, updated_at) "
       "VALUES ('g1', 'nobody', 'g', '', 't', 't')",
       "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
      {"INSERT INTO phrases (id, user_id, text, group_id, created_at, updated_at) "
       "VALUES ('p1', 'u1', 't', 'no-group', 't', 't')",
       "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
      {"INSERT INTO phrases (id, user_id, group_id, created_at, updated_at) VALUES ('p1', 'u1', 'g', 't', 't')",
       "error returned from database: (code: 1299) NOT NULL constraint failed: phrases.text"},
  };
  for (const Case& c : cases) {
    auto r = run(c.sql);
    ASSERT_FALSE(r.ok()) << c.sql;
    EXPECT_EQ(r.error(), c.error);
  }
  std::string_view gif = "INSERT INTO recent_gifs (id, user_id, gif_id, gif_url, gif_title, gif_preview_url, "
                         "used_at, created_at) VALUES (?, 'u1', 'x', 'u', 't', 'p', 't', 't')";
  ASSERT_TRUE(run(gif, {"r1"}).ok());
  auto again = run(gif, {"r2"});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(),
            "error returned from database: (code: 2067) UNIQUE constraint failed: recent_gifs.user_id, "
            "recent_gifs.gif_id");
}

}  // namespace
}  // namespace pellorin::database
