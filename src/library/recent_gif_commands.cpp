// The per-user history of sent GIFs: record a use, list, clear.

#include <string>

#include "library/command_support.h"
#include "library/commands.h"
#include "records/user.h"
#include "records/uuid.h"

namespace pellorin::library {
namespace {

constexpr int32_t kDefaultListLimit = 20;

// A GIF seen before keeps its row, id, URLs, title and first use; only its last
// use moves. Then the user's history is trimmed to the 50 latest.
Answer add_recent_gif(CallContext& ctx) {
  const auto& args = ctx.args;
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, args.user_id_or_guest());
  PELLORIN_TRY(std::string gif_id, args.text("gif_id"));
  PELLORIN_TRY(std::string gif_url, args.text("gif_url"));
  PELLORIN_TRY(std::string gif_title, args.text("gif_title"));
  PELLORIN_TRY(std::string gif_preview_url, args.text("gif_preview_url"));

  const std::string now = records::stored_timestamp_text(records::now());
  const std::string id = records::new_uuid_v4();
  PELLORIN_TRY_VOID(db->execute(
      "INSERT INTO recent_gifs (id, user_id, gif_id, gif_url, gif_title, gif_preview_url, used_at, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(user_id, gif_id) DO UPDATE SET used_at = excluded.used_at",
      {id, user_id, gif_id, gif_url, gif_title, gif_preview_url, now, now}));
  PELLORIN_TRY_VOID(db->execute(
      "DELETE FROM recent_gifs WHERE user_id = ? AND id NOT IN ("
      "SELECT id FROM recent_gifs WHERE user_id = ? ORDER BY used_at DESC LIMIT 50)",
      {user_id, user_id}));
  return null_answer();
}

// Newest use first; a negative limit sets no bound.
Answer get_recent_gifs(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(auto limit, ctx.args.optional_i32("limit"));
  PELLORIN_TRY(auto gifs,
               db->fetch_all_as<records::RecentGif>(
                   "SELECT id, user_id, gif_id, gif_url, gif_title, gif_preview_url, used_at, "
                   "created_at FROM recent_gifs WHERE user_id = ? ORDER BY used_at DESC LIMIT ?",
                   {user_id, limit.value_or(kDefaultListLimit)}, records::recent_gif_from_row));
  return json_answer(gifs, records::recent_gifs_to_json);
}

Answer clear_recent_gifs(CallContext& ctx) {
  PELLORIN_TRY(auto db, database_of(ctx));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY_VOID(db->execute("DELETE FROM recent_gifs WHERE user_id = ?", {user_id}));
  return null_answer();
}

}  // namespace

void register_recent_gif_commands(CommandTable& table) {
  add_command(table, "add_recent_gif", add_recent_gif);
  add_command(table, "get_recent_gifs", get_recent_gifs);
  add_command(table, "clear_recent_gifs", clear_recent_gifs);
}

}  // namespace pellorin::library
