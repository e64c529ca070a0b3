#pragma once
// Column readers of the row decoders, by field type, with the SQL access texts:
//   "no column found for name: {name}"
//   "error occurred while decoding column \"{name}\": {reason}"
// The reasons: "out of range integral type conversion attempted" for an integer
// outside 32 bits; "invalid datetime: {text}" for a value that is no time;
// "invalid UTF-8 in TEXT value" for TEXT that is not UTF-8; and the type mismatch
// "mismatched types; the field takes {taken}, the column holds {found}" ({found}
// being NULL, INTEGER, REAL, TEXT or BLOB; {taken} as each reader names it).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "records/row_view.h"
#include "records/timestamp.h"

namespace pellorin::records {

// TEXT; NULL reads as the empty text.
Result<std::string> text_column(const RowView& row, std::string_view name);
// TEXT; NULL is absent.
Result<std::optional<std::string>> optional_text_column(const RowView& row, std::string_view name);
// INTEGER within the signed 32-bit range; NULL reads as 0.
Result<int32_t> i32_column(const RowView& row, std::string_view name);
// TEXT (RFC 3339 with any offset, or SQLite's date-time texts), INTEGER (seconds
// since the epoch) or REAL (a Julian day number).
Result<Timestamp> timestamp_column(const RowView& row, std::string_view name);
// As timestamp_column; NULL is absent.
Result<std::optional<Timestamp>> optional_timestamp_column(const RowView& row, std::string_view name);

// The decoding failure of a column, for readers of kinds of their own.
Failure column_decode_failure(std::string_view name, std::string_view reason);
Failure no_column_failure(std::string_view name);

}  // namespace pellorin::records
