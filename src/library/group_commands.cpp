// Commands on the upper levels of the library: phrase groups and categories.

#include <string>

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

Answer create_group(CallContext& ctx) {
  const auto& args = ctx.args;
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, args.user_id_or_guest());
  PELLORIN_TRY(std::string name, args.text("name"));
  PELLORIN_TRY(auto color, args.optional_text("color"));
  PELLORIN_TRY(auto category_id, args.optional_text("category_id"));

  const records::Timestamp now = records::now();
  PhraseGroup group;
  group.id = records::new_uuid_v4();
  group.user_id = std::move(user_id);
  group.name = std::move(name);
  group.color = color.value_or("");
  group.category_id = std::move(category_id);
  group.sort_order = 0;
  group.is_deleted = 0;
  group.is_dirty = 1;
  group.created_at = now;
  group.updated_at = now;
  PELLORIN_TRY_VOID(db->execute(
      "INSERT INTO phrase_groups (id, user_id, name, color, category_id, sort_order, is_deleted, "
      "deleted_at, is_dirty, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {group.id, group.user_id, group.name, group.color, group.category_id, group.sort_order,
       group.is_deleted, group.deleted_at, group.is_dirty, group.created_at, group.updated_at}));
  return json_answer(group, records::phrase_group_to_json);
}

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

Answer create_category(CallContext& ctx) {
  const auto& args = ctx.args;
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, args.user_id_or_guest());
  PELLORIN_TRY(std::string name, args.text("name"));
  PELLORIN_TRY(auto color, args.optional_text("color"));

  const records::Timestamp now = records::now();
  Category category;
  category.id = records::new_uuid_v4();
  category.user_id = std::move(user_id);
  category.name = std::move(name);
  category.color = std::move(color);
  category.sort_order = 0;
  category.is_deleted = 0;
  category.is_dirty = 1;
  category.created_at = now;
  category.updated_at = now;
  PELLORIN_TRY_VOID(db->execute(
      "INSERT INTO categories (id, user_id, name, color, sort_order, is_deleted, deleted_at, "
      "is_dirty, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {category.id, category.user_id, category.name, category.color, category.sort_order,
       category.is_deleted, category.deleted_at, category.is_dirty, category.created_at,
       category.updated_at}));
  return json_answer(category, records::category_to_json);
}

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
  add_command(table, "get_all_groups", get_all_groups);
  add_command(table, "update_group", update_group);
  add_command(table, "delete_group", delete_group);
  add_command(table, "create_category", create_category);
  add_command(table, "get_all_categories", get_all_categories);
  add_command(table, "update_category", update_category);
  add_command(table, "delete_category", delete_category);
}

}  // namespace pellorin::library
