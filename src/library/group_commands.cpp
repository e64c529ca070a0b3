// Commands on the upper levels of the library: phrase groups and categories.

#include <string>

#include "records/json_value.h"

#include "database/errors.h"
#include "database/queries.h"
#include "library/command_support.h"
#include "library/commands.h"
#include "records/category.h"
#include "records/uuid.h"

namespace pellorin::library {
namespace {

using records::Category;
using records::PhraseGroup;

// The guard of both deletions: the user's live row of that id, or the
// row-not-found text, which the front end recognises.
Result<void> require_live_row(database::Connection& c, std::string_view count_sql,
                              std::string_view id, std::string_view user_id) {
  PELLORIN_TRY(auto row, c.fetch_one(count_sql, {id, user_id}));
  if (row.column(0).integer == 0) return fail(std::string(database::kRowNotFound));
  return ok();
}

// A new live row of the user under a new id, sort order 0, created and
// changed `now` and waiting for sync: what a group and a category share.
template <class T>
T new_row(const std::string& user_id, records::Timestamp now) {
  T row;
  row.id = records::new_uuid_v4();
  row.user_id = user_id;
  row.sort_order = 0;
  row.is_deleted = 0;
  row.is_dirty = 1;
  row.created_at = now;
  row.updated_at = now;
  return row;
}

// What a create needs to know of the kind of row it makes: the insert, the
// names of the batch's list and of each answer's record, the fields the call's
// arguments give, the binding of the row's values in the insert's order, and
// its JSON.
template <class T>
struct RowKind {
  std::string_view insert_sql;
  std::string_view list_key;
  std::string_view record_key;
  Result<void> (*take_arguments)(const dispatch::CallArgs& args, T& row);
  Result<void> (*bind)(database::Statement& insert, const T& row);
  void (*write)(const T& row, std::string& out);
};

// A group: a name, a colour (none: the empty text) and a category.
const RowKind<PhraseGroup> kGroupRows{
    "INSERT INTO phrase_groups (id, user_id, name, color, category_id, sort_order, is_deleted, "
    "deleted_at, is_dirty, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
    "groups",
    "group",
    [](const dispatch::CallArgs& args, PhraseGroup& group) -> Result<void> {
      PELLORIN_TRY(group.name, args.text("name"));
      PELLORIN_TRY(auto color, args.optional_text("color"));
      PELLORIN_TRY(group.category_id, args.optional_text("category_id"));
      group.color = color.value_or("");
      return ok();
    },
    [](database::Statement& insert, const PhraseGroup& g) {
      return insert.bind_all({g.id, g.user_id, g.name, g.color, g.category_id, g.sort_order, g.is_deleted,
                              g.deleted_at, g.is_dirty, g.created_at, g.updated_at});
    },
    records::phrase_group_to_json,
};

// A category: a name and a colour (none stays none).
const RowKind<Category> kCategoryRows{
    "INSERT INTO categories (id, user_id, name, color, sort_order, is_deleted, deleted_at, "
    "is_dirty, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
    "categories",
    "category",
    [](const dispatch::CallArgs& args, Category& category) -> Result<void> {
      PELLORIN_TRY(category.name, args.text("name"));
      PELLORIN_TRY(category.color, args.optional_text("color"));
      return ok();
    },
    [](database::Statement& insert, const Category& c) {
      return insert.bind_all({c.id, c.user_id, c.name, c.color, c.sort_order, c.is_deleted, c.deleted_at,
                              c.is_dirty, c.created_at, c.updated_at});
    },
    records::category_to_json,
};

// The new row of `kind` that `args` describes.
template <class T>
Result<T> make_row(const RowKind<T>& kind, const dispatch::CallArgs& args, const std::string& user_id,
                   records::Timestamp now) {
  T row = new_row<T>(user_id, now);
  PELLORIN_TRY_VOID(kind.take_arguments(args, row));
  return row;
}

template <class T>
Result<void> insert_row(const RowKind<T>& kind, database::Statement& insert, const T& row) {
  insert.reset();
  PELLORIN_TRY_VOID(kind.bind(insert, row));
  PELLORIN_TRY_VOID(insert.step());
  return ok();
}

// One new row made from the call's own arguments, answered as stored.
template <class T>
Answer create_one(CallContext& ctx, const RowKind<T>& kind) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(T row, make_row(kind, ctx.args, user_id, records::now()));
  PELLORIN_TRY(auto lease, db->acquire());
  PELLORIN_TRY(auto stmt, lease->prepare(kind.insert_sql));
  PELLORIN_TRY_VOID(insert_row(kind, stmt, row));
  return json_answer(row, kind.write);
}

// The rows of the call's list (`kind.list_key`), each made as the single
// create takes its arguments, stored in one write transaction through one
// prepared insert, with one clock reading for all. Each new row has sort
// order 0, as a single create gives it, so the lists (by sort order, then
// name) hold it where a single create would have put it. The answer has one
// entry per row in row order: {`kind.record_key`: the stored row} or
// {"error": the text the single create would have answered}. A refused row (a
// category that does not exist) undoes only its own statement; when the
// transaction is lost or cannot commit, nothing of the call is stored and the
// call fails with that text.
template <class T>
Answer create_many(CallContext& ctx, const RowKind<T>& kind) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(const json::Value* rows, ctx.args.required(kind.list_key));
  if (!rows->is_array())
    return ctx.args.wrap(kind.list_key, "invalid type: " + json::describe(*rows) + ", expected a sequence");

  PELLORIN_TRY(auto tx, db->begin_write());
  PELLORIN_TRY(auto stmt, tx->prepare(kind.insert_sql));
  const records::Timestamp now = records::now();
  BatchAnswer answer;
  for (const json::Value& value : rows->as_array()) {
    const dispatch::CallArgs row_args(ctx.args.command(), value);
    auto row = make_row(kind, row_args, user_id, now);
    if (!row.ok()) {
      answer.add_error(row.error());
      continue;
    }
    auto inserted = insert_row(kind, stmt, row.value());
    if (!inserted.ok()) {
      if (!tx->in_transaction()) return inserted.failure();
      answer.add_error(inserted.error());
      continue;
    }
    answer.add_record(kind.record_key, [&](std::string& out) { kind.write(row.value(), out); });
  }
  PELLORIN_TRY_VOID(tx.commit());
  return std::move(answer).finish();
}

Answer create_group(CallContext& ctx) { return create_one(ctx, kGroupRows); }

Answer create_groups(CallContext& ctx) { return create_many(ctx, kGroupRows); }

Answer get_all_groups(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(auto groups, database::load_phrase_groups(*db, user_id));
  return json_answer(groups, records::phrase_groups_to_json);
}

// The row is found by the record's own id and user_id; the call's user_id is
// read and takes no part.
Answer update_group(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY_VOID(ctx.args.optional_text("user_id"));
  PELLORIN_TRY(PhraseGroup group, ctx.args.record<PhraseGroup>("group", records::phrase_group_from_value));
  PELLORIN_TRY_VOID(db->execute(
      "UPDATE phrase_groups SET name = ?, color = ?, category_id = ?, sort_order = ?, is_dirty = 1, "
      "updated_at = ? WHERE id = ? AND user_id = ?",
      {group.name, group.color, group.category_id, group.sort_order, records::now(), group.id,
       group.user_id}));
  return null_answer();
}

// The group and its live phrases go together in one transaction, so a failure
// leaves nothing half-deleted.
Answer delete_group(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(std::string group_id, ctx.args.text("group_id"));

  PELLORIN_TRY(auto tx, db->begin_write());
  PELLORIN_TRY_VOID(require_live_row(
      *tx, "SELECT COUNT(*) FROM phrase_groups WHERE id = ? AND user_id = ? AND is_deleted = 0",
      group_id, user_id));
  const records::Timestamp now = records::now();
  PELLORIN_TRY_VOID(tx->execute(
      "UPDATE phrases SET is_deleted = 1, deleted_at = ?, is_dirty = 1, updated_at = ? "
      "WHERE group_id = ? AND user_id = ? AND is_deleted = 0",
      {now, now, group_id, user_id}));
  PELLORIN_TRY(int64_t changed,
               tx->execute("UPDATE phrase_groups SET is_deleted = 1, deleted_at = ?, is_dirty = 1, "
                           "updated_at = ? WHERE id = ? AND user_id = ? AND is_deleted = 0",
                           {now, now, group_id, user_id}));
  if (changed == 0) return fail(std::string(database::kRowNotFound));
  PELLORIN_TRY_VOID(tx.commit());
  return null_answer();
}

Answer create_category(CallContext& ctx) { return create_one(ctx, kCategoryRows); }

Answer create_categories(CallContext& ctx) { return create_many(ctx, kCategoryRows); }

Answer get_all_categories(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(auto categories, database::load_categories(*db, user_id));
  return json_answer(categories, records::categories_to_json);
}

// As update_group: the record names its row.
Answer update_category(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY_VOID(ctx.args.optional_text("user_id"));
  PELLORIN_TRY(Category category, ctx.args.record<Category>("category", records::category_from_value));
  PELLORIN_TRY_VOID(db->execute(
      "UPDATE categories SET name = ?, color = ?, sort_order = ?, is_dirty = 1, updated_at = ? "
      "WHERE id = ? AND user_id = ?",
      {category.name, category.color, category.sort_order, records::now(), category.id,
       category.user_id}));
  return null_answer();
}

// The category, its live groups and their live phrases go in one transaction.
// Each time value is read from the clock as it is bound.
Answer delete_category(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(std::string category_id, ctx.args.text("category_id"));

  PELLORIN_TRY(auto tx, db->begin_write());
  PELLORIN_TRY_VOID(require_live_row(
      *tx, "SELECT COUNT(*) FROM categories WHERE id = ? AND user_id = ? AND is_deleted = 0",
      category_id, user_id));
  PELLORIN_TRY(auto groups,
               tx->fetch_all("SELECT id FROM phrase_groups WHERE category_id = ? AND user_id = ? "
                             "AND is_deleted = 0",
                             {category_id, user_id}));
  PELLORIN_TRY(auto delete_phrases,
               tx->prepare("UPDATE phrases SET is_deleted = 1, deleted_at = ?, is_dirty = 1, "
                           "updated_at = ? WHERE group_id = ? AND user_id = ? AND is_deleted = 0"));
  for (const auto& row : groups) {
    const std::string_view group_id = row.column(0).bytes;
    delete_phrases.reset();
    PELLORIN_TRY_VOID(delete_phrases.bind_all({records::now(), records::now(), group_id, user_id}));
    PELLORIN_TRY_VOID(delete_phrases.step());
  }
  PELLORIN_TRY_VOID(tx->execute(
      "UPDATE phrase_groups SET is_deleted = 1, deleted_at = ?, is_dirty = 1, updated_at = ? "
      "WHERE category_id = ? AND user_id = ? AND is_deleted = 0",
      {records::now(), records::now(), category_id, user_id}));
  PELLORIN_TRY_VOID(tx->execute(
      "UPDATE categories SET is_deleted = 1, deleted_at = ?, is_dirty = 1, updated_at = ? "
      "WHERE id = ? AND user_id = ? AND is_deleted = 0",
      {records::now(), records::now(), category_id, user_id}));
  PELLORIN_TRY_VOID(tx.commit());
  return null_answer();
}

}  // namespace

void register_group_commands(CommandTable& table) {
  add_command(table, "create_group", create_group);
  add_command(table, "create_groups", create_groups);
  add_command(table, "get_all_groups", get_all_groups);
  add_command(table, "update_group", update_group);
  add_command(table, "delete_group", delete_group);
  add_command(table, "create_category", create_category);
  add_command(table, "create_categories", create_categories);
  add_command(table, "get_all_categories", get_all_categories);
  add_command(table, "update_category", update_category);
  add_command(table, "delete_category", delete_category);
}

}  // namespace pellorin::library
