// The shared queries over small libraries: order, what counts as live, the next
// position, export, replacing a library (and keeping it when that fails), and
// the changed rows.
#include "database/queries.h"

#include <gtest/gtest.h>

#include "database/init.h"
#include "test_support.h"

namespace pellorin::database {
namespace {

using testing::QuietInit;
using testing::scalar;
using testing::TempDir;

records::Timestamp at(int64_t seconds) { return records::Timestamp{1714551330 + seconds, 0}; }

records::Category category(std::string id, std::string name, int32_t sort_order) {
  records::Category c;
  c.id = std::move(id);
  c.user_id = "u1";
  c.name = std::move(name);
  c.sort_order = sort_order;
  c.created_at = c.updated_at = at(0);
  return c;
}

records::PhraseGroup group(std::string id, std::string name, int32_t sort_order) {
  records::PhraseGroup g;
  g.id = std::move(id);
  g.user_id = "u1";
  g.name = std::move(name);
  g.color = "#fff";
  g.sort_order = sort_order;
  g.created_at = g.updated_at = at(0);
  return g;
}

records::Phrase phrase(std::string id, std::string group_id, int32_t sort_order, int64_t updated = 0) {
  records::Phrase p;
  p.id = std::move(id);
  p.user_id = "u1";
  p.text = "text of " + p.id;
  p.group_id = std::move(group_id);
  p.sort_order = sort_order;
  p.created_at = at(0);
  p.updated_at = at(updated);
  return p;
}

class QueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = init_database(dir.file("pellorin.db"), quiet.options());
    ASSERT_TRUE(opened.ok()) << opened.error();
    db.emplace(std::move(opened).value());
    for (const char* user : {"u1", "u2"})
      ASSERT_TRUE(db->execute("INSERT INTO users (id, display_name, provider, created_at, updated_at) "
                              "VALUES (?, 'n', 'email', 't', 't')",
                              {user})
                      .ok());
  }
  // Writes a library for u1 through the query under test.
  void library(records::ExportData data) {
    auto replaced = replace_user_data(*db, "u1", data);
    ASSERT_TRUE(replaced.ok()) << replaced.error();
  }
  template <class T>
  static std::vector<std::string> ids(const std::vector<T>& rows) {
    std::vector<std::string> out;
    for (const T& r : rows) out.push_back(r.id);
    return out;
  }

  TempDir dir;
  QuietInit quiet;
  std::optional<Database> db;
};

TEST_F(QueriesTest, ListsComeInTheirOrderWithoutSoftDeletedRows) {
  records::ExportData data;
  data.categories = {category("c-c", "c", 2), category("c-b", "b", 1), category("c-a", "a", 1),
                     category("c-x", "x", 0)};
  data.categories[3].is_deleted = 1;
  data.groups = {group("g-2", "late", 9), group("g-1", "early", 1), group("g-x", "gone", 0)};
  data.groups[0].category_id = "c-x";  // a live group of a soft-deleted category stays listed
  data.groups[2].is_deleted = 1;
  data.phrases = {phrase("p-a", "g-2", 0), phrase("p-b", "g-1", 1, 5), phrase("p-c", "g-1", 1, 9),
                  phrase("p-d", "g-1", 0), phrase("p-e", "g-1", 2), phrase("p-f", "g-x", 0)};
  data.phrases[4].is_deleted = 1;
  data.phrases[4].deleted_at = at(3);
  library(data);

  auto categories = load_categories(*db, "u1");
  ASSERT_TRUE(categories.ok()) << categories.error();
  EXPECT_EQ(ids(*categories), (std::vector<std::string>{"c-a", "c-b", "c-c"}));
  auto groups = load_phrase_groups(*db, "u1");
  ASSERT_TRUE(groups.ok()) << groups.error();
  EXPECT_EQ(ids(*groups), (std::vector<std::string>{"g-1", "g-2"}));
  // By group identifier text, not the groups' own order; equal positions newest first.
  auto phrases = load_phrases(*db, "u1");
  ASSERT_TRUE(phrases.ok()) << phrases.error();
  EXPECT_EQ(ids(*phrases), (std::vector<std::string>{"p-d", "p-c", "p-b", "p-a", "p-f"}));
  EXPECT_EQ((*phrases)[0], data.phrases[3]);

  auto other = load_categories(*db, "u2");
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(other->empty());
}

TEST_F(QueriesTest, NextSortOrderCountsOnlyLivePhrasesOfThatUser) {
  records::ExportData data;
  data.groups = {group("g-empty", "e", 0), group("g-dead", "d", 0), group("g-live", "l", 0)};
  data.phrases = {phrase("p1", "g-dead", 4), phrase("p2", "g-live", 0), phrase("p3", "g-live", 2),
                  phrase("p4", "g-live", 5), phrase("p5", "g-live", 40)};
  data.phrases[0].is_deleted = 1;
  data.phrases[4].is_deleted = 1;
  library(data);
  struct Case {
    const char* group;
    const char* user;
    int32_t next;
  } cases[] = {{"g-empty", "u1", 0}, {"g-dead", "u1", 0}, {"g-live", "u1", 6}, {"g-live", "u2", 0}};
  for (const Case& c : cases) {
    auto next = next_phrase_sort_order(*db, c.group, c.user);
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(*next, c.next) << c.group << " " << c.user;
  }
  ASSERT_TRUE(db->execute("UPDATE phrases SET sort_order = 2147483647 WHERE id = 'p4'").ok());
  auto overflow = next_phrase_sort_order(*db, "g-live", "u1");
  ASSERT_FALSE(overflow.ok());
  EXPECT_EQ(overflow.error().rfind("error occurred while decoding column \"next_order\": ", 0), 0u);
}

TEST_F(QueriesTest, InsertPhraseWritesEveryValueOfTheRecord) {
  library(records::ExportData{{}, {group("g1", "g", 0)}, {}, {}, "2.0"});
  records::Phrase p = phrase("p1", "g1", 3);
  p.text = std::string("line\nwith\0nul", 13);
  p.title = "";
  p.title_color = "#00D084";
  p.hotkey = "Ctrl+1";
  p.is_dirty = 0;
  p.deleted_at = at(1);
  ASSERT_TRUE(insert_phrase(*db, p).ok());
  auto dirty = load_dirty_phrases(*db, "u1");
  ASSERT_TRUE(dirty.ok());
  EXPECT_TRUE(dirty->empty());
  auto loaded = load_phrases(*db, "u1");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ((*loaded)[0], p);
  auto duplicate = insert_phrase(*db, p);
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error(), "error returned from database: (code: 1555) UNIQUE constraint failed: phrases.id");
}

TEST_F(QueriesTest, ExportOfANewGuestLibrary) {
  auto data = collect_export_data(*db, "guest");
  ASSERT_TRUE(data.ok()) << data.error();
  EXPECT_EQ(data->phrases.size(), 65u);
  EXPECT_EQ(data->groups.size(), 5u);
  EXPECT_TRUE(data->categories.empty());
  EXPECT_EQ(data->version, "2.0");
  EXPECT_GE(data->exported_at, data->phrases[0].updated_at);
}

TEST_F(QueriesTest, ReplaceStoresUnderTheCallersUserAndKeepsFlags) {
  records::ExportData data;
  data.categories = {category("c1", "c", 0)};
  data.groups = {group("g1", "g", 0)};
  data.groups[0].category_id = "c1";
  data.phrases = {phrase("p1", "g1", 0), phrase("p2", "g1", 1)};
  for (auto& c : data.categories) c.user_id = "u2";
  for (auto& g : data.groups) g.user_id = "u2";
  for (auto& p : data.phrases) p.user_id = "u2";
  data.phrases[1].is_deleted = 1;
  data.phrases[1].is_dirty = 1;
  library(data);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM phrases WHERE user_id = 'u1'"), 2);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM phrases WHERE user_id = 'u2'"), 0);
  // Changed rows, soft-deleted ones included; never clean ones.
  auto dirty = load_dirty_phrases(*db, "u1");
  ASSERT_TRUE(dirty.ok());
  std::vector<std::string> dirty_ids = ids(*dirty);
  std::sort(dirty_ids.begin(), dirty_ids.end());
  EXPECT_EQ(dirty_ids, (std::vector<std::string>{"p1", "p2"}));
  ASSERT_TRUE(db->execute("UPDATE phrases SET is_dirty = 0 WHERE id = 'p1'").ok());
  dirty = load_dirty_phrases(*db, "u1");
  ASSERT_TRUE(dirty.ok());
  EXPECT_EQ(ids(*dirty), (std::vector<std::string>{"p2"}));
  auto dirty_groups = load_dirty_phrase_groups(*db, "u1");
  ASSERT_TRUE(dirty_groups.ok());
  ASSERT_EQ(dirty_groups->size(), 1u);
  EXPECT_EQ((*dirty_groups)[0].user_id, "u1");
  EXPECT_EQ((*dirty_groups)[0].category_id, std::optional<std::string>("c1"));
}

TEST_F(QueriesTest, FailedReplaceLeavesTheLibraryAsItWas) {
  records::ExportData before;
  before.groups = {group("g1", "g", 0)};
  before.phrases = {phrase("p1", "g1", 0)};
  library(before);
  auto snapshot = collect_export_data(*db, "u1");
  ASSERT_TRUE(snapshot.ok());

  records::ExportData broken;
  broken.groups = {group("g2", "g", 0)};
  broken.phrases = {phrase("p2", "g2", 0), phrase("p3", "no-such-group", 1)};
  auto replaced = replace_user_data(*db, "u1", broken);
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.error(), "error returned from database: (code: 787) FOREIGN KEY constraint failed");
  auto after = collect_export_data(*db, "u1");
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->phrases, snapshot->phrases);
  EXPECT_EQ(after->groups, snapshot->groups);

  auto no_user = replace_user_data(*db, "nobody", records::ExportData{{}, {}, {category("c9", "c", 0)}, {}, "2.0"});
  ASSERT_FALSE(no_user.ok());
  EXPECT_EQ(no_user.error(), "error returned from database: (code: 787) FOREIGN KEY constraint failed");
}

TEST_F(QueriesTest, EmptyReplaceClearsOnlyThatUsersLibrary) {
  records::ExportData data;
  data.categories = {category("c1", "c", 0)};
  data.groups = {group("g1", "g", 0)};
  data.phrases = {phrase("p1", "g1", 0), phrase("p2", "g1", 1)};
  data.phrases[1].is_deleted = 1;
  library(data);
  ASSERT_TRUE(db->execute("INSERT INTO recent_gifs (id, user_id, gif_id, gif_url, gif_title, gif_preview_url, "
                          "used_at, created_at) VALUES ('r1', 'u1', 'x', 'u', 't', 'p', 't', 't')")
                  .ok());
  library(records::ExportData{});
  EXPECT_EQ(scalar(*db, "SELECT (SELECT COUNT(*) FROM phrases WHERE user_id = 'u1') + "
                        "(SELECT COUNT(*) FROM phrase_groups WHERE user_id = 'u1') + "
                        "(SELECT COUNT(*) FROM categories WHERE user_id = 'u1')"),
            0);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM recent_gifs"), 1);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM phrases WHERE user_id = 'guest'"), 65);
}

TEST_F(QueriesTest, AnUndecodableRowFailsTheWholeList) {
  library(records::ExportData{{phrase("p1", "g1", 0), phrase("p2", "g1", 1)}, {group("g1", "g", 0)}, {}, {}, "2.0"});
  ASSERT_TRUE(db->execute("UPDATE phrases SET updated_at = 'yesterday' WHERE id = 'p2'").ok());
  auto loaded = load_phrases(*db, "u1");
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().rfind("error occurred while decoding column \"updated_at\": ", 0), 0u);
}

}  // namespace
}  // namespace pellorin::database
