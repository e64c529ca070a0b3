#include "records/row_decode.h"

#include <limits>

#include "records/number_text.h"
#include "records/utf8.h"

namespace pellorin::records {
namespace {

std::string_view storage_name(StorageClass s) {
  switch (s) {
    case StorageClass::Null: return "NULL";
    case StorageClass::Integer: return "INTEGER";
    case StorageClass::Real: return "REAL";
    case StorageClass::Text: return "TEXT";
    case StorageClass::Blob: return "BLOB";
  }
  return "NULL";
}

// The one type-mismatch text of the row decoders.
Failure mismatch(std::string_view name, std::string_view taken, StorageClass found) {
  return column_decode_failure(name, "mismatched types; the field takes " + std::string(taken) +
                                         ", the column holds " + std::string(storage_name(found)));
}

Result<ColumnValue> column(const RowView& row, std::string_view name) {
  auto index = row.column_index(name);
  if (!index) return no_column_failure(name);
  return row.column(*index);
}

Result<std::string> text_of(std::string_view name, const ColumnValue& v) {
  if (!is_valid_utf8(v.bytes)) return column_decode_failure(name, "invalid UTF-8 in TEXT value");
  return std::string(v.bytes);
}

Failure invalid_datetime(std::string_view name, std::string_view text) {
  return column_decode_failure(name, "invalid datetime: " + std::string(text));
}

}  // namespace

Failure column_decode_failure(std::string_view name, std::string_view reason) {
  return fail("error occurred while decoding column \"" + std::string(name) + "\": " + std::string(reason));
}

Failure no_column_failure(std::string_view name) {
  return fail("no column found for name: " + std::string(name));
}

Result<std::string> text_column(const RowView& row, std::string_view name) {
  PELLORIN_TRY(ColumnValue v, column(row, name));
  if (v.storage == StorageClass::Null) return std::string();
  if (v.storage != StorageClass::Text) return mismatch(name, "TEXT", v.storage);
  return text_of(name, v);
}

Result<std::optional<std::string>> optional_text_column(const RowView& row, std::string_view name) {
  PELLORIN_TRY(ColumnValue v, column(row, name));
  if (v.storage == StorageClass::Null) return std::optional<std::string>{};
  if (v.storage != StorageClass::Text) return mismatch(name, "TEXT", v.storage);
  PELLORIN_TRY(std::string s, text_of(name, v));
  return std::optional<std::string>{std::move(s)};
}

Result<int32_t> i32_column(const RowView& row, std::string_view name) {
  PELLORIN_TRY(ColumnValue v, column(row, name));
  if (v.storage == StorageClass::Null) return 0;
  if (v.storage != StorageClass::Integer) return mismatch(name, "INTEGER", v.storage);
  if (v.integer < std::numeric_limits<int32_t>::min() || v.integer > std::numeric_limits<int32_t>::max())
    return column_decode_failure(name, "out of range integral type conversion attempted");
  return static_cast<int32_t>(v.integer);
}

Result<Timestamp> timestamp_column(const RowView& row, std::string_view name) {
  PELLORIN_TRY(ColumnValue v, column(row, name));
  switch (v.storage) {
    case StorageClass::Null:
      return invalid_datetime(name, "");
    case StorageClass::Text: {
      PELLORIN_TRY(std::string text, text_of(name, v));
      if (auto t = parse_rfc3339(text); t.ok()) return t;
      if (auto t = parse_sqlite_datetime(text); t.ok()) return t;
      return invalid_datetime(name, text);
    }
    case StorageClass::Integer: {
      if (auto t = timestamp_from_unix_seconds(v.integer); t.ok()) return t;
      std::string text;
      append_int(v.integer, text);
      return invalid_datetime(name, text);
    }
    case StorageClass::Real: {
      if (auto t = timestamp_from_julian_day(v.real); t.ok()) return t;
      std::string text;
      append_float_text(v.real, text);
      return invalid_datetime(name, text);
    }
    case StorageClass::Blob:
      break;
  }
  return mismatch(name, "TEXT, INTEGER or REAL", v.storage);
}

Result<std::optional<Timestamp>> optional_timestamp_column(const RowView& row, std::string_view name) {
  PELLORIN_TRY(ColumnValue v, column(row, name));
  if (v.storage == StorageClass::Null) return std::optional<Timestamp>{};
  PELLORIN_TRY(Timestamp t, timestamp_column(row, name));
  return std::optional<Timestamp>{t};
}

}  // namespace pellorin::records
