#pragma once
// Debug texts (diagnostic lines only): Name { key: value, ... }. Texts are quoted
// with the escaping of the JSON writer; an absent optional value is None, a
// present one Some(value); timestamps are their JSON timestamp text unquoted;
// lists are [a, b] ("[]" when empty); a nested record is its own debug text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/timestamp.h"

namespace pellorin::records {

class DebugText {
 public:
  // Appends to `out`: "Name { ".
  DebugText(std::string& out, std::string_view type_name);
  // "key: " (with ", " before all but the first field); the value follows.
  std::string& field(std::string_view key);
  // " }" (or " {}" after no field).
  void finish();

 private:
  std::string& out_;
  bool first_ = true;
};

void debug_value(std::string& out, std::string_view text);
void debug_value(std::string& out, const std::string& text);
void debug_value(std::string& out, int32_t n);
void debug_value(std::string& out, bool b);
void debug_value(std::string& out, Timestamp t);
template <class T>
void debug_value(std::string& out, const std::optional<T>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  debug_value(out, *v);
  out += ')';
}

}  // namespace pellorin::records
