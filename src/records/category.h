#pragma once
// Category (a top-level folder, one row of `categories`) and PhraseGroup (a
// folder of phrases, one row of `phrase_groups`). A group's colour is required;
// a NULL colour column reads as the empty text there and as absent in a Category.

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

struct Category {
  std::string id;
  std::string user_id;
  std::string name;
  std::optional<std::string> color;
  int32_t sort_order = 0;
  int32_t is_deleted = 0;
  std::optional<Timestamp> deleted_at;
  int32_t is_dirty = 1;
  Timestamp created_at;
  Timestamp updated_at;

  friend bool operator==(const Category&, const Category&) = default;
};

struct PhraseGroup {
  std::string id;
  std::string user_id;
  std::string name;
  std::string color;
  std::optional<std::string> category_id;
  int32_t sort_order = 0;
  int32_t is_deleted = 0;
  std::optional<Timestamp> deleted_at;
  int32_t is_dirty = 1;
  Timestamp created_at;
  Timestamp updated_at;

  friend bool operator==(const PhraseGroup&, const PhraseGroup&) = default;
};

void category_to_json(const Category& c, std::string& out);
void categories_to_json(const std::vector<Category>& list, std::string& out);
void category_to_json_pretty(const Category& c, std::string& out, int depth = 0);
Result<Category> category_from_value(const json::Value& v);
// The next element of the array the reader is inside, or nothing at its end;
// `first` starts true for each array and is kept between calls.
Result<std::optional<Category>> category_from_json(JsonReader& r, bool& first);
Result<std::vector<Category>> categories_from_json(JsonReader& r);
size_t category_field_index(std::string_view key);  // 10 for any other key
Result<Category> category_from_row(const RowView& row);
void debug_category(const Category& c, std::string& out);

void phrase_group_to_json(const PhraseGroup& g, std::string& out);
void phrase_groups_to_json(const std::vector<PhraseGroup>& list, std::string& out);
void phrase_group_to_json_pretty(const PhraseGroup& g, std::string& out, int depth = 0);
Result<PhraseGroup> phrase_group_from_value(const json::Value& v);
Result<std::optional<PhraseGroup>> phrase_group_from_json(JsonReader& r, bool& first);
Result<std::vector<PhraseGroup>> phrase_groups_from_json(JsonReader& r);
size_t phrase_group_field_index(std::string_view key);  // 11 for any other key
Result<PhraseGroup> phrase_group_from_row(const RowView& row);
void debug_phrase_group(const PhraseGroup& g, std::string& out);

}  // namespace pellorin::records
