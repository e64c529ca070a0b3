#include "records/export_data.h"

#include "records/record_fields.h"

namespace pellorin::records {

void export_data_to_json(const ExportData& d, std::string& out) { write_compact(d, out); }
void export_data_to_json_pretty(const ExportData& d, std::string& out) { write_pretty(d, out, 0); }
Result<ExportData> export_data_from_value(const json::Value& v) { return read_record_value<ExportData>(v); }
Result<ExportData> export_data_from_json(std::string_view text) { return read_whole_text<ExportData>(text); }
size_t export_data_field_index(std::string_view key) { return field_index_of<ExportData>(key); }

}  // namespace pellorin::records
