#include "sync/sync_run.h"

#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "database/queries.h"
#include "records/debug_text.h"
#include "sync/pull.h"

namespace pellorin::sync {
namespace {

using records::ApiResponse;

// One lock per user id, so that runs for one user never overlap. Entries stay
// for the life of the process (there are a handful of users at most).
class UserRunLocks {
 public:
  std::shared_ptr<std::mutex> for_user(std::string_view user_id) {
    std::lock_guard lock(mutex_);
    auto& m = locks_[std::string(user_id)];
    if (!m) m = std::make_shared<std::mutex>();
    return m;
  }

 private:
  std::mutex mutex_;  // guards locks_
  std::map<std::string, std::shared_ptr<std::mutex>> locks_;
};

UserRunLocks& run_locks() {
  static UserRunLocks locks;
  return locks;
}

// The reply rule: the payload, or the step's failure text.
template <class T>
Result<T> payload(Result<ApiResponse<T>> parsed, std::string_view failure_prefix) {
  if (!parsed.ok()) return fail(std::string(kDecodeErrorText));
  ApiResponse<T>& reply = parsed.value();
  if (!reply.success) {
    std::string text(failure_prefix);
    if (reply.error) text += *reply.error;
    else if (reply.message) text += *reply.message;
    else text += kUnknownError;
    return fail(std::move(text));
  }
  if (!reply.data) return fail(std::string(kEmptyData));
  return std::move(*reply.data);
}

std::string request_body(const std::optional<records::Timestamp>& last_sync_at) {
  std::string body;
  records::sync_request_to_json({last_sync_at}, body);
  return body;
}

// The stored time of the user's last run; a text that does not read counts as
// none (a full sync) rather than failing every later run.
Result<std::optional<records::Timestamp>> last_sync_time(const database::Database& db, std::string_view user_id) {
  PELLORIN_TRY(auto row, db.fetch_optional("SELECT last_sync_at FROM sync_status WHERE user_id = ?", {user_id}));
  if (!row) return std::optional<records::Timestamp>();
  auto cell = row->column(0);
  std::string text(cell.bytes);
  auto parsed = records::parse_rfc3339(text);
  if (!parsed.ok()) {
    std::cerr << "Stored last sync time does not read (" << parsed.error() << "); syncing in full" << std::endl;
    return std::optional<records::Timestamp>();
  }
  return std::optional<records::Timestamp>(parsed.value());
}

template <class Row>
std::string action_of(const Row& row) {
  if (row.is_deleted == 1) return "delete";
  return row.created_at == row.updated_at ? "create" : "update";
}

template <class Row>
void add_changes(std::vector<Row>& rows, std::vector<records::SyncChange<Row>>& out, RowStamps& stamps) {
  out.reserve(rows.size());
  stamps.reserve(rows.size());
  for (Row& row : rows) {
    stamps.emplace_back(row.id, row.updated_at);
    std::string action = action_of(row);
    std::string id = row.id;
    std::optional<Row> data;
    if (action != "delete") data = std::move(row);
    out.push_back({std::move(action), std::move(id), std::move(data)});
  }
}


}  // namespace

Result<std::vector<records::Category>> load_dirty_categories(const database::Database& db, std::string_view user_id) {
  return db.fetch_all_as<records::Category>(
      "SELECT id, user_id, name, color, sort_order, is_deleted, deleted_at, is_dirty, created_at, updated_at "
      "FROM categories WHERE user_id = ? AND is_dirty = 1",
      {user_id}, records::category_from_row);
}

Result<CollectedChanges> collect_local_changes(const database::Database& db, std::string_view user_id) {
  PELLORIN_TRY(auto categories, load_dirty_categories(db, user_id));
  PELLORIN_TRY(auto groups, database::load_dirty_phrase_groups(db, user_id));
  PELLORIN_TRY(auto phrases, database::load_dirty_phrases(db, user_id));
  CollectedChanges c;
  add_changes(categories, c.changes.categories, c.pushed[0]);
  add_changes(groups, c.changes.groups, c.pushed[1]);
  add_changes(phrases, c.changes.phrases, c.pushed[2]);
  return c;
}

Result<void> push_local_changes(const SyncClient& client, const records::SyncChanges& changes,
                                const records::DeviceInfo& device) {
  std::string body;
  records::SyncPushRequest request{changes, device};
  records::sync_push_request_to_json(request, body);
  PELLORIN_TRY(std::string reply, client.post("/sync/push", std::move(body)));
  PELLORIN_TRY(auto data, payload(records::parse_push_response(reply), kPushFailed));
  PELLORIN_TRY_VOID(records::parse_rfc3339(data.push_time));
  return ok();
}

Result<void> clear_dirty_flags(const database::Database& db, std::string_view user_id,
                               const CollectedChanges& pushed) {
  static constexpr std::string_view kTables[3] = {"categories", "phrase_groups", "phrases"};
  PELLORIN_TRY(auto tx, db.begin_write());
  for (int table = 0; table < 3; ++table) {
    if (pushed.pushed[table].empty()) continue;
    const std::string name(kTables[table]);
    // The stored text of each dirty row's time, exactly as it stands: a time
    // stored as "...Z" or "+08:00" is the same instant as the one pushed,
    // written another way, and the flag goes only if the text is unchanged.
    PELLORIN_TRY(auto rows, tx->fetch_all("SELECT id, updated_at FROM " + name +
                                              " WHERE user_id = ? AND is_dirty = 1",
                                          {user_id}));
    std::unordered_map<std::string, std::string> stored;
    stored.reserve(rows.size());
    for (const auto& row : rows) stored.emplace(std::string(row.column(0).bytes), std::string(row.column(1).bytes));
    PELLORIN_TRY(auto stmt, tx->prepare("UPDATE " + name +
                                        " SET is_dirty = 0 WHERE id = ? AND user_id = ? AND is_dirty = 1 "
                                        "AND updated_at = ?"));
    for (const auto& [id, updated_at] : pushed.pushed[table]) {
      auto found = stored.find(id);
      if (found == stored.end()) continue;
      auto time = records::parse_rfc3339(found->second);
      if (!time.ok() || !(time.value() == updated_at)) continue;  // edited since it was read
      PELLORIN_TRY_VOID(stmt.bind_all({id, user_id, found->second}));
      PELLORIN_TRY_VOID(stmt.step());
      stmt.reset();
    }
  }
  return tx.commit();
}

Result<void> update_sync_status(const database::Database& db, std::string_view user_id, records::Timestamp time) {
  records::Timestamp now = records::now();
  PELLORIN_TRY_VOID(db.execute(
      "INSERT INTO sync_status (user_id, last_sync_at, created_at, updated_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT(user_id) DO UPDATE SET last_sync_at = excluded.last_sync_at, updated_at = excluded.updated_at",
      {user_id, time, now, now}));
  return ok();
}

namespace {

Result<records::DeviceInfo> device_info(const SyncEnvironment& env) {
  std::optional<std::string> id = env.device_id ? env.device_id() : std::nullopt;
  if (!id) return fail(std::string(kNoDeviceId));
  return records::DeviceInfo{env.platform, env.version, std::move(*id)};
}

Result<std::string> run_sync_locked(const SyncClient& client, const database::Database& db,
                                    std::string_view user_id, const SyncEnvironment& env) {
  // 1-3: the stored time, the check.
  PELLORIN_TRY(auto last_sync_at, last_sync_time(db, user_id));
  std::string body = request_body(last_sync_at);
  PELLORIN_TRY(std::string check_reply, client.post("/sync/check", body));
  PELLORIN_TRY(records::SyncCheckData check, payload(records::parse_check_response(check_reply), kCheckFailed));
  PELLORIN_TRY(records::Timestamp server_time, records::parse_rfc3339(check.server_time));
  {
    std::string line = "检查同步状态: ";
    records::DebugText d(line, "SyncCheckResponse");
    records::debug_value(d.field("need_sync"), check.need_sync);
    records::debug_value(d.field("reason"), check.reason);
    records::debug_value(d.field("server_time"), server_time);
    d.finish();
    std::cout << line << std::endl;
  }

  // The pull, when the service has changes.
  std::string summary;
  records::Timestamp time_to_record = server_time;
  if (check.need_sync) {
    PELLORIN_TRY(std::string pull_reply, client.post("/sync/pull", body));
    PELLORIN_TRY(records::SyncPullData pulled, payload(records::parse_pull_response(pull_reply), kPullFailed));
    PELLORIN_TRY(auto categories, categories_from_server(pulled.categories));
    PELLORIN_TRY(auto groups, phrase_groups_from_server(pulled.groups));
    PELLORIN_TRY(auto phrases, phrases_from_server(pulled.phrases));
    PELLORIN_TRY(time_to_record, records::parse_rfc3339(pulled.pull_time));
    PELLORIN_TRY_VOID(apply_pulled_changes(db, user_id, categories, groups, phrases));
    summary += kPulled;
  }

  // The local changes, read after the pull.
  PELLORIN_TRY(CollectedChanges local, collect_local_changes(db, user_id));
  {
    std::string line = "收集到的本地变更: ";
    records::debug_sync_changes(local.changes, line);
    std::cout << line << std::endl;
  }
  if (!check.need_sync && local.empty()) return std::string(kUpToDate);

  if (!local.empty()) {
    PELLORIN_TRY(records::DeviceInfo device, device_info(env));
    PELLORIN_TRY_VOID(push_local_changes(client, local.changes, device));
    PELLORIN_TRY_VOID(clear_dirty_flags(db, user_id, local));
    if (!summary.empty()) summary += "，";
    summary += kPushed;
  }

  PELLORIN_TRY_VOID(update_sync_status(db, user_id, time_to_record));
  return std::string(kSyncDone) + summary;
}

}  // namespace

Result<std::string> run_sync(const SyncClient& client, const database::Database& db, std::string_view user_id,
                             const SyncEnvironment& env) {
  auto user_lock = run_locks().for_user(user_id);
  std::lock_guard lock(*user_lock);
  return run_sync_locked(client, db, user_id, env);
}

Result<std::string> force_push_local_changes(const SyncClient& client, const database::Database& db,
                                             std::string_view user_id, const SyncEnvironment& env) {
  auto user_lock = run_locks().for_user(user_id);
  std::lock_guard lock(*user_lock);
  // The first test counts categories too: a category alone is a change to send.
  PELLORIN_TRY(auto groups, database::load_dirty_phrase_groups(db, user_id));
  PELLORIN_TRY(auto phrases, database::load_dirty_phrases(db, user_id));
  PELLORIN_TRY(auto categories, load_dirty_categories(db, user_id));
  if (groups.empty() && phrases.empty() && categories.empty()) return std::string(kNoLocalChanges);

  PELLORIN_TRY(CollectedChanges local, collect_local_changes(db, user_id));
  if (local.empty()) return std::string(kNoLocalChanges);
  PELLORIN_TRY(records::DeviceInfo device, device_info(env));
  PELLORIN_TRY_VOID(push_local_changes(client, local.changes, device));
  PELLORIN_TRY_VOID(clear_dirty_flags(db, user_id, local));
  return std::string(kForcePushed);
}

}  // namespace pellorin::sync
