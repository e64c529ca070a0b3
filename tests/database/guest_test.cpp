// The guest step: the guest row and its guide content on a first start, nothing
// on later ones, group order within a list, and no half-seeded guest on failure.
#include <gtest/gtest.h>

#include "database/init.h"
#include "database/queries.h"
#include "database/schema.h"
#include "records/timestamp.h"
#include "test_support.h"

namespace pellorin::database {
namespace {

using testing::QuietInit;
using testing::scalar;
using testing::TempDir;
using testing::text_scalar;

class GuestTest : public ::testing::Test {
 protected:
  Database start() {
    auto opened = init_database(dir.file("pellorin.db"), quiet.options());
    EXPECT_TRUE(opened.ok()) << opened.error();
    return std::move(opened).value();
  }
  // The file as a start finds it: the schema, then `sql`.
  void prepare(const char* sql) {
    auto raw = testing::open_file(dir.file("pellorin.db"));
    ASSERT_TRUE(raw.ok());
    ASSERT_TRUE(create_schema(*raw).ok());
    ASSERT_TRUE(raw->execute(sql).ok());
  }
  TempDir dir;
  QuietInit quiet;
};

TEST_F(GuestTest, FirstStartWritesTheGuestAndSixtyFiveGuidePhrases) {
  Database db = start();
  auto guest = db.fetch_one("SELECT id, email, display_name, avatar_url, provider, created_at, updated_at, "
                            "last_login_at FROM users");
  ASSERT_TRUE(guest.ok()) << guest.error();
  EXPECT_EQ(guest->column(0).bytes, "guest");
  EXPECT_EQ(guest->column(1).storage, records::StorageClass::Null);
  EXPECT_EQ(guest->column(2).bytes, "访客用户");
  EXPECT_EQ(guest->column(3).storage, records::StorageClass::Null);
  EXPECT_EQ(guest->column(4).bytes, "guest");
  EXPECT_EQ(guest->column(7).storage, records::StorageClass::Null);
  std::string time(guest->column(5).bytes);
  EXPECT_EQ(guest->column(6).bytes, time);
  ASSERT_GE(time.size(), 6u);
  EXPECT_EQ(time.substr(time.size() - 6), "+00:00");
  EXPECT_TRUE(records::parse_rfc3339(time).ok());

  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM users"), 1);
  EXPECT_EQ(text_scalar(db, "SELECT group_concat(name, '|') FROM (SELECT name FROM phrase_groups ORDER BY rowid)"),
            "操作指南|User Guide|操作指南|사용 가이드|操作ガイド");
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM phrase_groups WHERE user_id = 'guest' AND color = '#6366f1' AND "
                       "category_id IS NULL AND sort_order = 1 AND is_deleted = 0 AND deleted_at IS NULL AND "
                       "is_dirty = 0 AND created_at = ? AND updated_at = ?",
                   {time, time}),
            5);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM phrases WHERE user_id = 'guest' AND hotkey IS NULL AND "
                       "is_deleted = 0 AND deleted_at IS NULL AND is_dirty = 0 AND created_at = ? AND updated_at = ?",
                   {time, time}),
            65);
  // Each group holds its list's 13 entries at positions 0..12, in list order.
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM (SELECT group_id FROM phrases GROUP BY group_id "
                       "HAVING COUNT(*) = 13 AND MIN(sort_order) = 0 AND MAX(sort_order) = 12 AND "
                       "COUNT(DISTINCT sort_order) = 13)"),
            5);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM phrases WHERE sort_order < 4 AND title = '' AND title_color IS NULL"),
            20);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM phrases WHERE sort_order >= 4 AND title != '' AND "
                       "title_color LIKE '#%'"),
            45);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM phrases WHERE sort_order = 7 AND "
                       "length(text) - length(replace(text, char(10), '')) = 2"),
            5);
  auto en = db.fetch_one("SELECT p.text FROM phrases p JOIN phrase_groups g ON g.id = p.group_id "
                         "WHERE g.name = 'User Guide' AND p.sort_order = 1");
  ASSERT_TRUE(en.ok());
  EXPECT_EQ(en->column(0).bytes, "Click \"+\" to preset phrases, supports hotkey settings");
  // Identifiers are fresh UUID v4 texts.
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM phrases WHERE length(id) = 36 AND substr(id, 15, 1) = '4'"), 65);
}

TEST_F(GuestTest, ExistingGuestGetsNothingEvenWithoutGuideContent) {
  ASSERT_NO_FATAL_FAILURE(prepare("INSERT INTO users (id, display_name, provider, created_at, updated_at) "
                                  "VALUES ('guest', 'g', 'guest', 't', 't')"));
  Database db = start();
  EXPECT_EQ(quiet.out.str().find("Created guest user"), std::string::npos);
  EXPECT_EQ(scalar(db, "SELECT (SELECT COUNT(*) FROM phrases) + (SELECT COUNT(*) FROM phrase_groups)"), 0);
}

TEST_F(GuestTest, GroupsOfAListAreOrderedByTheirBytes) {
  Database db = start();
  ASSERT_TRUE(db.execute("INSERT INTO users (id, display_name, provider, created_at, updated_at) "
                         "VALUES ('u1', 'n', 'email', 't', 't')")
                  .ok());
  const guide_phrases::GuidePhrase entries[] = {
      {"", "one", "B", std::nullopt}, {"t", "two", "A", "#111111"}, {"", "three", "B", std::nullopt},
      {"", "four", "AB", std::nullopt}};
  const guide_phrases::GuideList lists[] = {{"x", entries}, {"y", std::span(entries, 1)}};
  auto lease = db.acquire();
  ASSERT_TRUE(lease.ok());
  auto time = records::now();
  auto seeded = seed_guide_lists(**lease, "u1", time, lists);
  ASSERT_TRUE(seeded.ok()) << seeded.error();
  EXPECT_EQ(text_scalar(db, "SELECT group_concat(name || sort_order, ',') FROM "
                            "(SELECT name, sort_order FROM phrase_groups WHERE user_id = 'u1' ORDER BY rowid)"),
            "A1,AB2,B3,B1");
  EXPECT_EQ(text_scalar(db, "SELECT group_concat(p.text || p.sort_order || g.name, ',') FROM "
                            "(SELECT * FROM phrases WHERE user_id = 'u1' ORDER BY rowid) p "
                            "JOIN phrase_groups g ON g.id = p.group_id"),
            "one0B,two1A,three2B,four3AB,one0B");
  EXPECT_EQ(text_scalar(db, "SELECT title_color FROM phrases WHERE user_id = 'u1' AND text = 'two'"), "#111111");
}

// A failure half-way through the seeding leaves no guest, so the next start seeds
// the whole content again.
TEST_F(GuestTest, FailedSeedingLeavesNoGuestAndTheNextStartSeedsAgain) {
  ASSERT_NO_FATAL_FAILURE(prepare("CREATE TRIGGER refuse BEFORE INSERT ON phrases WHEN NEW.sort_order = 7 "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  {
    auto failed = init_database(dir.file("pellorin.db"), quiet.options());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "error returned from database: (code: 1811) refused");
    EXPECT_EQ(quiet.out.str().find("Created guest user"), std::string::npos);
  }
  auto opened = Database::open(dir.file("pellorin.db"));
  ASSERT_TRUE(opened.ok());
  Database& db = *opened;
  ASSERT_TRUE(db.execute("DROP TRIGGER refuse").ok());
  EXPECT_EQ(scalar(db, "SELECT (SELECT COUNT(*) FROM users) + (SELECT COUNT(*) FROM phrases) + "
                       "(SELECT COUNT(*) FROM phrase_groups)"),
            0);
  auto again = ensure_guest_user(db, quiet.out);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM phrases"), 65);
}

}  // namespace
}  // namespace pellorin::database
