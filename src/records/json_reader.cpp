#include "records/json_reader.h"

#include <charconv>
#include <cstring>

#include "records/number_text.h"
#include "records/utf8.h"
#include "records/value_reader.h"

namespace pellorin::records {
namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a float literal that from_chars finds out of range is too large (as
// opposed to too small, which reads as zero): the decimal order of its first
// non-zero digit plus its exponent.
bool literal_overflows(std::string_view lit) {
  size_t i = lit[0] == '-' ? 1 : 0;
  long order = 0;
  bool seen_point = false, seen_nonzero = false;
  for (; i < lit.size() && lit[i] != 'e' && lit[i] != 'E'; ++i) {
    if (lit[i] == '.') {
      seen_point = true;
      continue;
    }
    if (!seen_nonzero && lit[i] != '0') seen_nonzero = true;
    if (seen_nonzero && !seen_point) ++order;
    if (!seen_nonzero && seen_point) --order;
  }
  if (!seen_nonzero) return false;
  long exp = 0;
  bool neg = false;
  if (i < lit.size()) {
    ++i;
    if (lit[i] == '+' || lit[i] == '-') neg = lit[i++] == '-';
    for (; i < lit.size(); ++i) exp = std::min<long>(exp * 10 + (lit[i] - '0'), 1000000);
  }
  return order + (neg ? -exp : exp) > 0;
}

}  // namespace

Failure JsonReader::fail(std::string_view message) const {
  size_t line = 1, line_start = 0;
  for (size_t i = 0; i < pos_ && i < text_.size(); ++i)
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  std::string s(message);
  s += " at line ";
  append_uint(line, s);
  s += " column ";
  append_uint(pos_ - line_start, s);
  return Failure{std::move(s)};
}

int JsonReader::peek() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

Failure JsonReader::fail_here_eof(std::string_view what) {
  pos_ = text_.size();
  return fail(what);
}

Result<void> JsonReader::expect_literal(std::string_view word) {
  for (char want : word) {
    if (pos_ >= text_.size()) return fail_here_eof("EOF while parsing a value");
    if (text_[pos_++] != want) return fail("expected ident");
  }
  return ok();
}

Result<void> JsonReader::read_null() { return expect_literal("null"); }

Failure JsonReader::invalid_type(std::string_view expected) {
  const int c = peek();
  std::string what;
  switch (c) {
    case -1:
      return fail("EOF while parsing a value");
    case '"': {
      std::string scratch;
      auto s = read_string(scratch, true);
      if (!s.ok()) return s.failure();
      what = json::describe(json::Value(*s));
      break;
    }
    case '[':
      ++pos_;
      what = "sequence";
      break;
    case '{':
      ++pos_;
      what = "map";
      break;
    case 't':
    case 'f':
    case 'n': {
      auto v = read_value();  // a literal: no nesting involved
      if (!v.ok()) return v.failure();
      what = json::describe(*v);
      break;
    }
    default:
      if (c == '-' || is_digit(c)) {
        auto v = read_number();
        if (!v.ok()) return v.failure();
        what = json::describe(*v);
        break;
      }
      ++pos_;
      return fail("expected value");
  }
  return fail("invalid type: " + what + ", expected " + std::string(expected));
}

Result<std::string_view> JsonReader::read_string(std::string& scratch, bool check_utf8) {
  ++pos_;  // the opening quote
  const size_t n = text_.size();
  const char* s = text_.data();
  size_t run = pos_;      // start of the bytes not yet copied
  bool escaped = false;   // scratch holds the text so far
  while (true) {
    // Plain bytes need no work but the UTF-8 check.
    while (pos_ < n) {
      const unsigned char c = static_cast<unsigned char>(s[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || (c >= 0x80 && check_utf8)) break;
      ++pos_;
    }
    if (pos_ >= n) return fail_here_eof("EOF while parsing a string");
    const unsigned char c = static_cast<unsigned char>(s[pos_]);
    if (c == '"') {
      std::string_view tail(s + run, pos_ - run);
      ++pos_;
      if (!escaped) return tail;
      scratch.append(tail);
      return std::string_view(scratch);
    }
    if (c < 0x20) {
      ++pos_;
      return fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c >= 0x80) {
      switch (check_utf8_sequence(text_, pos_)) {
        case Utf8Check::Valid: continue;
        case Utf8Check::Invalid: return fail("invalid unicode code point");
        case Utf8Check::Truncated: return fail_here_eof("EOF while parsing a string");
      }
    }
    // A backslash escape.
    if (!escaped) {
      scratch.clear();
      escaped = true;
    }
    scratch.append(s + run, pos_ - run);
    ++pos_;
    if (pos_ >= n) return fail_here_eof("EOF while parsing a string");
    const char e = s[pos_++];
    switch (e) {
      case '"': scratch += '"'; break;
      case '\\': scratch += '\\'; break;
      case '/': scratch += '/'; break;
      case 'b': scratch += '\b'; break;
      case 'f': scratch += '\f'; break;
      case 'n': scratch += '\n'; break;
      case 'r': scratch += '\r'; break;
      case 't': scratch += '\t'; break;
      case 'u': {
        auto hex4 = [&]() -> Result<uint32_t> {
          uint32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            if (pos_ >= n) return fail_here_eof("EOF while parsing a string");
            const int h = hex_value(static_cast<unsigned char>(s[pos_++]));
            if (h < 0) return fail("invalid escape");
            v = v * 16 + static_cast<uint32_t>(h);
          }
          return v;
        };
        PELLORIN_TRY(uint32_t cp, hex4());
        const bool calls = strictness_ == Strictness::Calls;
        if (cp >= 0xDC00 && cp <= 0xDFFF)
          return fail(calls ? "lone trailing surrogate in hex escape" : "invalid unicode code point");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A leading surrogate must be followed by the escape of a trailing one.
          for (char want : {'\\', 'u'}) {
            if (pos_ >= n) return fail_here_eof("EOF while parsing a string");
            if (s[pos_++] != want)
              return fail(calls ? "lone leading surrogate in hex escape" : "unexpected end of hex escape");
          }
          PELLORIN_TRY(uint32_t low, hex4());
          if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(cp, scratch);
        break;
      }
      default:
        return fail("invalid escape");
    }
    run = pos_;
  }
}

Result<void> JsonReader::enter_container() {
  ++pos_;
  if (++depth_ > kDepthLimit) return fail("recursion limit exceeded");
  return ok();
}

// Between the members of an object or the elements of an array: the closing
// bracket ends the container (false); otherwise a "," must stand before every
// member but the first, and the byte after it must open one (true).
Result<bool> JsonReader::next_in_container(bool& first, char close, std::string_view eof_text,
                                           std::string_view separator_text) {
  int c = peek();
  if (c == -1) return fail(eof_text);
  if (c == close) {
    ++pos_;
    leave_container();
    return false;
  }
  if (!first) {
    ++pos_;
    if (c != ',') return fail(separator_text);
    c = peek();
    if (c == -1) return fail(eof_text);
    if (c == close) {
      ++pos_;
      return fail("trailing comma");
    }
  }
  first = false;
  return true;
}

Result<std::optional<std::string_view>> JsonReader::next_key(bool& first, std::string& scratch) {
  PELLORIN_TRY(bool more, next_in_container(first, '}', "EOF while parsing an object", "expected `,` or `}`"));
  if (!more) return std::optional<std::string_view>{};
  if (peek() != '"') {
    ++pos_;
    return fail("key must be a string");
  }
  PELLORIN_TRY(std::string_view key, read_string(scratch, true));
  const int c = peek();
  if (c == -1) return fail("EOF while parsing an object");
  ++pos_;
  if (c != ':') return fail("expected `:`");
  return std::optional<std::string_view>{key};
}

Result<bool> JsonReader::next_element(bool& first) {
  return next_in_container(first, ']', "EOF while parsing a list", "expected `,` or `]`");
}

Result<void> JsonReader::end_full_array() {
  int c = peek();
  if (c == -1) return fail("EOF while parsing a list");
  ++pos_;
  if (c == ']') {
    leave_container();
    return ok();
  }
  if (c != ',') return fail("expected `,` or `]`");
  c = peek();
  if (c == -1) return fail("EOF while parsing a list");
  ++pos_;
  return fail(c == ']' ? "trailing comma" : "trailing characters");
}

Result<json::Value> JsonReader::read_number() {
  const size_t start = pos_;
  const size_t n = text_.size();
  const char* s = text_.data();
  const bool negative = s[pos_] == '-';
  if (negative) ++pos_;
  auto need_digit = [&]() -> Result<void> {
    if (pos_ >= n) return fail_here_eof("EOF while parsing a value");
    if (!is_digit(s[pos_])) {
      ++pos_;
      return fail("invalid number");
    }
    return ok();
  };
  PELLORIN_TRY_VOID(need_digit());
  if (s[pos_] == '0') {
    ++pos_;
    if (pos_ < n && is_digit(s[pos_])) {
      ++pos_;
      return fail("invalid number");
    }
  } else {
    while (pos_ < n && is_digit(s[pos_])) ++pos_;
  }
  bool is_float = false;
  if (pos_ < n && s[pos_] == '.') {
    ++pos_;
    PELLORIN_TRY_VOID(need_digit());
    while (pos_ < n && is_digit(s[pos_])) ++pos_;
    is_float = true;
  }
  if (pos_ < n && (s[pos_] == 'e' || s[pos_] == 'E')) {
    ++pos_;
    if (pos_ < n && (s[pos_] == '+' || s[pos_] == '-')) ++pos_;
    PELLORIN_TRY_VOID(need_digit());
    while (pos_ < n && is_digit(s[pos_])) ++pos_;
    is_float = true;
  }
  const std::string_view lit(s + start, pos_ - start);
  if (!is_float) {
    // Integers keep their kind while they fit 64 bits; -0 and larger ones are
    // floating point.
    if (negative) {
      int64_t v = 0;
      auto r = std::from_chars(lit.data(), lit.data() + lit.size(), v);
      if (r.ec == std::errc() && v != 0) return json::Value(v);
      if (r.ec == std::errc()) return json::Value(-0.0);
    } else {
      uint64_t v = 0;
      auto r = std::from_chars(lit.data(), lit.data() + lit.size(), v);
      if (r.ec == std::errc()) return json::Value(v);
    }
  }
  double d = 0;
  auto r = std::from_chars(lit.data(), lit.data() + lit.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    if (literal_overflows(lit)) return fail("number out of range");
    d = negative ? -0.0 : 0.0;
  }
  return json::Value(d);
}

Result<json::Value> JsonReader::read_value() { return read_value_at_depth(); }

Result<json::Value> JsonReader::read_value_at_depth() {
  const int c = peek();
  switch (c) {
    case -1:
      return fail("EOF while parsing a value");
    case '"': {
      std::string scratch;
      PELLORIN_TRY(std::string_view s, read_string(scratch, true));
      return json::Value(std::string(s));
    }
    case '[': {
      PELLORIN_TRY_VOID(enter_container());
      json::Array items;
      bool first = true;
      while (true) {
        PELLORIN_TRY(bool more, next_element(first));
        if (!more) break;
        PELLORIN_TRY(json::Value item, read_value_at_depth());
        items.push_back(std::move(item));
      }
      return json::Value(std::move(items));
    }
    case '{': {
      PELLORIN_TRY_VOID(enter_container());
      json::Object members;
      bool first = true;
      std::string scratch;
      while (true) {
        PELLORIN_TRY(auto key, next_key(first, scratch));
        if (!key) break;
        std::string name(*key);
        if (strictness_ == Strictness::Calls && members.find(name) != members.end())
          return fail("duplicate key `" + name + "`");
        PELLORIN_TRY(json::Value item, read_value_at_depth());
        // A repeated key keeps its last value.
        members.insert_or_assign(std::move(name), std::move(item));
      }
      return json::Value(std::move(members));
    }
    case 't':
      PELLORIN_TRY_VOID(expect_literal("true"));
      return json::Value(true);
    case 'f':
      PELLORIN_TRY_VOID(expect_literal("false"));
      return json::Value(false);
    case 'n':
      PELLORIN_TRY_VOID(expect_literal("null"));
      return json::Value();
    default:
      if (c == '-' || is_digit(c)) return read_number();
      ++pos_;
      return fail("expected value");
  }
}

Result<void> JsonReader::skip_string() {
  std::string scratch;
  auto s = read_string(scratch, false);
  if (!s.ok()) return s.failure();
  return ok();
}

Result<void> JsonReader::skip_value() {
  // Skipping keeps no values: containers are walked, scalars checked.
  const int c = peek();
  switch (c) {
    case -1:
      return fail("EOF while parsing a value");
    case '"':
      return skip_string();
    case '[': {
      PELLORIN_TRY_VOID(enter_container());
      bool first = true;
      while (true) {
        PELLORIN_TRY(bool more, next_element(first));
        if (!more) return ok();
        PELLORIN_TRY_VOID(skip_value());
      }
    }
    case '{': {
      PELLORIN_TRY_VOID(enter_container());
      bool first = true;
      std::string scratch;
      while (true) {
        PELLORIN_TRY(auto key, next_key(first, scratch));
        if (!key) return ok();
        PELLORIN_TRY_VOID(skip_value());
      }
    }
    case 't':
      return expect_literal("true");
    case 'f':
      return expect_literal("false");
    case 'n':
      return expect_literal("null");
    default:
      if (c == '-' || is_digit(c)) {
        auto v = read_number();
        if (!v.ok()) return v.failure();
        return ok();
      }
      ++pos_;
      return fail("expected value");
  }
}

Result<void> JsonReader::finish() {
  if (peek() == -1) return ok();
  ++pos_;
  return fail("trailing characters");
}

Result<std::string> read_json_text(JsonReader& r) {
  if (r.peek() != '"') return r.invalid_type(kExpectString);
  std::string scratch;
  PELLORIN_TRY(std::string_view s, r.read_string(scratch, true));
  return std::string(s);
}

Result<std::optional<std::string>> read_json_optional_text(JsonReader& r) {
  if (r.peek() == 'n') {
    PELLORIN_TRY_VOID(r.read_null());
    return std::optional<std::string>{};
  }
  PELLORIN_TRY(std::string s, read_json_text(r));
  return std::optional<std::string>{std::move(s)};
}

Result<int32_t> read_json_i32(JsonReader& r) {
  const int c = r.peek();
  if (c != '-' && !is_digit(c)) return r.invalid_type(kExpectI32);
  PELLORIN_TRY(json::Value v, r.read_number());
  auto n = i32_from_value(v);
  if (!n.ok()) return r.fail(n.error());
  return n;
}

Result<bool> read_json_bool(JsonReader& r) {
  const int c = r.peek();
  if (c == 't' || c == 'f') {
    PELLORIN_TRY(json::Value v, r.read_value());
    return v.as_bool();
  }
  return r.invalid_type(kExpectBoolean);
}

Result<Timestamp> read_json_timestamp(JsonReader& r) {
  if (r.peek() != '"') return r.invalid_type(kExpectTimestamp);
  std::string scratch;
  PELLORIN_TRY(std::string_view s, r.read_string(scratch, true));
  auto t = parse_rfc3339(s);
  if (!t.ok()) return r.fail(t.error());
  return t;
}

Result<std::optional<Timestamp>> read_json_optional_timestamp(JsonReader& r) {
  if (r.peek() == 'n') {
    PELLORIN_TRY_VOID(r.read_null());
    return std::optional<Timestamp>{};
  }
  PELLORIN_TRY(Timestamp t, read_json_timestamp(r));
  return std::optional<Timestamp>{t};
}

}  // namespace pellorin::records
