// One fuzz target over every reader of the records module. The first byte picks
// the reader; the rest is its input. Besides not crashing, what reads back must
// write and read again to the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "records/category.h"
#include "records/export_data.h"
#include "records/json_value.h"
#include "records/phrase.h"
#include "records/row_decode.h"
#include "records/sync_messages.h"
#include "records/timestamp.h"
#include "records/user.h"

using namespace pellorin;
using namespace pellorin::records;

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void fuzz_argument_parse(std::string_view text) {
  auto v = json::parse(text);
  if (!v.ok()) return;
  // The compact form of a parsed value parses to the same compact form.
  const std::string once = json::to_compact(*v);
  auto again = json::parse(once);
  check(again.ok());
  check(json::to_compact(*again) == once);
  // Record value readers over whatever the value holds.
  (void)phrase_from_value(*v);
  (void)category_from_value(*v);
  (void)phrase_group_from_value(*v);
  auto d = export_data_from_value(*v);
  if (d.ok()) {
    std::string compact;
    export_data_to_json(*d, compact);
    auto back = export_data_from_value(*json::parse(compact));
    check(back.ok() && *back == *d);
  }
}

void fuzz_export_file(std::string_view text) {
  auto d = export_data_from_json(text);
  if (!d.ok()) return;
  std::string file;
  export_data_to_json_pretty(*d, file);
  auto back = export_data_from_json(file);
  check(back.ok() && *back == *d);
}

void fuzz_replies(std::string_view body) {
  (void)parse_check_response(body);
  (void)parse_pull_response(body);
  (void)parse_push_response(body);
}

void fuzz_timestamps(std::string_view text) {
  for (auto t : {parse_rfc3339(text), parse_sqlite_datetime(text)}) {
    if (!t.ok()) continue;
    auto back = parse_rfc3339(json_timestamp_text(*t));
    check(back.ok() && *back == *t);
    check(*parse_rfc3339(stored_timestamp_text(*t)) == *t);
  }
}

// A row built from the bytes: each column takes a name from a fixed list, a
// storage class and a value.
class BytesRow : public RowView {
 public:
  explicit BytesRow(std::string_view data) {
    static constexpr std::string_view kNames[] = {
        "id", "user_id", "text", "title", "title_color", "group_id", "hotkey", "sort_order",
        "is_deleted", "deleted_at", "is_dirty", "created_at", "updated_at", "name", "color",
        "category_id", "email", "display_name", "avatar_url", "provider", "last_login_at"};
    size_t i = 0;
    while (i + 3 <= data.size() && columns_.size() < 40) {
      Column c;
      c.name = kNames[static_cast<uint8_t>(data[i]) % std::size(kNames)];
      c.value.storage = static_cast<StorageClass>(static_cast<uint8_t>(data[i + 1]) % 5);
      const size_t len = static_cast<uint8_t>(data[i + 2]) % 32;
      i += 3;
      const std::string_view bytes = data.substr(i, std::min(len, data.size() - i));
      i += bytes.size();
      c.bytes = std::string(bytes);
      uint64_t bits = 0;
      for (size_t k = 0; k < bytes.size() && k < 8; ++k) bits = bits << 8 | static_cast<uint8_t>(bytes[k]);
      c.value.integer = static_cast<int64_t>(bits);
      static_assert(sizeof(double) == sizeof(uint64_t));
      __builtin_memcpy(&c.value.real, &bits, sizeof bits);
      columns_.push_back(std::move(c));
    }
  }
  int column_count() const override { return static_cast<int>(columns_.size()); }
  std::string_view column_name(int i) const override { return columns_[i].name; }
  ColumnValue column(int i) const override {
    ColumnValue v = columns_[i].value;
    v.bytes = columns_[i].bytes;
    return v;
  }

 private:
  struct Column {
    std::string_view name;
    ColumnValue value;
    std::string bytes;
  };
  std::vector<Column> columns_;
};

void fuzz_rows(std::string_view data) {
  BytesRow row(data);
  if (auto p = phrase_from_row(row); p.ok()) {
    std::string s;
    phrase_to_json(*p, s);
    check(json::parse(s).ok());
  }
  (void)category_from_row(row);
  (void)phrase_group_from_row(row);
  (void)user_from_row(row);
  (void)recent_gif_from_row(row);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: fuzz_argument_parse(rest); break;
    case 1: fuzz_export_file(rest); break;
    case 2: fuzz_replies(rest); break;
    case 3: fuzz_timestamps(rest); break;
    case 4: fuzz_rows(rest); break;
  }
  return 0;
}
