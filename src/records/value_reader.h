#pragma once
// Readers of one parsed JSON value by the kind its field or argument has, with the
// texts that name what was found and what was expected. Record value readers and
// the command frame's argument kinds use them; their texts carry no position.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "records/json_value.h"
#include "records/timestamp.h"

namespace pellorin::records {

// The expected-kind texts of the field and argument kinds.
inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kExpectI32 = "i32";
inline constexpr std::string_view kExpectBoolean = "a boolean";
inline constexpr std::string_view kExpectSequence = "a sequence";
inline constexpr std::string_view kExpectTimestamp = "an RFC 3339 formatted date and time string";
// A window handle is an unsigned 64-bit integer; an order pair a two-element
// array [identifier, i32]. Their texts follow the same family: the type's short
// name for a number, the shape for an array.
inline constexpr std::string_view kExpectWindowHandle = "u64";
inline constexpr std::string_view kExpectOrderPair = "a tuple of size 2";

// "invalid type: {what}, expected {expected}"
Failure invalid_type_failure(const json::Value& found, std::string_view expected);
// "invalid length {n}, expected {expected}"
Failure invalid_length_failure(size_t n, std::string_view expected);
// "invalid length {n}, expected fewer elements in array"
Failure too_many_elements_failure(size_t n);
// "missing field `{key}`" and "duplicate field `{key}`"
Failure missing_field_failure(std::string_view key);
Failure duplicate_field_failure(std::string_view key);

Result<std::string> text_from_value(const json::Value& v);
Result<std::optional<std::string>> optional_text_from_value(const json::Value& v);
Result<int32_t> i32_from_value(const json::Value& v);
Result<bool> bool_from_value(const json::Value& v);
Result<Timestamp> timestamp_from_value(const json::Value& v);
Result<std::optional<Timestamp>> optional_timestamp_from_value(const json::Value& v);
// A non-negative integer up to 2^64-1: "invalid value: integer `-1`, expected u64"
// for a negative one, "invalid type: ..., expected u64" for anything else.
Result<uint64_t> window_handle_from_value(const json::Value& v);
// [identifier text, i32]: too short "invalid length {n}, expected a tuple of size 2",
// too long "invalid length {n}, expected fewer elements in array".
Result<std::pair<std::string, int32_t>> order_pair_from_value(const json::Value& v);
Result<std::vector<std::pair<std::string, int32_t>>> order_list_from_value(const json::Value& v);

}  // namespace pellorin::records
