#pragma once
// One synchronisation of a user's library with the cloud service (run_sync) and
// the push-only form (force_push_local_changes), with the routines they share.
//
// A run: read the stored last-sync time; check; pull and apply when the service
// has changes; collect the local changes (after the pull, so that a row the pull
// replaced goes out in its new form); push them when there are any; mark clean
// exactly the rows pushed, while they still carry the updated_at pushed; record
// the service's time. One run at a time per user: a second one waits.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "database/database.h"
#include "records/category.h"
#include "records/phrase.h"
#include "records/sync_messages.h"
#include "records/timestamp.h"
#include "sync/sync_client.h"

namespace pellorin::sync {

// What a run needs of the application besides the database.
struct SyncEnvironment {
  std::string version;                                     // the application's version text
  std::function<std::optional<std::string>()> device_id;   // the machine identifier, or nothing
  std::string platform = "linux";                          // the system the program runs on
  RequestLimits limits;
};

// The answers and texts of the run and the forced push.
inline constexpr std::string_view kUpToDate = "数据已是最新，无需同步";
inline constexpr std::string_view kSyncDone = "同步完成：";
inline constexpr std::string_view kPulled = "已拉取服务端变更";
inline constexpr std::string_view kPushed = "已推送本地变更";
inline constexpr std::string_view kCheckFailed = "同步检查失败: ";
inline constexpr std::string_view kPullFailed = "拉取数据失败: ";
inline constexpr std::string_view kPushFailed = "推送数据失败: ";
inline constexpr std::string_view kUnknownError = "未知错误";
inline constexpr std::string_view kEmptyData = "响应数据为空";
inline constexpr std::string_view kNoLocalChanges = "没有本地变更需要同步";
inline constexpr std::string_view kForcePushed = "本地变更已强制推送到服务器";
inline constexpr std::string_view kNoDeviceId = "Failed to read the machine identifier";

// The rows a push carried: identifier and updated_at, per table.
using RowStamps = std::vector<std::pair<std::string, records::Timestamp>>;

struct CollectedChanges {
  records::SyncChanges changes;
  std::array<RowStamps, 3> pushed;  // categories, groups, phrases
  bool empty() const {
    return changes.categories.empty() && changes.groups.empty() && changes.phrases.empty();
  }
};

Result<std::vector<records::Category>> load_dirty_categories(const database::Database& db, std::string_view user_id);
// The user's dirty rows as changes: "delete" (no data) for a soft-deleted row,
// else "create" when created_at equals updated_at, else "update".
Result<CollectedChanges> collect_local_changes(const database::Database& db, std::string_view user_id);
Result<void> push_local_changes(const SyncClient& client, const records::SyncChanges& changes,
                                const records::DeviceInfo& device);
// In one transaction: is_dirty 0 on each pushed row that still has the
// updated_at it was pushed with; a row edited meanwhile stays dirty.
Result<void> clear_dirty_flags(const database::Database& db, std::string_view user_id,
                               const CollectedChanges& pushed);
Result<void> update_sync_status(const database::Database& db, std::string_view user_id, records::Timestamp time);

Result<std::string> run_sync(const SyncClient& client, const database::Database& db, std::string_view user_id,
                             const SyncEnvironment& env);
Result<std::string> force_push_local_changes(const SyncClient& client, const database::Database& db,
                                             std::string_view user_id, const SyncEnvironment& env);

}  // namespace pellorin::sync
