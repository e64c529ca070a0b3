#pragma once
// A result row as the record row decoders see it: columns by name, each with its
// SQLite storage class and value. The database layer's rows implement it; tests
// use a fake row.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pellorin::records {

enum class StorageClass { Null, Integer, Real, Text, Blob };

struct ColumnValue {
  StorageClass storage = StorageClass::Null;
  int64_t integer = 0;          // Integer
  double real = 0;              // Real
  std::string_view bytes;       // Text or Blob, exact length (may hold U+0000)
};

class RowView {
 public:
  virtual ~RowView() = default;
  virtual int column_count() const = 0;
  virtual std::string_view column_name(int index) const = 0;
  virtual ColumnValue column(int index) const = 0;

  // The first column of that name, or nothing.
  virtual std::optional<int> column_index(std::string_view name) const {
    for (int i = 0; i < column_count(); ++i)
      if (column_name(i) == name) return i;
    return std::nullopt;
  }
};

}  // namespace pellorin::records
