#include "sync/pull.h"

#include <iostream>
#include <unordered_set>

#include "records/timestamp.h"

namespace pellorin::sync {
namespace {

using database::Connection;
using database::Statement;

struct Times {
  records::Timestamp created_at;
  records::Timestamp updated_at;
};

Result<Times> read_times(const std::string& created_at, const std::string& updated_at) {
  PELLORIN_TRY(auto created, records::parse_rfc3339(created_at));
  PELLORIN_TRY(auto updated, records::parse_rfc3339(updated_at));
  return Times{created, updated};
}

// The conflict clause keeps rows of other users as they are: an upsert whose
// WHERE is false changes nothing and raises nothing.
constexpr std::string_view kCategoryUpsert =
    "INSERT INTO categories (id, user_id, name, color, sort_order, is_deleted, deleted_at, is_dirty, created_at, "
    "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?) ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
    "color = excluded.color, sort_order = excluded.sort_order, is_deleted = excluded.is_deleted, "
    "deleted_at = excluded.deleted_at, updated_at = excluded.updated_at "
    "WHERE excluded.updated_at > categories.updated_at AND categories.user_id = excluded.user_id";

constexpr std::string_view kGroupUpsert =
    "INSERT INTO phrase_groups (id, user_id, name, color, category_id, sort_order, is_deleted, deleted_at, "
    "is_dirty, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?) ON CONFLICT(id) DO UPDATE SET "
    "name = excluded.name, color = excluded.color, category_id = excluded.category_id, "
    "sort_order = excluded.sort_order, is_deleted = excluded.is_deleted, deleted_at = excluded.deleted_at, "
    "updated_at = excluded.updated_at "
    "WHERE excluded.updated_at > phrase_groups.updated_at AND phrase_groups.user_id = excluded.user_id";

constexpr std::string_view kPhraseUpsert =
    "INSERT INTO phrases (id, user_id, text, title, title_color, group_id, hotkey, sort_order, is_deleted, "
    "deleted_at, is_dirty, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?) "
    "ON CONFLICT(id) DO UPDATE SET text = excluded.text, title = excluded.title, "
    "title_color = excluded.title_color, group_id = excluded.group_id, hotkey = excluded.hotkey, "
    "sort_order = excluded.sort_order, is_deleted = excluded.is_deleted, deleted_at = excluded.deleted_at, "
    "updated_at = excluded.updated_at "
    "WHERE excluded.updated_at > phrases.updated_at AND phrases.user_id = excluded.user_id";

constexpr std::string_view kUserCategoryIds = "SELECT id FROM categories WHERE user_id = ?";
constexpr std::string_view kUserGroupIds = "SELECT id FROM phrase_groups WHERE user_id = ?";

// Runs a prepared statement once with these values: true when it gave a row.
// Reset afterwards, so that no statement stays active into the commit.
Result<bool> run_once(Statement& stmt, database::Params params) {
  PELLORIN_TRY_VOID(stmt.bind_all(params));
  auto row = stmt.step();
  stmt.reset();
  return row;
}

// One table's rows in one write transaction, with the upsert prepared once on
// its connection (and finalized before it is given back). `parents` (when not
// empty) lists, inside the same transaction, the identifiers a row's parent must
// be among; `write_row` answers false for a row it skipped. The answer is the
// count of those.
template <class Row, class WriteRow>
Result<int> write_table(const database::Database& db, std::string_view user_id, const std::vector<Row>& rows,
                        std::string_view upsert_sql, std::string_view parents_sql, WriteRow&& write_row) {
  if (rows.empty()) return 0;
  PELLORIN_TRY(auto tx, db.begin_write());
  std::unordered_set<std::string> parents;
  if (!parents_sql.empty()) {
    PELLORIN_TRY(auto ids, tx->fetch_all(parents_sql, {user_id}));
    for (const auto& row : ids) parents.emplace(row.column(0).bytes);
  }
  int skipped = 0;
  {
    PELLORIN_TRY(Statement upsert, tx->prepare(upsert_sql));
    for (const Row& row : rows) {
      PELLORIN_TRY(bool written, write_row(upsert, parents, row));
      if (!written) ++skipped;
    }
  }
  PELLORIN_TRY_VOID(tx.commit());
  return skipped;
}

}  // namespace

Result<std::vector<records::Category>> categories_from_server(const std::vector<records::ServerCategory>& list) {
  std::vector<records::Category> out;
  out.reserve(list.size());
  for (const auto& s : list) {
    PELLORIN_TRY(Times t, read_times(s.created_at, s.updated_at));
    out.push_back({s.id, "", s.name, s.color, s.sort_order, 0, std::nullopt, 0, t.created_at, t.updated_at});
  }
  return out;
}

Result<std::vector<records::PhraseGroup>> phrase_groups_from_server(
    const std::vector<records::ServerPhraseGroup>& list) {
  std::vector<records::PhraseGroup> out;
  out.reserve(list.size());
  for (const auto& s : list) {
    PELLORIN_TRY(Times t, read_times(s.created_at, s.updated_at));
    out.push_back({s.id, "", s.name, s.color, s.category_id, s.sort_order, 0, std::nullopt, 0, t.created_at,
                   t.updated_at});
  }
  return out;
}

Result<std::vector<records::Phrase>> phrases_from_server(const std::vector<records::ServerPhrase>& list) {
  std::vector<records::Phrase> out;
  out.reserve(list.size());
  for (const auto& s : list) {
    PELLORIN_TRY(Times t, read_times(s.created_at, s.updated_at));
    out.push_back({s.id, "", s.text, s.title, s.title_color, s.group_id, s.hotkey, s.sort_order, 0, std::nullopt, 0,
                   t.created_at, t.updated_at});
  }
  return out;
}

Result<PullOutcome> apply_pulled_changes(const database::Database& db, std::string_view user_id,
                                         const std::vector<records::Category>& categories,
                                         const std::vector<records::PhraseGroup>& groups,
                                         const std::vector<records::Phrase>& phrases) {
  PullOutcome outcome;
  using Ids = std::unordered_set<std::string>;
  PELLORIN_TRY_VOID(write_table(db, user_id, categories, kCategoryUpsert, "",
                                [&](Statement& upsert, const Ids&, const records::Category& r) -> Result<bool> {
                                  PELLORIN_TRY_VOID(run_once(upsert, {r.id, user_id, r.name, r.color, r.sort_order,
                                                                      r.is_deleted, r.deleted_at, r.created_at,
                                                                      r.updated_at}));
                                  return true;
                                }));
  PELLORIN_TRY(outcome.groups_without_category,
               write_table(db, user_id, groups, kGroupUpsert, kUserCategoryIds,
                           [&](Statement& upsert, const Ids& categories_here, const records::PhraseGroup& r)
                               -> Result<bool> {
                             if (r.category_id && !categories_here.count(*r.category_id)) return false;
                             PELLORIN_TRY_VOID(run_once(upsert, {r.id, user_id, r.name, r.color, r.category_id,
                                                                 r.sort_order, r.is_deleted, r.deleted_at,
                                                                 r.created_at, r.updated_at}));
                             return true;
                           }));
  PELLORIN_TRY(outcome.phrases_without_group,
               write_table(db, user_id, phrases, kPhraseUpsert, kUserGroupIds,
                           [&](Statement& upsert, const Ids& groups_here, const records::Phrase& r) -> Result<bool> {
                             if (!groups_here.count(r.group_id)) return false;
                             PELLORIN_TRY_VOID(run_once(upsert, {r.id, user_id, r.text, r.title, r.title_color,
                                                                 r.group_id, r.hotkey, r.sort_order, r.is_deleted,
                                                                 r.deleted_at, r.created_at, r.updated_at}));
                             return true;
                           }));
  if (outcome.groups_without_category > 0)
    std::cout << "Pull skipped " << outcome.groups_without_category
              << " group(s) whose category is not in this library" << std::endl;
  if (outcome.phrases_without_group > 0)
    std::cout << "Pull skipped " << outcome.phrases_without_group
              << " phrase(s) whose group is not in this library" << std::endl;
  return outcome;
}

}  // namespace pellorin::sync
