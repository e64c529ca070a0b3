#include "database/queries.h"

#include <algorithm>
#include <map>

#include "database/errors.h"
#include "records/row_decode.h"
#include "records/uuid.h"

namespace pellorin::database {
namespace {

constexpr std::string_view kSelectCategories =
    "SELECT id, user_id, name, color, sort_order, is_deleted, deleted_at, is_dirty, created_at, updated_at "
    "FROM categories WHERE user_id = ? AND is_deleted = 0 ORDER BY sort_order, name";
constexpr std::string_view kSelectGroups =
    "SELECT id, user_id, name, color, category_id, sort_order, is_deleted, deleted_at, is_dirty, created_at, "
    "updated_at FROM phrase_groups WHERE user_id = ? AND is_deleted = 0 ORDER BY sort_order, name";
constexpr std::string_view kSelectPhrases =
    "SELECT id, user_id, text, title, title_color, group_id, hotkey, sort_order, is_deleted, deleted_at, "
    "is_dirty, created_at, updated_at FROM phrases WHERE user_id = ? AND is_deleted = 0 "
    "ORDER BY group_id, sort_order, updated_at DESC";
constexpr std::string_view kSelectDirtyGroups =
    "SELECT id, user_id, name, color, category_id, sort_order, is_deleted, deleted_at, is_dirty, created_at, "
    "updated_at FROM phrase_groups WHERE user_id = ? AND is_dirty = 1";
constexpr std::string_view kSelectDirtyPhrases =
    "SELECT id, user_id, text, title, title_color, group_id, hotkey, sort_order, is_deleted, deleted_at, "
    "is_dirty, created_at, updated_at FROM phrases WHERE user_id = ? AND is_dirty = 1";
constexpr std::string_view kNextSortOrder =
    "SELECT COALESCE(MAX(sort_order), -1) + 1 as next_order FROM phrases "
    "WHERE group_id = ? AND user_id = ? AND is_deleted = 0";

constexpr std::string_view kInsertCategory =
    "INSERT INTO categories (id, user_id, name, color, sort_order, is_deleted, deleted_at, is_dirty, created_at, "
    "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kInsertGroup =
    "INSERT INTO phrase_groups (id, user_id, name, color, category_id, sort_order, is_deleted, deleted_at, "
    "is_dirty, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kInsertPhrase =
    "INSERT INTO phrases (id, user_id, text, title, title_color, group_id, hotkey, sort_order, is_deleted, "
    "deleted_at, is_dirty, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr std::string_view kCountGuest = "SELECT COUNT(*) FROM users WHERE id = ?";
constexpr std::string_view kInsertGuest =
    "INSERT INTO users (id, email, display_name, avatar_url, provider, created_at, updated_at, last_login_at) "
    "VALUES (?, NULL, ?, NULL, ?, ?, ?, NULL)";

constexpr std::string_view kGuestId = "guest";
constexpr std::string_view kGuestDisplayName = "访客用户";
constexpr std::string_view kGuideGroupColor = "#6366f1";

// Runs a prepared insert with fresh values and makes it ready for the next row.
Result<void> run_insert(Statement& stmt, Params params) {
  PELLORIN_TRY_VOID(stmt.bind_all(params));
  auto stepped = stmt.step();
  stmt.reset();
  if (!stepped.ok()) return stepped.failure();
  return ok();
}

// The phrase insert, with `user_id` in place of the record's own owner.
Result<void> run_phrase_insert(Statement& stmt, const records::Phrase& p, std::string_view user_id) {
  return run_insert(stmt, {p.id, user_id, p.text, p.title, p.title_color, p.group_id, p.hotkey, p.sort_order,
                           p.is_deleted, p.deleted_at, p.is_dirty, p.created_at, p.updated_at});
}

Result<int64_t> count_guest(Connection& connection) {
  PELLORIN_TRY(OwnedRow row, connection.fetch_one(kCountGuest, {kGuestId}));
  return row.column(0).integer;
}

}  // namespace

Result<std::vector<records::Category>> load_categories(const Database& db, std::string_view user_id) {
  return db.fetch_all_as<records::Category>(kSelectCategories, {user_id}, records::category_from_row);
}

Result<std::vector<records::Category>> load_categories(Connection& connection, std::string_view user_id) {
  return connection.fetch_all_as<records::Category>(kSelectCategories, {user_id}, records::category_from_row);
}

Result<std::vector<records::PhraseGroup>> load_phrase_groups(const Database& db, std::string_view user_id) {
  return db.fetch_all_as<records::PhraseGroup>(kSelectGroups, {user_id}, records::phrase_group_from_row);
}

Result<std::vector<records::PhraseGroup>> load_phrase_groups(Connection& connection, std::string_view user_id) {
  return connection.fetch_all_as<records::PhraseGroup>(kSelectGroups, {user_id}, records::phrase_group_from_row);
}

Result<PhraseInsert> PhraseInsert::prepare(Connection& connection) {
  PELLORIN_TRY(Statement stmt, connection.prepare(kInsertPhrase));
  return PhraseInsert(std::move(stmt));
}

Result<void> PhraseInsert::run(const records::Phrase& phrase) {
  return run_phrase_insert(stmt_, phrase, phrase.user_id);
}

Result<void> insert_phrase(Connection& connection, const records::Phrase& phrase) {
  PELLORIN_TRY(PhraseInsert insert, PhraseInsert::prepare(connection));
  return insert.run(phrase);
}

Result<void> insert_phrase(const Database& db, const records::Phrase& phrase) {
  PELLORIN_TRY(Lease lease, db.acquire());
  return insert_phrase(*lease, phrase);
}

Result<std::vector<records::Phrase>> load_phrases(const Database& db, std::string_view user_id) {
  return db.fetch_all_as<records::Phrase>(kSelectPhrases, {user_id}, records::phrase_from_row);
}

Result<std::vector<records::Phrase>> load_phrases(Connection& connection, std::string_view user_id) {
  return connection.fetch_all_as<records::Phrase>(kSelectPhrases, {user_id}, records::phrase_from_row);
}

Result<void> for_each_phrase(const Database& db, std::string_view user_id,
                             const std::function<void(records::Phrase&&)>& each) {
  return db.for_each_as<records::Phrase>(kSelectPhrases, {user_id}, records::phrase_from_row, each);
}

Result<void> for_each_phrase(Connection& connection, std::string_view user_id,
                             const std::function<void(records::Phrase&&)>& each) {
  return connection.for_each_as<records::Phrase>(kSelectPhrases, {user_id}, records::phrase_from_row, each);
}

Result<int32_t> next_phrase_sort_order(const Database& db, std::string_view group_id, std::string_view user_id) {
  PELLORIN_TRY(Lease lease, db.acquire());
  return next_phrase_sort_order(*lease, group_id, user_id);
}

Result<int32_t> next_phrase_sort_order(Connection& connection, std::string_view group_id,
                                       std::string_view user_id) {
  PELLORIN_TRY(std::optional<OwnedRow> row, connection.fetch_optional(kNextSortOrder, {group_id, user_id}));
  if (!row) return 0;
  return records::i32_column(*row, "next_order");
}

Result<records::ExportData> collect_export_data(const Database& db, std::string_view user_id) {
  records::ExportData data;
  {
    PELLORIN_TRY(Transaction tx, db.begin_read());
    PELLORIN_TRY(data.phrases, load_phrases(*tx, user_id));
    PELLORIN_TRY(data.groups, load_phrase_groups(*tx, user_id));
    PELLORIN_TRY(data.categories, load_categories(*tx, user_id));
    PELLORIN_TRY_VOID(tx.commit());
  }
  data.exported_at = records::now();
  data.version = std::string(records::kExportVersion);
  return data;
}

Result<void> replace_user_data(const Database& db, std::string_view user_id, const records::ExportData& data) {
  PELLORIN_TRY(Transaction tx, db.begin_write());
  PELLORIN_TRY_VOID(tx->execute("DELETE FROM phrases WHERE user_id = ?", {user_id}));
  PELLORIN_TRY_VOID(tx->execute("DELETE FROM phrase_groups WHERE user_id = ?", {user_id}));
  PELLORIN_TRY_VOID(tx->execute("DELETE FROM categories WHERE user_id = ?", {user_id}));

  PELLORIN_TRY(Statement insert_category, tx->prepare(kInsertCategory));
  for (const records::Category& c : data.categories)
    PELLORIN_TRY_VOID(run_insert(insert_category, {c.id, user_id, c.name, c.color, c.sort_order, c.is_deleted,
                                                   c.deleted_at, c.is_dirty, c.created_at, c.updated_at}));
  PELLORIN_TRY(Statement insert_group, tx->prepare(kInsertGroup));
  for (const records::PhraseGroup& g : data.groups)
    PELLORIN_TRY_VOID(run_insert(insert_group, {g.id, user_id, g.name, g.color, g.category_id, g.sort_order,
                                                g.is_deleted, g.deleted_at, g.is_dirty, g.created_at,
                                                g.updated_at}));
  PELLORIN_TRY(Statement insert_phrase_stmt, tx->prepare(kInsertPhrase));
  for (const records::Phrase& p : data.phrases) PELLORIN_TRY_VOID(run_phrase_insert(insert_phrase_stmt, p, user_id));
  return tx.commit();
}

Result<std::vector<records::PhraseGroup>> load_dirty_phrase_groups(const Database& db, std::string_view user_id) {
  return db.fetch_all_as<records::PhraseGroup>(kSelectDirtyGroups, {user_id}, records::phrase_group_from_row);
}

Result<std::vector<records::Phrase>> load_dirty_phrases(const Database& db, std::string_view user_id) {
  return db.fetch_all_as<records::Phrase>(kSelectDirtyPhrases, {user_id}, records::phrase_from_row);
}

// --- the guest step -------------------------------------------------------------

Result<void> ensure_guest_user(const Database& db, std::ostream& out) {
  {
    // A later start only reads.
    PELLORIN_TRY(Lease lease, db.acquire());
    PELLORIN_TRY(int64_t count, count_guest(*lease));
    if (count > 0) return ok();
  }
  // The guest row and its guide content go in together: a failure leaves no guest,
  // so the next start seeds again.
  PELLORIN_TRY(Transaction tx, db.begin_write());
  PELLORIN_TRY(int64_t count, count_guest(*tx));
  if (count > 0) return ok();
  records::Timestamp time = records::now();
  PELLORIN_TRY_VOID(tx->execute(kInsertGuest, {kGuestId, kGuestDisplayName, kGuestId, time, time}));
  PELLORIN_TRY_VOID(seed_guide_content(*tx, kGuestId, time));
  PELLORIN_TRY_VOID(tx.commit());
  out << "Created guest user and guide phrases" << std::endl;
  return ok();
}

Result<void> seed_guide_content(Connection& connection, std::string_view user_id, records::Timestamp time) {
  return seed_guide_lists(connection, user_id, time, guide_phrases::guide_lists());
}

Result<void> seed_guide_lists(Connection& connection, std::string_view user_id, records::Timestamp time,
                              std::span<const guide_phrases::GuideList> lists) {
  PELLORIN_TRY(Statement insert_group, connection.prepare(kInsertGroup));
  PELLORIN_TRY(Statement insert_phrase_stmt, connection.prepare(kInsertPhrase));
  for (const guide_phrases::GuideList& list : lists) {
    std::vector<std::string_view> names;
    for (const guide_phrases::GuidePhrase& entry : list.phrases) names.push_back(entry.group);
    std::sort(names.begin(), names.end());  // by bytes: string_view compares as unsigned char
    names.erase(std::unique(names.begin(), names.end()), names.end());

    std::map<std::string_view, std::string> group_ids;  // this list's own
    for (size_t n = 0; n < names.size(); ++n) {
      std::string id = records::new_uuid_v4();
      PELLORIN_TRY_VOID(run_insert(insert_group, {id, user_id, names[n], kGuideGroupColor, nullptr,
                                                  static_cast<int64_t>(n + 1), 0, nullptr, 0, time, time}));
      group_ids.emplace(names[n], std::move(id));
    }
    for (size_t i = 0; i < list.phrases.size(); ++i) {
      const guide_phrases::GuidePhrase& entry = list.phrases[i];
      PELLORIN_TRY_VOID(run_insert(insert_phrase_stmt,
                                   {records::new_uuid_v4(), user_id, entry.text, entry.title, entry.title_color,
                                    group_ids.at(entry.group), nullptr, static_cast<int64_t>(i), 0, nullptr, 0,
                                    time, time}));
    }
  }
  return ok();
}

}  // namespace pellorin::database
