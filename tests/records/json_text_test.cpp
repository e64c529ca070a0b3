// The JSON engine: the text reader's syntax texts and positions, the argument
// parse into values, descriptions, escaping and the shortest float form.

#include <gtest/gtest.h>

#include <string>

#include "records/json_reader.h"
#include "records/json_value.h"
#include "records/number_text.h"
#include "records/utf8.h"

namespace pellorin::records {
namespace {

std::string parse_error(std::string_view text) {
  auto r = json::parse(text);
  return r.ok() ? "ok: " + json::to_compact(*r) : r.error();
}

// Every syntax text, with the position just after the last byte consumed (the
// failing byte included).
TEST(JsonText, SyntaxFailuresAndPositions) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru e", "expected ident at line 1 column 4"},
      {"@", "expected value at line 1 column 1"},
      {"\"a\\qb\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xC3(\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {std::string("\"a\0b\"", 5), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\\uD83Dx\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD83D\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uDC00\"", "invalid unicode code point at line 1 column 7"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[1]\n x", "trailing characters at line 2 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonText, NestingLimitOf128) {
  std::string ok_text = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(json::parse(ok_text).ok());
  std::string deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 129");
  // Far deeper input fails the same way instead of exhausting the stack.
  std::string very_deep(1000000, '{');
  EXPECT_EQ(parse_error(very_deep), "key must be a string at line 1 column 2");
  std::string very_deep_arrays(1000000, '[');
  EXPECT_EQ(parse_error(very_deep_arrays), "recursion limit exceeded at line 1 column 129");
}

TEST(JsonText, NumbersKeepTheirKinds) {
  struct Case {
    std::string text;
    json::Kind kind;
    std::string compact;
  } cases[] = {
      {"0", json::Kind::UInt, "0"},
      {"-1", json::Kind::Int, "-1"},
      {"-9223372036854775808", json::Kind::Int, "-9223372036854775808"},
      {"-9223372036854775809", json::Kind::Float, "-9.223372036854776e18"},
      {"18446744073709551615", json::Kind::UInt, "18446744073709551615"},
      {"18446744073709551616", json::Kind::Float, "1.8446744073709552e19"},
      {"-0", json::Kind::Float, "-0.0"},
      {"1e2", json::Kind::Float, "100.0"},
      {"3.0", json::Kind::Float, "3.0"},
      {"1e-400", json::Kind::Float, "0.0"},
      {"-2.5E-3", json::Kind::Float, "-0.0025"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
    EXPECT_EQ(v->kind(), c.kind) << c.text;
    EXPECT_EQ(json::to_compact(*v), c.compact) << c.text;
  }
}

TEST(JsonText, ObjectsHoldEachKeyOnceInByteOrder) {
  auto v = json::parse(R"({"b":1,"a":2,"\u00e9":3,"B":4,"a":5})");
  ASSERT_TRUE(v.ok());
  // A repeated key keeps its last value; members are in byte order.
  EXPECT_EQ(json::to_compact(*v), "{\"B\":4,\"a\":5,\"b\":1,\"\xC3\xA9\":3}");
}

TEST(JsonText, StringEscapesDecode) {
  auto v = json::parse(R"(["\"\\\/\b\f\n\r\t", "\u0041\u00e9\u4e2d", "\ud83d\ude00", "\u0000"])");
  ASSERT_TRUE(v.ok()) << v.error();
  const auto& a = v->as_array();
  EXPECT_EQ(a[0].as_string(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(a[1].as_string(), "A\xC3\xA9\xE4\xB8\xAD");
  EXPECT_EQ(a[2].as_string(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(a[3].as_string(), std::string(1, '\0'));
}

TEST(JsonText, WriterEscaping) {
  std::string out;
  json::write_string("q\"b\\n\nt\t\x1f/\xE4\xB8\xAD\x7f\b\f\r", out);
  EXPECT_EQ(out, "\"q\\\"b\\\\n\\nt\\t\\u001f/\xE4\xB8\xAD\x7f\\b\\f\\r\"");
}

// Each escaped byte at every place of a longer text, so that it falls in every
// lane of the eight-byte scan and in the tail after it.
TEST(JsonText, WriterEscapingAtEveryPlace) {
  struct Case {
    char byte;
    std::string_view escaped;
  } cases[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x01', "\\u0001"}, {'\x1f', "\\u001f"},
               {'\0', "\\u0000"}};
  for (const Case& c : cases) {
    for (size_t length = 1; length <= 19; ++length) {
      for (size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = c.byte;
        text[length - 1 - at] = at % 2 ? '\x7f' : '\xC3';  // bytes that stay as they are
        text[at] = c.byte;
        std::string expected = "\"";
        for (char b : text) expected += b == c.byte ? std::string(c.escaped) : std::string(1, b);
        expected += '"';
        std::string out;
        json::write_string(text, out);
        EXPECT_EQ(out, expected) << "length " << length << " at " << at;
      }
    }
  }
}

// A sequence at every place of a longer ASCII text, inside and after the
// eight-byte scan.
TEST(JsonText, Utf8CheckAtEveryPlace) {
  struct Case {
    std::string_view sequence;
    bool valid;
  } cases[] = {{"\xC3\xA9", true}, {"\xE4\xB8\xAD", true}, {"\xF0\x9F\x98\x80", true}, {"\x80", false},
               {"\xC0\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xE4\xB8", false}};
  for (const Case& c : cases) {
    for (size_t before = 0; before <= 17; ++before) {
      for (size_t after : {size_t{0}, size_t{1}, size_t{9}}) {
        std::string text = std::string(before, 'a') + std::string(c.sequence) + std::string(after, 'b');
        EXPECT_EQ(is_valid_utf8(text), c.valid) << before << " before, " << after << " after";
      }
    }
  }
}

TEST(JsonText, Descriptions) {
  struct Case {
    json::Value v;
    std::string what;
  } cases[] = {
      {json::Value(), "null"},
      {json::Value(true), "boolean `true`"},
      {json::Value(false), "boolean `false`"},
      {json::Value(int64_t{-5}), "integer `-5`"},
      {json::Value(uint64_t{7}), "integer `7`"},
      {json::Value(1.0), "floating point `1.0`"},
      {json::Value("a\"b\n"), "string \"a\\\"b\\n\""},
      {json::Value(json::Array{}), "sequence"},
      {json::Value(json::Object{}), "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::describe(c.v), c.what);
}

// The shortest form of floats: plain decimal from 1e-5 up to 1e16, else
// mantissa and exponent.
TEST(JsonText, ShortestFloatForm) {
  struct Case {
    double x;
    std::string text;
  } cases[] = {
      {3.0, "3.0"},          {100.0, "100.0"},        {-0.0, "-0.0"},
      {0.0, "0.0"},          {1.5, "1.5"},            {0.1, "0.1"},
      {0.00001, "0.00001"},  {0.000001, "1e-6"},      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},                   {1e16, "1e16"},
      {123456789.125, "123456789.125"},               {-2.5e300, "-2.5e300"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) {
    std::string s;
    append_float_text(c.x, s);
    EXPECT_EQ(s, c.text);
  }
}

TEST(JsonText, SkippedValuesNeedOnlyBeWellFormed) {
  // Skipped strings are not checked for UTF-8; read ones are.
  JsonReader skip("[\"\xFF\", 1]");
  EXPECT_TRUE(skip.skip_value().ok());
  EXPECT_TRUE(skip.finish().ok());
  JsonReader bad("[\"a\", {\"b\": [1,]}]");
  auto r = bad.skip_value();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "trailing comma at line 1 column 16");
}

}  // namespace
}  // namespace pellorin::records
