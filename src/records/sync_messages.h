#pragma once
// The messages of the library synchronisation: the reply envelope ApiResponse
// with its payloads (read from the reply bytes only) and the request bodies
// (written as compact JSON only).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "records/category.h"
#include "records/json_reader.h"
#include "records/phrase.h"
#include "records/server.h"
#include "records/timestamp.h"

namespace pellorin::records {

template <class T>
struct ApiResponse {
  bool success = false;
  std::optional<std::string> message;
  std::optional<std::string> error;
  std::optional<T> data;

  friend bool operator==(const ApiResponse&, const ApiResponse&) = default;
};

struct SyncCheckData {
  bool need_sync = false;
  std::string reason;
  std::string server_time;

  friend bool operator==(const SyncCheckData&, const SyncCheckData&) = default;
};

struct SyncPullData {
  std::vector<ServerCategory> categories;
  std::vector<ServerPhraseGroup> groups;
  std::vector<ServerPhrase> phrases;
  std::string pull_time;

  friend bool operator==(const SyncPullData&, const SyncPullData&) = default;
};

struct SyncResult {
  int32_t created = 0;
  int32_t updated = 0;
  int32_t deleted = 0;

  friend bool operator==(const SyncResult&, const SyncResult&) = default;
};

struct SyncResults {
  SyncResult groups;
  SyncResult phrases;

  friend bool operator==(const SyncResults&, const SyncResults&) = default;
};

struct SyncPushData {
  SyncResults results;
  std::string push_time;

  friend bool operator==(const SyncPushData&, const SyncPushData&) = default;
};

// The whole body of a reply, as bytes; failures end with the position suffix.
Result<ApiResponse<SyncCheckData>> parse_check_response(std::string_view body);
Result<ApiResponse<SyncPullData>> parse_pull_response(std::string_view body);
Result<ApiResponse<SyncPushData>> parse_push_response(std::string_view body);

// 0..3 for success, message, error, data; 4 for any other key.
size_t api_response_field_index(std::string_view key);

// The payload readers, at the reader's position.
Result<SyncCheckData> sync_check_data_from_json(JsonReader& r);
Result<SyncPullData> sync_pull_data_from_json(JsonReader& r);
Result<SyncPushData> sync_push_data_from_json(JsonReader& r);
Result<SyncResults> sync_results_from_json(JsonReader& r);
Result<SyncResult> sync_result_from_json(JsonReader& r);

struct SyncRequest {
  std::optional<Timestamp> last_sync_at;
};

// One changed local row: action "create", "update" or "delete"; data the whole
// row, absent for "delete".
template <class E>
struct SyncChange {
  std::string action;
  std::optional<std::string> id;
  std::optional<E> data;

  friend bool operator==(const SyncChange&, const SyncChange&) = default;
};

struct SyncChanges {
  std::vector<SyncChange<Category>> categories;
  std::vector<SyncChange<PhraseGroup>> groups;
  std::vector<SyncChange<Phrase>> phrases;
};

struct DeviceInfo {
  std::string platform;
  std::string version;
  std::string device_id;
};

struct SyncPushRequest {
  SyncChanges changes;
  std::optional<DeviceInfo> device_info;
};

void sync_request_to_json(const SyncRequest& r, std::string& out);
void sync_push_request_to_json(const SyncPushRequest& r, std::string& out);
void sync_changes_to_json(const SyncChanges& c, std::string& out);
void sync_change_to_json(const SyncChange<Category>& c, std::string& out);
void sync_change_to_json(const SyncChange<PhraseGroup>& c, std::string& out);
void sync_change_to_json(const SyncChange<Phrase>& c, std::string& out);
void device_info_to_json(const DeviceInfo& d, std::string& out);

void debug_sync_change(const SyncChange<Category>& c, std::string& out);
void debug_sync_change(const SyncChange<PhraseGroup>& c, std::string& out);
void debug_sync_change(const SyncChange<Phrase>& c, std::string& out);
void debug_sync_changes(const SyncChanges& c, std::string& out);

}  // namespace pellorin::records
