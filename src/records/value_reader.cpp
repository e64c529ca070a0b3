#include "records/value_reader.h"

#include <limits>

#include "records/number_text.h"

namespace pellorin::records {

Failure invalid_type_failure(const json::Value& found, std::string_view expected) {
  return fail("invalid type: " + json::describe(found) + ", expected " + std::string(expected));
}

Failure invalid_length_failure(size_t n, std::string_view expected) {
  std::string s = "invalid length ";
  append_uint(n, s);
  s += ", expected ";
  s += expected;
  return fail(std::move(s));
}

Failure too_many_elements_failure(size_t n) {
  return invalid_length_failure(n, "fewer elements in array");
}

Failure missing_field_failure(std::string_view key) {
  return fail("missing field `" + std::string(key) + "`");
}

Failure duplicate_field_failure(std::string_view key) {
  return fail("duplicate field `" + std::string(key) + "`");
}

namespace {
Failure invalid_integer_value(const json::Value& v, std::string_view expected) {
  std::string s = "invalid value: integer `";
  if (v.is_int()) append_int(v.as_int(), s);
  else append_uint(v.as_uint(), s);
  s += "`, expected ";
  s += expected;
  return fail(std::move(s));
}
}  // namespace

Result<std::string> text_from_value(const json::Value& v) {
  if (!v.is_string()) return invalid_type_failure(v, kExpectString);
  return v.as_string();
}

Result<std::optional<std::string>> optional_text_from_value(const json::Value& v) {
  if (v.is_null()) return std::optional<std::string>{};
  PELLORIN_TRY(std::string s, text_from_value(v));
  return std::optional<std::string>{std::move(s)};
}

Result<int32_t> i32_from_value(const json::Value& v) {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (v.is_int()) {
    if (v.as_int() < kMin) return invalid_integer_value(v, kExpectI32);
    return static_cast<int32_t>(v.as_int());
  }
  if (v.is_uint()) {
    if (v.as_uint() > static_cast<uint64_t>(kMax)) return invalid_integer_value(v, kExpectI32);
    return static_cast<int32_t>(v.as_uint());
  }
  return invalid_type_failure(v, kExpectI32);
}

Result<bool> bool_from_value(const json::Value& v) {
  if (!v.is_bool()) return invalid_type_failure(v, kExpectBoolean);
  return v.as_bool();
}

Result<Timestamp> timestamp_from_value(const json::Value& v) {
  if (!v.is_string()) return invalid_type_failure(v, kExpectTimestamp);
  return parse_rfc3339(v.as_string());
}

Result<std::optional<Timestamp>> optional_timestamp_from_value(const json::Value& v) {
  if (v.is_null()) return std::optional<Timestamp>{};
  PELLORIN_TRY(Timestamp t, timestamp_from_value(v));
  return std::optional<Timestamp>{t};
}

Result<uint64_t> window_handle_from_value(const json::Value& v) {
  if (v.is_uint()) return v.as_uint();
  if (v.is_int()) return invalid_integer_value(v, kExpectWindowHandle);
  return invalid_type_failure(v, kExpectWindowHandle);
}

Result<std::pair<std::string, int32_t>> order_pair_from_value(const json::Value& v) {
  if (!v.is_array()) return invalid_type_failure(v, kExpectOrderPair);
  const json::Array& a = v.as_array();
  std::pair<std::string, int32_t> pair;
  if (!a.empty()) {
    PELLORIN_TRY(pair.first, text_from_value(a[0]));
  }
  if (a.size() > 1) {
    PELLORIN_TRY(pair.second, i32_from_value(a[1]));
  }
  if (a.size() < 2) return invalid_length_failure(a.size(), kExpectOrderPair);
  if (a.size() > 2) return too_many_elements_failure(a.size());
  return pair;
}

Result<std::vector<std::pair<std::string, int32_t>>> order_list_from_value(const json::Value& v) {
  if (!v.is_array()) return invalid_type_failure(v, kExpectSequence);
  std::vector<std::pair<std::string, int32_t>> list;
  list.reserve(v.as_array().size());
  for (const json::Value& item : v.as_array()) {
    PELLORIN_TRY(auto pair, order_pair_from_value(item));
    list.push_back(std::move(pair));
  }
  return list;
}

}  // namespace pellorin::records
