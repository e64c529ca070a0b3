#include <memory>

#include "database/queries.h"
#include "platform/machine_id.h"
#include "records/json_value.h"
#include "sync/register.h"

namespace pellorin::sync {
namespace {

using dispatch::Answer;
using dispatch::CallContext;

Answer text_answer(std::string_view text) {
  std::string out;
  json::write_string(text, out);
  return out;
}

// sync_data and force_sync_local_changes: app, db, user_id, server_url, auth_token.
template <class Run>
dispatch::Body sync_command(std::shared_ptr<const SyncEnvironment> env, Run run) {
  return dispatch::sync_body([env, run](CallContext& ctx) -> Answer {
    PELLORIN_TRY(auto db, ctx.state<database::Database>("db"));
    PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
    PELLORIN_TRY(std::string server_url, ctx.args.text("server_url"));
    PELLORIN_TRY(auto auth_token, ctx.args.optional_text("auth_token"));
    SyncClient client{std::move(server_url), std::move(auth_token), env->limits};
    PELLORIN_TRY(std::string summary, run(client, *db, user_id, *env));
    return text_answer(summary);
  });
}

Answer check_dirty_data(CallContext& ctx) {
  PELLORIN_TRY(auto db, ctx.state<database::Database>("db"));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(auto groups, database::load_dirty_phrase_groups(*db, user_id));
  PELLORIN_TRY(auto phrases, database::load_dirty_phrases(*db, user_id));
  // Categories count too: a waiting category change is a change not yet synced.
  PELLORIN_TRY(auto categories, load_dirty_categories(*db, user_id));
  bool dirty = !groups.empty() || !phrases.empty() || !categories.empty();
  return std::string(dirty ? "true" : "false");
}

Answer get_last_sync_time(CallContext& ctx) {
  PELLORIN_TRY(auto db, ctx.state<database::Database>("db"));
  PELLORIN_TRY(std::string user_id, ctx.args.user_id_or_guest());
  PELLORIN_TRY(auto row, db->fetch_optional("SELECT last_sync_at FROM sync_status WHERE user_id = ?", {user_id}));
  if (!row) return std::string("null");
  return text_answer(row->column(0).bytes);  // as stored; NULL reads as ""
}

}  // namespace

void register_sync_commands(dispatch::CommandTable& table, SyncEnvironment env) {
  if (!env.device_id) env.device_id = [] { return platform::machine_id(); };
  auto shared = std::make_shared<const SyncEnvironment>(std::move(env));
  table.add("sync_data", sync_command(shared, run_sync));
  table.add("force_sync_local_changes", sync_command(shared, force_push_local_changes));
  table.add("check_dirty_data", dispatch::sync_body(check_dirty_data));
  table.add("get_last_sync_time", dispatch::sync_body(get_last_sync_time));
}

void register_sync_commands(dispatch::CommandTable& table, std::string version) {
  SyncEnvironment env;
  env.version = std::move(version);
  register_sync_commands(table, std::move(env));
}

}  // namespace pellorin::sync
