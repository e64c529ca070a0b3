#include "records/json_value.h"

#include <cstdint>
#include <cstring>

#include "records/json_reader.h"
#include "records/number_text.h"

namespace pellorin::json {
namespace {

// Whether any of the eight bytes at p is a control character, '"' or '\\'.
bool needs_escape_in(const char* p) {
  constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  const uint64_t below_space = (w - ones * 0x20) & ~w & highs;
  const uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
  const uint64_t has_quote = (quote - ones) & ~quote & highs;
  const uint64_t has_backslash = (backslash - ones) & ~backslash & highs;
  return (below_space | has_quote | has_backslash) != 0;
}

// Whether any byte of the text needs an escape.
bool needs_escape(std::string_view text) {
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8)
    if (needs_escape_in(text.data() + i)) return true;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\') return true;
  }
  return false;
}

}  // namespace

namespace {

Result<Value> parse_whole(std::string_view text, records::JsonReader::Strictness strictness) {
  records::JsonReader r(text, strictness);
  PELLORIN_TRY(Value v, r.read_value());
  PELLORIN_TRY_VOID(r.finish());
  return v;
}

}  // namespace

Result<Value> parse(std::string_view text) { return parse_whole(text, records::JsonReader::Strictness::Records); }

Result<Value> parse_call(std::string_view text) { return parse_whole(text, records::JsonReader::Strictness::Calls); }

void write_string(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (!needs_escape(text)) {
    out += '"';
    out.append(text);
    out += '"';
    return;
  }
  out += '"';
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Eight bytes at a time while none of them needs an escape.
    while (i + 8 <= text.size() && !needs_escape_in(text.data() + i)) i += 8;
    if (i >= text.size()) break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void write_compact(const Value& value, std::string& out) {
  switch (value.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += value.as_bool() ? "true" : "false"; break;
    case Kind::Int: records::append_int(value.as_int(), out); break;
    case Kind::UInt: records::append_uint(value.as_uint(), out); break;
    case Kind::Float: {
      // JSON has no NaN or infinity; they are written as null.
      const double d = value.as_float();
      if (d - d != 0) out += "null";
      else records::append_float_text(d, out);
      break;
    }
    case Kind::String: write_string(value.as_string(), out); break;
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& item : value.as_array()) {
        if (!first) out += ',';
        first = false;
        write_compact(item, out);
      }
      out += ']';
      break;
    }
    case Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.as_object()) {
        if (!first) out += ',';
        first = false;
        write_string(key, out);
        out += ':';
        write_compact(item, out);
      }
      out += '}';
      break;
    }
  }
}

std::string to_compact(const Value& value) {
  std::string s;
  write_compact(value, s);
  return s;
}

// A found string is shown quoted with the writer's own escaping, so a
// description is itself a safe one-line text.
std::string describe(const Value& value) {
  std::string s;
  switch (value.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Int:
      s = "integer `";
      records::append_int(value.as_int(), s);
      s += '`';
      return s;
    case Kind::UInt:
      s = "integer `";
      records::append_uint(value.as_uint(), s);
      s += '`';
      return s;
    case Kind::Float:
      s = "floating point `";
      records::append_float_text(value.as_float(), s);
      s += '`';
      return s;
    case Kind::String:
      s = "string ";
      write_string(value.as_string(), s);
      return s;
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return s;
}

}  // namespace pellorin::json
