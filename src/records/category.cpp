#include "records/category.h"

#include "records/record_fields.h"

namespace pellorin::records {

void category_to_json(const Category& c, std::string& out) { write_compact(c, out); }
void categories_to_json(const std::vector<Category>& list, std::string& out) { write_compact(list, out); }
void category_to_json_pretty(const Category& c, std::string& out, int depth) { write_pretty(c, out, depth); }
Result<Category> category_from_value(const json::Value& v) { return read_record_value<Category>(v); }
Result<std::optional<Category>> category_from_json(JsonReader& r, bool& first) {
  return read_element_text<Category>(r, first);
}
Result<std::vector<Category>> categories_from_json(JsonReader& r) { return read_list_text<Category>(r); }
size_t category_field_index(std::string_view key) { return field_index_of<Category>(key); }
Result<Category> category_from_row(const RowView& row) { return read_row<Category>(row); }
void debug_category(const Category& c, std::string& out) { debug_record(out, c); }

void phrase_group_to_json(const PhraseGroup& g, std::string& out) { write_compact(g, out); }
void phrase_groups_to_json(const std::vector<PhraseGroup>& list, std::string& out) {
  write_compact(list, out);
}
void phrase_group_to_json_pretty(const PhraseGroup& g, std::string& out, int depth) {
  write_pretty(g, out, depth);
}
Result<PhraseGroup> phrase_group_from_value(const json::Value& v) { return read_record_value<PhraseGroup>(v); }
Result<std::optional<PhraseGroup>> phrase_group_from_json(JsonReader& r, bool& first) {
  return read_element_text<PhraseGroup>(r, first);
}
Result<std::vector<PhraseGroup>> phrase_groups_from_json(JsonReader& r) {
  return read_list_text<PhraseGroup>(r);
}
size_t phrase_group_field_index(std::string_view key) { return field_index_of<PhraseGroup>(key); }
Result<PhraseGroup> phrase_group_from_row(const RowView& row) { return read_row<PhraseGroup>(row); }
void debug_phrase_group(const PhraseGroup& g, std::string& out) { debug_record(out, g); }

}  // namespace pellorin::records
