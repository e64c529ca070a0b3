#include "records/server.h"

#include "records/record_fields.h"

namespace pellorin::records {

Result<std::optional<ServerCategory>> server_category_from_json(JsonReader& r, bool& first) {
  return read_element_text<ServerCategory>(r, first);
}
Result<std::optional<ServerPhraseGroup>> server_phrase_group_from_json(JsonReader& r, bool& first) {
  return read_element_text<ServerPhraseGroup>(r, first);
}
Result<std::optional<ServerPhrase>> server_phrase_from_json(JsonReader& r, bool& first) {
  return read_element_text<ServerPhrase>(r, first);
}
Result<std::vector<ServerCategory>> server_categories_from_json(JsonReader& r) {
  return read_list_text<ServerCategory>(r);
}
Result<std::vector<ServerPhraseGroup>> server_phrase_groups_from_json(JsonReader& r) {
  return read_list_text<ServerPhraseGroup>(r);
}
Result<std::vector<ServerPhrase>> server_phrases_from_json(JsonReader& r) {
  return read_list_text<ServerPhrase>(r);
}

}  // namespace pellorin::records
