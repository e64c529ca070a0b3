#include "records/sync_messages.h"

#include "records/record_fields.h"

namespace pellorin::records {

Result<ApiResponse<SyncCheckData>> parse_check_response(std::string_view body) {
  return read_whole_text<ApiResponse<SyncCheckData>>(body);
}
Result<ApiResponse<SyncPullData>> parse_pull_response(std::string_view body) {
  return read_whole_text<ApiResponse<SyncPullData>>(body);
}
Result<ApiResponse<SyncPushData>> parse_push_response(std::string_view body) {
  return read_whole_text<ApiResponse<SyncPushData>>(body);
}

size_t api_response_field_index(std::string_view key) {
  return field_index_of<ApiResponse<SyncCheckData>>(key);
}

Result<SyncCheckData> sync_check_data_from_json(JsonReader& r) { return read_record_text<SyncCheckData>(r); }
Result<SyncPullData> sync_pull_data_from_json(JsonReader& r) { return read_record_text<SyncPullData>(r); }
Result<SyncPushData> sync_push_data_from_json(JsonReader& r) { return read_record_text<SyncPushData>(r); }
Result<SyncResults> sync_results_from_json(JsonReader& r) { return read_record_text<SyncResults>(r); }
Result<SyncResult> sync_result_from_json(JsonReader& r) { return read_record_text<SyncResult>(r); }

void sync_request_to_json(const SyncRequest& r, std::string& out) { write_compact(r, out); }
void sync_push_request_to_json(const SyncPushRequest& r, std::string& out) { write_compact(r, out); }
void sync_changes_to_json(const SyncChanges& c, std::string& out) { write_compact(c, out); }
void sync_change_to_json(const SyncChange<Category>& c, std::string& out) { write_compact(c, out); }
void sync_change_to_json(const SyncChange<PhraseGroup>& c, std::string& out) { write_compact(c, out); }
void sync_change_to_json(const SyncChange<Phrase>& c, std::string& out) { write_compact(c, out); }
void device_info_to_json(const DeviceInfo& d, std::string& out) { write_compact(d, out); }

void debug_sync_change(const SyncChange<Category>& c, std::string& out) { debug_record(out, c); }
void debug_sync_change(const SyncChange<PhraseGroup>& c, std::string& out) { debug_record(out, c); }
void debug_sync_change(const SyncChange<Phrase>& c, std::string& out) { debug_record(out, c); }
void debug_sync_changes(const SyncChanges& c, std::string& out) { debug_record(out, c); }

}  // namespace pellorin::records
