#pragma once
// The JSON text reader that the export-file and cloud-reply readers walk, and
// json::parse builds values with.
//
// Every failure text ends with " at line L column C". The position is just after
// the last byte the reader consumed, the failing byte included, for every kind of
// failure: an empty text fails at line 1 column 0, a leading byte-order mark at
// column 1, a missing field of "{}" just after the "}". L is 1 plus the line feeds
// before the position; C the bytes between the last line feed before it (or the
// start) and the position.
//
// Keys and the strings that are read (not skipped) are checked for valid UTF-8
// ("invalid unicode code point"); skipped values need only be well-formed JSON.
// Nesting is limited to 128 levels of "[" and "{" ("recursion limit exceeded").

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "records/json_value.h"
#include "records/timestamp.h"

namespace pellorin::records {

class JsonReader {
 public:
  static constexpr int kDepthLimit = 128;

  // What read_value() takes beyond the record readers' JSON. The calls from
  // the page are read strictly: an object that names a key twice fails with
  // "duplicate key `{key}`" (the record readers keep the last value), and a
  // surrogate escape without its other half fails with "lone leading
  // surrogate in hex escape" or "lone trailing surrogate in hex escape" (the
  // record readers keep the texts their files have always been read with).
  enum class Strictness { Records, Calls };

  explicit JsonReader(std::string_view text, Strictness strictness = Strictness::Records)
      : text_(text), strictness_(strictness) {}

  std::string_view text() const { return text_; }
  size_t position() const { return pos_; }

  // The failure `message` with the position suffix of the current position.
  Failure fail(std::string_view message) const;

  // Skips space, tab, line feed and carriage return; gives the next byte without
  // consuming it, or -1 at the end of the text.
  int peek();
  // Consumes the byte peek() gave.
  void advance() { ++pos_; }

  // The value at the position, of a kind its caller does not take: consumes it (a
  // scalar whole, a container only its opening bracket) and fails with
  // "invalid type: {what}, expected {expected}". At the end of the text:
  // "EOF while parsing a value"; at a byte that starts no value: "expected value".
  Failure invalid_type(std::string_view expected);

  // A string at the position (after peek() gave '"'): its text with escapes
  // decoded, held in `scratch` where escapes had to be decoded and otherwise a
  // view into the input.
  Result<std::string_view> read_string(std::string& scratch, bool check_utf8 = true);

  // Opening brackets, with the nesting budget; call after peek() gave the bracket.
  Result<void> enter_container();
  void leave_container() { --depth_; }

  // Walks an object after enter_container() consumed "{": gives the next key, or
  // nothing at "}" (which it consumes). Handles ":" and ",", "trailing comma",
  // "key must be a string" and the EOF texts.
  Result<std::optional<std::string_view>> next_key(bool& first, std::string& scratch);
  // Walks an array after enter_container() consumed "[": true when another
  // element follows, false at "]" (which it consumes).
  Result<bool> next_element(bool& first);
  // Where an array that holds all it may hold must end: "]" is consumed, a further
  // element fails with "trailing characters" ("trailing comma" for ",]").
  Result<void> end_full_array();

  // Reads one whole value; numbers keep their kinds as json::Value tells.
  Result<json::Value> read_value();
  // Reads one whole value and drops it.
  Result<void> skip_value();
  // Reads the literal null ("expected ident" when the letters differ).
  Result<void> read_null();

  // A reader of a whole text calls this after the value: only white space may
  // follow ("trailing characters").
  Result<void> finish();

  // One number at the position (after peek() gave '-' or a digit).
  Result<json::Value> read_number();

 private:
  Failure fail_here_eof(std::string_view what);
  Result<bool> next_in_container(bool& first, char close, std::string_view eof_text,
                                 std::string_view separator_text);
  Result<void> expect_literal(std::string_view rest);
  Result<void> skip_string();
  Result<json::Value> read_value_at_depth();

  std::string_view text_;
  Strictness strictness_;
  size_t pos_ = 0;
  int depth_ = 0;
};

// Field readers of the record text readers, one per field type, each with the
// failure texts of its type.
Result<std::string> read_json_text(JsonReader& r);
Result<std::optional<std::string>> read_json_optional_text(JsonReader& r);
Result<int32_t> read_json_i32(JsonReader& r);
Result<bool> read_json_bool(JsonReader& r);
Result<Timestamp> read_json_timestamp(JsonReader& r);
Result<std::optional<Timestamp>> read_json_optional_timestamp(JsonReader& r);

}  // namespace pellorin::records
