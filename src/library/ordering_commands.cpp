// Commands that change positions: reordering phrases and groups, pinning a
// phrase to the top of its group. Each runs in one transaction.

#include <cstdint>
#include <limits>
#include <string>

#include "library/command_support.h"
#include "library/commands.h"
#include "records/row_decode.h"

namespace pellorin::library {
namespace {

// Sets each pair's sort order with one statement per pair (`update_sql` binds
// order, time, id, user), all with one updated_at; the first failure rolls back
// every pair of the call.
Answer apply_orders(CallContext& ctx, std::string_view key, std::string_view update_sql) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(dispatch::OrderList orders, ctx.args.order_list(key));

  PELLORIN_TRY(auto tx, db->begin_write());
  const std::string updated_at = records::stored_timestamp_text(records::now());
  PELLORIN_TRY(auto update, tx->prepare(update_sql));
  for (const auto& [id, order] : orders) {
    update.reset();
    PELLORIN_TRY_VOID(update.bind_all({order, updated_at, id, user_id}));
    PELLORIN_TRY_VOID(update.step());
  }
  PELLORIN_TRY_VOID(tx.commit());
  return null_answer();
}

Answer reorder_phrases(CallContext& ctx) {
  return apply_orders(ctx, "phrase_orders",
                      "UPDATE phrases SET sort_order = ?, is_dirty = 1, updated_at = ? "
                      "WHERE id = ? AND user_id = ?");
}

Answer reorder_groups(CallContext& ctx) {
  return apply_orders(ctx, "group_orders",
                      "UPDATE phrase_groups SET sort_order = ?, is_dirty = 1, updated_at = ? "
                      "WHERE id = ? AND user_id = ?");
}

// One below the lowest live order of the phrase's group. Where that lowest
// order is already the smallest signed 32-bit value, the position below it does
// not exist: the call answers the decoding text of a value out of range and
// changes nothing, instead of wrapping around to the bottom.
Answer pin_phrase_to_top(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(std::string phrase_id, ctx.args.text("phrase_id"));

  PELLORIN_TRY(auto tx, db->begin_write());
  const records::Timestamp now = records::now();
  PELLORIN_TRY(auto phrase_row,
               tx->fetch_one("SELECT group_id FROM phrases WHERE id = ? AND user_id = ? AND is_deleted = 0",
                             {phrase_id, user_id}));
  PELLORIN_TRY(std::string group_id, records::text_column(phrase_row, "group_id"));
  PELLORIN_TRY(auto min_row, tx->fetch_optional("SELECT MIN(sort_order) FROM phrases "
                                                "WHERE group_id = ? AND user_id = ? AND is_deleted = 0",
                                                {group_id, user_id}));
  int32_t new_order = -1;
  if (min_row && min_row->column(0).storage != records::StorageClass::Null) {
    const std::string_view column = min_row->column_name(0);
    PELLORIN_TRY(int32_t lowest, records::i32_column(*min_row, column));
    if (lowest == std::numeric_limits<int32_t>::min())
      return records::column_decode_failure(column, "out of range integral type conversion attempted");
    new_order = lowest - 1;
  }
  PELLORIN_TRY_VOID(tx->execute(
      "UPDATE phrases SET sort_order = ?, is_dirty = 1, updated_at = ? WHERE id = ? AND user_id = ?",
      {new_order, now, phrase_id, user_id}));
  PELLORIN_TRY_VOID(tx.commit());
  return null_answer();
}

}  // namespace

void register_ordering_commands(CommandTable& table) {
  add_command(table, "reorder_phrases", reorder_phrases);
  add_command(table, "pin_phrase_to_top", pin_phrase_to_top);
  add_command(table, "reorder_groups", reorder_groups);
}

}  // namespace pellorin::library
