#include "records/phrase.h"

#include "records/record_fields.h"

namespace pellorin::records {

void phrase_to_json(const Phrase& p, std::string& out) { write_compact(p, out); }
void phrases_to_json(const std::vector<Phrase>& list, std::string& out) { write_compact(list, out); }
void phrase_to_json_pretty(const Phrase& p, std::string& out, int depth) { write_pretty(p, out, depth); }

Result<Phrase> phrase_from_value(const json::Value& v) { return read_record_value<Phrase>(v); }
Result<std::optional<Phrase>> phrase_from_json(JsonReader& r, bool& first) {
  return read_element_text<Phrase>(r, first);
}
Result<std::vector<Phrase>> phrases_from_json(JsonReader& r) { return read_list_text<Phrase>(r); }

size_t phrase_field_index(std::string_view key) { return field_index_of<Phrase>(key); }

Result<Phrase> phrase_from_row(const RowView& row) { return read_row<Phrase>(row); }

void debug_phrase(const Phrase& p, std::string& out) { debug_record(out, p); }

}  // namespace pellorin::records
