#pragma once
// A parsed JSON value, as command arguments and event payloads carry it.
//
// Numbers keep their kind: a negative integer is Int (int64), a non-negative
// integer is UInt (uint64), everything else (a fraction, an exponent, -0, an
// integer beyond 64 bits) is Float. An object holds each key once, its members
// in the byte order of their keys (std::map over std::string compares bytes as
// unsigned char), which is the order in which record value readers take them.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"

namespace pellorin::json {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int v) : Value(static_cast<int64_t>(v)) {}
  Value(int64_t v) {
    if (v < 0) v_ = v; else v_ = static_cast<uint64_t>(v);
  }
  Value(uint64_t v) : v_(v) {}
  Value(double v) : v_(v) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::make_shared<Array>(std::move(a))) {}
  Value(Object o) : v_(std::make_shared<Object>(std::move(o))) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_int() const { return kind() == Kind::Int; }
  bool is_uint() const { return kind() == Kind::UInt; }
  bool is_integer() const { return is_int() || is_uint(); }
  bool is_float() const { return kind() == Kind::Float; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  bool as_bool() const { return std::get<bool>(v_); }
  int64_t as_int() const { return std::get<int64_t>(v_); }
  uint64_t as_uint() const { return std::get<uint64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return *std::get<std::shared_ptr<Array>>(v_); }
  const Object& as_object() const { return *std::get<std::shared_ptr<Object>>(v_); }
  Array& as_array() { return mutable_ptr<Array>(); }
  Object& as_object() { return mutable_ptr<Object>(); }

  // Member lookup on an object; nullptr when absent or when this is no object.
  const Value* find(std::string_view key) const {
    if (!is_object()) return nullptr;
    const auto& o = as_object();
    auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
  }

 private:
  template <class T>
  T& mutable_ptr() {
    auto& p = std::get<std::shared_ptr<T>>(v_);
    if (p.use_count() > 1) p = std::make_shared<T>(*p);  // copy on write
    return *p;
  }

  std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string,
               std::shared_ptr<Array>, std::shared_ptr<Object>>
      v_;
};

// Parses the argument text of a call (or any JSON text) into a Value. Failures are
// the text reader's own texts with their " at line L column C" suffix; the same
// nesting limit of 128 applies, and every string and key must be valid UTF-8. A
// key that comes twice in one object keeps its last value.
Result<Value> parse(std::string_view text);
// The same for a call from the page: a key twice in one object and a lone
// surrogate escape fail, each with a text that says so.
Result<Value> parse_call(std::string_view text);

// Appends the compact form of a value: no white space, non-ASCII written raw,
// strings escaped as every writer of this program escapes them.
void write_compact(const Value& value, std::string& out);
std::string to_compact(const Value& value);

// Appends a JSON string literal (quotes included) with the program's escaping.
void write_string(std::string_view text, std::string& out);

// The readers' description of a value found where another was expected:
// "null", "boolean `true`", "integer `5`", "floating point `1.0`",
// "string \"abc\"", "sequence", "map".
std::string describe(const Value& value);

}  // namespace pellorin::json
