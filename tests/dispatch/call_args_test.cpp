#include "dispatch/call_args.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pellorin::dispatch {
namespace {

// Reads one argument of a kind and writes what came out as a short text: the
// value (absent as "absent") or "error: " and the failure text.
using Read = std::function<std::string(const CallArgs&, std::string_view)>;

template <class T>
std::string show(const Result<T>& r, std::function<std::string(const T&)> value_text) {
  return r.ok() ? value_text(r.value()) : "error: " + r.error();
}

std::string quote(const std::string& s) { return "\"" + s + "\""; }

const Read kText = [](const CallArgs& a, std::string_view k) {
  return show<std::string>(a.text(k), quote);
};
const Read kOptionalText = [](const CallArgs& a, std::string_view k) {
  return show<std::optional<std::string>>(a.optional_text(k), [](auto& v) { return v ? quote(*v) : "absent"; });
};
const Read kUserId = [](const CallArgs& a, std::string_view k) {
  return show<std::string>(a.user_id_or_guest(k), quote);
};
const Read kWindowHandle = [](const CallArgs& a, std::string_view k) {
  return show<uint64_t>(a.window_handle(k), [](auto v) { return std::to_string(v); });
};
const Read kOptionalWindowHandle = [](const CallArgs& a, std::string_view k) {
  return show<std::optional<uint64_t>>(a.optional_window_handle(k),
                                       [](auto& v) { return v ? std::to_string(*v) : "absent"; });
};
const Read kI32 = [](const CallArgs& a, std::string_view k) {
  return show<int32_t>(a.i32(k), [](auto v) { return std::to_string(v); });
};
const Read kOptionalI32 = [](const CallArgs& a, std::string_view k) {
  return show<std::optional<int32_t>>(a.optional_i32(k), [](auto& v) { return v ? std::to_string(*v) : "absent"; });
};
const Read kBoolean = [](const CallArgs& a, std::string_view k) {
  return show<bool>(a.boolean(k), [](auto v) { return v ? "true" : "false"; });
};
const Read kOrderList = [](const CallArgs& a, std::string_view k) {
  return show<OrderList>(a.order_list(k), [](const OrderList& list) {
    std::string s;
    for (auto& [id, order] : list) s += "(" + id + "," + std::to_string(order) + ")";
    return s.empty() ? std::string("empty") : s;
  });
};

json::Value object_with(std::string_view key, json::Value v) {
  json::Object o;
  o.emplace(std::string(key), std::move(v));
  return json::Value(std::move(o));
}

json::Value pair(const char* id, json::Value order) { return json::Array{json::Value(id), std::move(order)}; }

constexpr char kPrefix[] = "error: invalid args `k` for command `cmd`: ";

std::string wrong(const std::string& reader_text) { return kPrefix + reader_text; }

// The frame's texts for every argument kind. The expected-kind texts of a window
// handle ("u64") and of an order pair ("a tuple of size 2") are this program's
// own choice; the others are the readers' texts the records share.
TEST(CallArgs, KindsAndTheirTexts) {
  struct Row {
    const char* what;
    const Read* read;
    json::Value object;  // the call's arguments; the key read is always "k"
    std::string expected;
  };
  const std::string missing = "error: invalid args `k` for command `cmd`: command cmd missing required key k";
  json::Value empty = json::Object{};
  const uint64_t max_u64 = UINT64_MAX;
  std::vector<Row> rows = {
      {"text", &kText, object_with("k", "abc"), "\"abc\""},
      {"text with NUL", &kText, object_with("k", std::string("a\0b", 3)), quote(std::string("a\0b", 3))},
      {"text missing", &kText, empty, missing},
      {"text null", &kText, object_with("k", nullptr), wrong("invalid type: null, expected a string")},
      {"text given 5", &kText, object_with("k", 5), wrong("invalid type: integer `5`, expected a string")},
      {"text given true", &kText, object_with("k", true), wrong("invalid type: boolean `true`, expected a string")},
      {"text given object", &kText, object_with("k", json::Object{}), wrong("invalid type: map, expected a string")},
      {"text, key differently written", &kText, object_with("K", "abc"), missing},
      {"optional text absent", &kOptionalText, empty, "absent"},
      {"optional text null", &kOptionalText, object_with("k", nullptr), "absent"},
      {"optional text empty", &kOptionalText, object_with("k", ""), "\"\""},
      {"optional text given array", &kOptionalText, object_with("k", json::Array{}),
       wrong("invalid type: sequence, expected a string")},
      {"user id absent", &kUserId, empty, "\"guest\""},
      {"user id null", &kUserId, object_with("k", nullptr), "\"guest\""},
      {"user id empty gets no fallback", &kUserId, object_with("k", ""), "\"\""},
      {"user id under camelCase", &kUserId, object_with("userId", "u1"), "\"guest\""},
      {"user id given 1", &kUserId, object_with("k", 1), wrong("invalid type: integer `1`, expected a string")},
      {"window handle 0", &kWindowHandle, object_with("k", 0), "0"},
      {"window handle max", &kWindowHandle, object_with("k", max_u64), "18446744073709551615"},
      {"window handle -1", &kWindowHandle, object_with("k", -1), wrong("invalid value: integer `-1`, expected u64")},
      {"window handle float", &kWindowHandle, object_with("k", 1.5),
       wrong("invalid type: floating point `1.5`, expected u64")},
      {"window handle text", &kWindowHandle, object_with("k", "12"), wrong("invalid type: string \"12\", expected u64")},
      {"window handle missing", &kWindowHandle, empty, missing},
      {"window handle null", &kWindowHandle, object_with("k", nullptr), wrong("invalid type: null, expected u64")},
      {"optional window handle null", &kOptionalWindowHandle, object_with("k", nullptr), "absent"},
      {"optional window handle absent", &kOptionalWindowHandle, empty, "absent"},
      {"optional window handle 7", &kOptionalWindowHandle, object_with("k", 7), "7"},
      {"optional window handle -3", &kOptionalWindowHandle, object_with("k", -3),
       wrong("invalid value: integer `-3`, expected u64")},
      {"i32 -5", &kI32, object_with("k", -5), "-5"},
      {"i32 min", &kI32, object_with("k", int64_t{-2147483648LL}), "-2147483648"},
      {"i32 max", &kI32, object_with("k", int64_t{2147483647}), "2147483647"},
      {"i32 above", &kI32, object_with("k", int64_t{2147483648LL}),
       wrong("invalid value: integer `2147483648`, expected i32")},
      {"i32 below", &kI32, object_with("k", int64_t{-2147483649LL}),
       wrong("invalid value: integer `-2147483649`, expected i32")},
      {"i32 float", &kI32, object_with("k", 2.0), wrong("invalid type: floating point `2.0`, expected i32")},
      {"i32 missing", &kI32, empty, missing},
      {"optional i32 absent", &kOptionalI32, empty, "absent"},
      {"optional i32 null", &kOptionalI32, object_with("k", nullptr), "absent"},
      {"optional i32 10", &kOptionalI32, object_with("k", 10), "10"},
      {"optional i32 text", &kOptionalI32, object_with("k", "10"), wrong("invalid type: string \"10\", expected i32")},
      {"boolean true", &kBoolean, object_with("k", true), "true"},
      {"boolean text", &kBoolean, object_with("k", "true"), wrong("invalid type: string \"true\", expected a boolean")},
      {"boolean 1", &kBoolean, object_with("k", 1), wrong("invalid type: integer `1`, expected a boolean")},
      {"boolean null", &kBoolean, object_with("k", nullptr), wrong("invalid type: null, expected a boolean")},
      {"order list", &kOrderList, object_with("k", json::Array{pair("a", 1), pair("b", -2)}), "(a,1)(b,-2)"},
      {"order list empty", &kOrderList, object_with("k", json::Array{}), "empty"},
      {"order list not an array", &kOrderList, object_with("k", "x"),
       wrong("invalid type: string \"x\", expected a sequence")},
      {"order pair not an array", &kOrderList, object_with("k", json::Array{json::Value(5)}),
       wrong("invalid type: integer `5`, expected a tuple of size 2")},
      {"order pair too short", &kOrderList, object_with("k", json::Array{json::Array{json::Value("a")}}),
       wrong("invalid length 1, expected a tuple of size 2")},
      {"order pair too long", &kOrderList,
       object_with("k", json::Array{json::Array{json::Value("a"), json::Value(1), json::Value(2)}}),
       wrong("invalid length 3, expected fewer elements in array")},
      {"order pair id not text", &kOrderList, object_with("k", json::Array{json::Array{json::Value(1), json::Value(1)}}),
       wrong("invalid type: integer `1`, expected a string")},
      {"order pair order out of range", &kOrderList,
       object_with("k", json::Array{pair("a", int64_t{4294967296LL})}),
       wrong("invalid value: integer `4294967296`, expected i32")},
      {"order list missing", &kOrderList, empty, missing},
      // Arguments that are no object hold no keys.
      {"arguments not an object", &kText, json::Array{json::Value("k")}, missing},
  };
  for (const auto& row : rows) {
    CallArgs args("cmd", row.object);
    EXPECT_EQ((*row.read)(args, "k"), row.expected) << row.what;
  }
}

TEST(CallArgs, BytesPayloadFailsEveryKeyedRead) {
  CallArgs args = CallArgs::bytes_payload("create_phrase");
  const std::string expected =
      "error: command create_phrase expected a value for key text but the IPC call used a bytes payload";
  for (const Read* read : {&kText, &kOptionalText, &kUserId, &kWindowHandle, &kOptionalWindowHandle, &kI32,
                           &kOptionalI32, &kBoolean, &kOrderList}) {
    EXPECT_EQ((*read)(args, "text"), expected);
  }
}

// A record argument wraps its reader's text; the first failing argument ends the
// reading, so a caller that uses PELLORIN_TRY never reaches the next one.
Result<int> point_from_value(const json::Value& v) {
  if (!v.is_object()) return fail("invalid type: " + json::describe(v) + ", expected struct Point");
  return 1;
}

TEST(CallArgs, RecordArgumentWrapsItsReaderText) {
  CallArgs args("import_data", object_with("data", json::Array{}));
  auto r = args.record<int>("data", &point_from_value);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid args `data` for command `import_data`: invalid type: sequence, expected struct Point");
  auto missing = args.record<int>("phrase", &point_from_value);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `phrase` for command `import_data`: command import_data missing required key phrase");
  EXPECT_TRUE(CallArgs("x", object_with("data", json::Object{})).record<int>("data", &point_from_value).ok());
}

}  // namespace
}  // namespace pellorin::dispatch
