#pragma once
// The records of a pull reply: the cloud's categories, groups and phrases. Read
// from text only; their times stay texts (the pull step parses them).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "records/json_reader.h"

namespace pellorin::records {

struct ServerCategory {
  std::string id;
  std::string name;
  std::optional<std::string> color;
  int32_t sort_order = 0;
  std::string created_at;
  std::string updated_at;

  friend bool operator==(const ServerCategory&, const ServerCategory&) = default;
};

struct ServerPhraseGroup {
  std::string id;
  std::string name;
  std::string color;
  std::optional<std::string> category_id;
  int32_t sort_order = 0;
  std::string created_at;
  std::string updated_at;

  friend bool operator==(const ServerPhraseGroup&, const ServerPhraseGroup&) = default;
};

struct ServerPhrase {
  std::string id;
  std::string text;
  std::optional<std::string> title;
  std::optional<std::string> title_color;
  std::string group_id;
  std::optional<std::string> hotkey;
  int32_t sort_order = 0;
  std::string created_at;
  std::string updated_at;

  friend bool operator==(const ServerPhrase&, const ServerPhrase&) = default;
};

// One element of the array the reader is inside, or nothing at its end; `first`
// starts true for each array and is kept between calls.
Result<std::optional<ServerCategory>> server_category_from_json(JsonReader& r, bool& first);
Result<std::optional<ServerPhraseGroup>> server_phrase_group_from_json(JsonReader& r, bool& first);
Result<std::optional<ServerPhrase>> server_phrase_from_json(JsonReader& r, bool& first);
// One JSON array of records at the reader's position.
Result<std::vector<ServerCategory>> server_categories_from_json(JsonReader& r);
Result<std::vector<ServerPhraseGroup>> server_phrase_groups_from_json(JsonReader& r);
Result<std::vector<ServerPhrase>> server_phrases_from_json(JsonReader& r);

}  // namespace pellorin::records
