#pragma once
// Phrase: one canned reply of a user's library, one row of `phrases`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "records/json_reader.h"
#include "records/json_value.h"
#include "records/row_view.h"
#include "records/timestamp.h"

namespace pellorin::records {

struct Phrase {
  std::string id;
  std::string user_id;
  std::string text;
  std::optional<std::string> title;
  std::optional<std::string> title_color;
  std::string group_id;
  std::optional<std::string> hotkey;
  int32_t sort_order = 0;
  int32_t is_deleted = 0;
  std::optional<Timestamp> deleted_at;
  int32_t is_dirty = 1;
  Timestamp created_at;
  Timestamp updated_at;

  friend bool operator==(const Phrase&, const Phrase&) = default;
};

// Compact JSON object (13 keys, nulls included) appended to `out`.
void phrase_to_json(const Phrase& p, std::string& out);
void phrases_to_json(const std::vector<Phrase>& list, std::string& out);
// The same object in the export file's layout, at nesting `depth`.
void phrase_to_json_pretty(const Phrase& p, std::string& out, int depth = 0);

// From a parsed value (object or array form); texts without position.
Result<Phrase> phrase_from_value(const json::Value& v);
// The next element of a JSON array the reader is inside: the record, or nothing
// at the array's end. `first` starts true for each array and is kept between calls.
Result<std::optional<Phrase>> phrase_from_json(JsonReader& r, bool& first);
// One JSON array of phrases at the reader's position.
Result<std::vector<Phrase>> phrases_from_json(JsonReader& r);

// 0..12 for the declared keys, 13 for any other.
size_t phrase_field_index(std::string_view key);

// Every one of the 13 columns by name.
Result<Phrase> phrase_from_row(const RowView& row);

void debug_phrase(const Phrase& p, std::string& out);

}  // namespace pellorin::records
