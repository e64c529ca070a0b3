#pragma once
// ExportData: a user's whole library, the content of the library file.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "records/category.h"
#include "records/json_value.h"
#include "records/phrase.h"
#include "records/timestamp.h"

namespace pellorin::records {

inline constexpr std::string_view kExportVersion = "2.0";

struct ExportData {
  std::vector<Phrase> phrases;
  std::vector<PhraseGroup> groups;
  std::vector<Category> categories;
  Timestamp exported_at;
  std::string version{kExportVersion};

  friend bool operator==(const ExportData&, const ExportData&) = default;
};

void export_data_to_json(const ExportData& d, std::string& out);
// The whole file: pretty layout, no byte-order mark, no line feed at the end.
void export_data_to_json_pretty(const ExportData& d, std::string& out);
Result<ExportData> export_data_from_value(const json::Value& v);
// The whole text of a file; failures end with the position suffix.
Result<ExportData> export_data_from_json(std::string_view text);
size_t export_data_field_index(std::string_view key);  // 5 for any other key

}  // namespace pellorin::records
