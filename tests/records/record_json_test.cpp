// Phrase, Category, PhraseGroup, ExportData, User, RecentGif and the window
// records: their written forms, both readers and their failure texts.

#include <gtest/gtest.h>

#include <string>

#include "records/category.h"
#include "records/export_data.h"
#include "records/phrase.h"
#include "records/user.h"
#include "records/value_reader.h"
#include "records/window.h"

namespace pellorin::records {
namespace {

Timestamp ts(const char* text) { return *parse_rfc3339(text); }

Phrase sample_phrase() {
  Phrase p;
  p.id = "p1";
  p.user_id = "guest";
  p.text = "Hello \"there\"\n\xE4\xBD\xA0\xE5\xA5\xBD";
  p.group_id = "g1";
  p.sort_order = -3;
  p.is_deleted = 7;
  p.is_dirty = -1;
  p.created_at = ts("2024-05-01T08:15:30.123456700Z");
  p.updated_at = ts("2024-05-01T08:15:30Z");
  return p;
}

Category sample_category() {
  Category c;
  c.id = "c1";
  c.user_id = "guest";
  c.name = "Work";
  c.created_at = ts("2024-05-01T08:15:30.120Z");
  c.updated_at = c.created_at;
  return c;
}

PhraseGroup sample_group() {
  PhraseGroup g;
  g.id = "g1";
  g.user_id = "guest";
  g.name = "Greetings";
  g.color = "";
  g.category_id = "c1";
  g.deleted_at = ts("2024-05-02T00:00:00.000005Z");
  g.created_at = ts("2024-05-01T08:15:30Z");
  g.updated_at = g.created_at;
  return g;
}

template <class T, class F>
std::string write(const T& v, F f) {
  std::string s;
  f(v, s);
  return s;
}

// A record read from text as the only element of a one-element list, as a file
// holds it, through the record's list reader.
template <class R>
Result<R> element_text(std::string_view text, Result<std::vector<R>> (*list_reader)(JsonReader&)) {
  std::string whole = "[" + std::string(text) + "]";
  JsonReader r(whole);
  auto list = list_reader(r);
  if (!list.ok()) return list.failure();
  return list->at(0);
}

Result<Phrase> phrase_text(std::string_view text) { return element_text(text, phrases_from_json); }
Result<Category> category_text(std::string_view text) { return element_text(text, categories_from_json); }

TEST(CategoryJson, ElementReaderWalksAnArray) {
  JsonReader r(R"([["c","u","n",null,0,0,null,1,"2024-05-01T08:15:30Z","2024-05-01T08:15:30Z"]])");
  ASSERT_EQ(r.peek(), '[');
  ASSERT_TRUE(r.enter_container().ok());
  bool first = true;
  auto one = category_from_json(r, first);
  ASSERT_TRUE(one.ok() && one->has_value());
  EXPECT_EQ((*one)->id, "c");
  auto end = category_from_json(r, first);
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());
  EXPECT_TRUE(r.finish().ok());
}

TEST(PhraseJson, CompactFormHoldsAllThirteenKeys) {
  EXPECT_EQ(write(sample_phrase(), phrase_to_json),
            "{\"id\":\"p1\",\"user_id\":\"guest\",\"text\":\"Hello \\\"there\\\"\\n\xE4\xBD\xA0\xE5\xA5\xBD\","
            "\"title\":null,\"title_color\":null,\"group_id\":\"g1\",\"hotkey\":null,\"sort_order\":-3,"
            "\"is_deleted\":7,\"deleted_at\":null,\"is_dirty\":-1,"
            "\"created_at\":\"2024-05-01T08:15:30.123456700Z\",\"updated_at\":\"2024-05-01T08:15:30Z\"}");
  EXPECT_EQ(write(std::vector<Phrase>{}, phrases_to_json), "[]");
}

TEST(PhraseJson, RoundTripsThroughBothReaders) {
  Phrase p = sample_phrase();
  Phrase full = p;
  full.title = "";
  full.title_color = "#fff";
  full.hotkey = "";
  full.deleted_at = ts("2030-01-01T00:00:00.000000001Z");
  for (const Phrase& original : {p, full}) {
    std::string compact = write(original, phrase_to_json);
    std::string pretty;
    phrase_to_json_pretty(original, pretty, 2);
    for (const std::string& text : {compact, pretty}) {
      auto from_text = phrase_text(text);
      ASSERT_TRUE(from_text.ok()) << from_text.error();
      EXPECT_EQ(*from_text, original);
      auto value = json::parse(text);
      ASSERT_TRUE(value.ok());
      auto from_value = phrase_from_value(*value);
      ASSERT_TRUE(from_value.ok()) << from_value.error();
      EXPECT_EQ(*from_value, original);
    }
  }
}

// The same input through both readers: the text reader's failure (with the
// position inside "[...]") and the value reader's.
TEST(PhraseJson, ReaderFailures) {
  const std::string base =
      R"("user_id":"u","text":"t","group_id":"g","sort_order":1,"is_deleted":0,"is_dirty":1,)"
      R"("created_at":"2024-05-01T08:15:30Z","updated_at":"2024-05-01T08:15:30Z")";
  struct Case {
    std::string element;
    std::string text_error;   // without the position suffix
    std::string value_error;  // empty: same as the text reader's
  } cases[] = {
      {"{}", "missing field `id`", ""},
      {"null", "invalid type: null, expected struct Phrase", ""},
      {"\"x\"", "invalid type: string \"x\", expected struct Phrase", ""},
      {R"({"id":"a",)" + base + "}", "", ""},
      {R"({"id":"a","user_id":"u","text":"t","group_id":"g","sort_order":1,"is_deleted":0,"is_dirty":1})",
       "missing field `created_at`", ""},
      {R"({"id":"a","user_id":"u","Text":"x",)" + base.substr(base.find("\"group_id\"")) + "}",
       "missing field `text`", ""},
      {R"({"id":"a","id":"a",)" + base + "}", "duplicate field `id`", "ok"},
      {R"({"id":"a","title":null,"title":null,)" + base + "}", "duplicate field `title`", "ok"},
      {R"({"id":"a","x":1,"x":[{"deep":[1,2,{"k":null}]}],)" + base + "}", "", ""},
      {R"({"id":"a",)" + base + R"(,"sort_order":2})", "duplicate field `sort_order`", "ok"},
      {R"({"id":5,)" + base + "}", "invalid type: integer `5`, expected a string", ""},
      {R"({"id":"a","created_at":null,)" + base.substr(0, base.find("\"created_at\"")) +
           R"("updated_at":"2024-05-01T08:15:30Z"})",
       "invalid type: null, expected an RFC 3339 formatted date and time string", ""},
      {R"({"id":"a","deleted_at":null,)" + base + "}", "", ""},
      {R"({"id":"a","deleted_at":"2024-05-01",)" + base + "}", "premature end of input", ""},
      {R"({"id":"a","title":nil,)" + base + "}", "expected ident", "skip"},
      // Text order decides in text, key byte order in a value: sort_order < text.
      {R"({"text":5,"sort_order":"1","id":"a"})", "invalid type: integer `5`, expected a string",
       "invalid type: string \"1\", expected i32"},
  };
  for (const auto& c : cases) {
    auto t = phrase_text(c.element);
    std::string got = t.ok() ? "" : t.error().substr(0, t.error().find(" at line "));
    EXPECT_EQ(got, c.text_error) << c.element;
    if (c.value_error == "skip") continue;
    auto v = json::parse(c.element);
    ASSERT_TRUE(v.ok()) << c.element;
    auto fv = phrase_from_value(*v);
    std::string want = c.value_error.empty() ? c.text_error : c.value_error == "ok" ? "" : c.value_error;
    EXPECT_EQ(fv.ok() ? "" : fv.error(), want) << c.element;
  }
}

TEST(PhraseJson, I32Rules) {
  struct Case {
    std::string number;
    std::string error;
  } cases[] = {
      {"2147483647", ""},
      {"-2147483648", ""},
      {"2147483648", "invalid value: integer `2147483648`, expected i32"},
      {"-2147483649", "invalid value: integer `-2147483649`, expected i32"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i32"},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected i32"},
      {"1.0", "invalid type: floating point `1.0`, expected i32"},
      {"1.5", "invalid type: floating point `1.5`, expected i32"},
      {"1e2", "invalid type: floating point `100.0`, expected i32"},
      {"-0", "invalid type: floating point `-0.0`, expected i32"},
      {"\"5\"", "invalid type: string \"5\", expected i32"},
      {"true", "invalid type: boolean `true`, expected i32"},
      {"null", "invalid type: null, expected i32"},
      {"[]", "invalid type: sequence, expected i32"},
  };
  for (const auto& c : cases) {
    JsonReader r(c.number);
    auto n = read_json_i32(r);
    std::string got = n.ok() ? "" : n.error().substr(0, n.error().find(" at line "));
    EXPECT_EQ(got, c.error) << c.number;
    auto v = json::parse(c.number);
    ASSERT_TRUE(v.ok());
    auto fv = i32_from_value(*v);
    EXPECT_EQ(fv.ok() ? "" : fv.error(), c.error) << c.number;
  }
}

TEST(PhraseJson, ArrayForm) {
  Phrase p = sample_phrase();
  std::string values =
      R"(["p1","guest","t",null,null,"g1",null,1,0,null,1,"2024-05-01T08:15:30Z","2024-05-01T08:15:30Z")";
  auto ok_text = phrase_text(values + "]");
  ASSERT_TRUE(ok_text.ok()) << ok_text.error();
  EXPECT_EQ(ok_text->text, "t");
  EXPECT_EQ(*phrase_from_value(*json::parse(values + "]")), *ok_text);

  std::string twelve = values.substr(0, values.rfind(',')) + "]";
  EXPECT_EQ(phrase_text(twelve).error(), "invalid length 12, expected struct Phrase with 13 elements at line 1 column 73");
  EXPECT_EQ(phrase_from_value(*json::parse(twelve)).error(),
            "invalid length 12, expected struct Phrase with 13 elements");
  EXPECT_EQ(phrase_from_value(*json::parse("[]")).error(),
            "invalid length 0, expected struct Phrase with 13 elements");
  std::string fourteen = values + ",1]";
  EXPECT_EQ(phrase_text(fourteen).error(), "trailing characters at line 1 column 97");
  EXPECT_EQ(phrase_from_value(*json::parse(fourteen)).error(),
            "invalid length 14, expected fewer elements in array");
  EXPECT_EQ(phrase_text(values + ",]").error(), "trailing comma at line 1 column 97");
}

TEST(PhraseJson, ListReading) {
  JsonReader empty("[]");
  EXPECT_TRUE(phrases_from_json(empty)->empty());
  JsonReader null_list("null");
  EXPECT_EQ(phrases_from_json(null_list).error(), "invalid type: null, expected a sequence at line 1 column 4");
  JsonReader null_element("[null]");
  EXPECT_EQ(phrases_from_json(null_element).error(),
            "invalid type: null, expected struct Phrase at line 1 column 5");
}

TEST(PhraseJson, FieldIndexIsExact) {
  EXPECT_EQ(phrase_field_index("id"), 0u);
  EXPECT_EQ(phrase_field_index("updated_at"), 12u);
  EXPECT_EQ(phrase_field_index("Text"), 13u);
  EXPECT_EQ(phrase_field_index("groupId"), 13u);
  EXPECT_EQ(category_field_index("color"), 3u);
  EXPECT_EQ(category_field_index("x"), 10u);
  EXPECT_EQ(phrase_group_field_index("category_id"), 4u);
  EXPECT_EQ(phrase_group_field_index("ID"), 11u);
  EXPECT_EQ(export_data_field_index("version"), 4u);
  EXPECT_EQ(export_data_field_index("settings"), 5u);
}

TEST(PhraseJson, DebugText) {
  Phrase p = sample_phrase();
  p.title = "T";
  std::string s;
  debug_phrase(p, s);
  EXPECT_EQ(s,
            "Phrase { id: \"p1\", user_id: \"guest\", text: \"Hello \\\"there\\\"\\n\xE4\xBD\xA0\xE5\xA5\xBD\", "
            "title: Some(\"T\"), title_color: None, group_id: \"g1\", hotkey: None, sort_order: -3, "
            "is_deleted: 7, deleted_at: None, is_dirty: -1, created_at: 2024-05-01T08:15:30.123456700Z, "
            "updated_at: 2024-05-01T08:15:30Z }");
}

TEST(CategoryJson, ColourRules) {
  const std::string rest =
      R"("id":"c","user_id":"u","name":"n","sort_order":0,"is_deleted":0,"is_dirty":1,)"
      R"("created_at":"2024-05-01T08:15:30Z","updated_at":"2024-05-01T08:15:30Z")";
  auto c = category_from_value(*json::parse("{" + rest + "}"));
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_FALSE(c->color);
  EXPECT_NE(write(*c, category_to_json).find("\"color\":null,"), std::string::npos);
  EXPECT_EQ(phrase_group_from_value(*json::parse("{" + rest + "}")).error(), "missing field `color`");
  EXPECT_FALSE(category_from_value(*json::parse("{\"color\":null," + rest + "}"))->color);
  EXPECT_EQ(phrase_group_from_value(*json::parse("{\"color\":null," + rest + "}")).error(),
            "invalid type: null, expected a string");
  EXPECT_EQ(*category_from_value(*json::parse("{\"color\":\"\"," + rest + "}"))->color, "");
  auto g = phrase_group_from_value(*json::parse("{\"color\":\"\",\"category_id\":null," + rest + "}"));
  ASSERT_TRUE(g.ok());
  EXPECT_FALSE(g->category_id);
  EXPECT_NE(write(*g, phrase_group_to_json).find("\"category_id\":null,"), std::string::npos);

  // color sorts before name in a value; the text names the first bad value in the text.
  std::string bad = R"({"name":5,"color":7,"id":"c"})";
  EXPECT_EQ(category_from_value(*json::parse(bad)).error(), "invalid type: integer `7`, expected a string");
  EXPECT_EQ(category_text(bad).error(), "invalid type: integer `5`, expected a string at line 1 column 10");
  EXPECT_EQ(category_text("{" + rest + ",\"name\":\"n\"}").error().substr(0, 22), "duplicate field `name`");
}

TEST(CategoryJson, ArrayFormAndRoundTrip) {
  std::string ten =
      R"(["c","u","n",null,0,0,null,1,"2024-05-01T08:15:30Z","2024-05-01T08:15:30Z"])";
  EXPECT_FALSE(category_from_value(*json::parse(ten))->color);
  EXPECT_FALSE(category_text(ten)->color);
  EXPECT_EQ(phrase_group_from_value(*json::parse(ten)).error(), "invalid type: null, expected a string");
  std::string nine = R"(["c","u","n",null,0,0,null,1,"2024-05-01T08:15:30Z"])";
  EXPECT_EQ(category_from_value(*json::parse(nine)).error(),
            "invalid length 9, expected struct Category with 10 elements");
  EXPECT_EQ(category_from_value(*json::parse(ten.substr(0, ten.size() - 1) + ",1]")).error(),
            "invalid length 11, expected fewer elements in array");
  EXPECT_EQ(category_from_value(json::Value("x")).error(), "invalid type: string \"x\", expected struct Category");

  for (const Category& c : {sample_category()}) {
    EXPECT_EQ(*category_from_value(*json::parse(write(c, category_to_json))), c);
  }
  PhraseGroup g = sample_group();
  std::string pretty;
  phrase_group_to_json_pretty(g, pretty);
  EXPECT_EQ(*phrase_group_from_value(*json::parse(pretty)), g);
  std::string debug;
  debug_phrase_group(g, debug);
  EXPECT_EQ(debug,
            "PhraseGroup { id: \"g1\", user_id: \"guest\", name: \"Greetings\", color: \"\", "
            "category_id: Some(\"c1\"), sort_order: 0, is_deleted: 0, deleted_at: "
            "Some(2024-05-02T00:00:00.000005Z), is_dirty: 1, created_at: 2024-05-01T08:15:30Z, "
            "updated_at: 2024-05-01T08:15:30Z }");
}

TEST(ExportDataJson, EmptyLibraryIsSevenLines) {
  ExportData d;
  d.exported_at = ts("2024-05-01T08:15:30.120Z");
  std::string file;
  export_data_to_json_pretty(d, file);
  EXPECT_EQ(file,
            "{\n  \"phrases\": [],\n  \"groups\": [],\n  \"categories\": [],\n"
            "  \"exported_at\": \"2024-05-01T08:15:30.120Z\",\n  \"version\": \"2.0\"\n}");
  auto back = export_data_from_json(file);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, d);
  EXPECT_EQ(write(d, export_data_to_json),
            "{\"phrases\":[],\"groups\":[],\"categories\":[],\"exported_at\":\"2024-05-01T08:15:30.120Z\","
            "\"version\":\"2.0\"}");
}

TEST(ExportDataJson, PrettyLayoutOfElements) {
  ExportData d;
  d.categories = {sample_category()};
  d.exported_at = ts("2024-05-01T08:15:30Z");
  std::string file;
  export_data_to_json_pretty(d, file);
  EXPECT_NE(file.find("  \"categories\": [\n    {\n      \"id\": \"c1\",\n      \"user_id\": \"guest\",\n"),
            std::string::npos);
  EXPECT_NE(file.find("      \"updated_at\": \"2024-05-01T08:15:30.120Z\"\n    }\n  ],\n"), std::string::npos);
  EXPECT_EQ(file.find('\r'), std::string::npos);
}

TEST(ExportDataJson, FullLibraryRoundTrips) {
  ExportData d;
  d.phrases = {sample_phrase(), sample_phrase()};
  d.phrases[1].id = "p2";
  d.phrases[1].title = "x";
  d.groups = {sample_group()};
  d.categories = {sample_category()};
  d.exported_at = ts("2024-05-01T08:15:30.000000001Z");
  std::string file;
  export_data_to_json_pretty(d, file);
  EXPECT_EQ(*export_data_from_json(file), d);
  std::string compact;
  export_data_to_json(d, compact);
  EXPECT_EQ(*export_data_from_value(*json::parse(compact)), d);
}

TEST(ExportDataJson, FileFailures) {
  const std::string lists = R"("phrases":[],"groups":[],"categories":[],)";
  struct Case {
    std::string file;
    std::string result;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{" + lists + R"("exported_at":"2024-05-01T08:15:30Z"})", "missing field `version` at line 1 column 79"},
      {R"({"groups":[],"categories":[],"exported_at":"2024-05-01T08:15:30Z"})",
       "missing field `phrases` at line 1 column 66"},
      {"{" + lists + R"("exported_at":"2024-05-01T08:15:30Z","version":2.0})",
       "invalid type: floating point `2.0`, expected a string at line 1 column 92"},
      {"{" + lists + R"("exported_at":"2024-05-01","version":"2.0"})",
       "premature end of input at line 1 column 68"},
      {R"({"phrases":[],"groups":null})", "invalid type: null, expected a sequence at line 1 column 27"},
      {"{" + lists + R"("exported_at":"2024-05-01T08:15:30Z","version":"2.0"} {})",
       "trailing characters at line 1 column 97"},
      {"{" + lists + R"("exported_at":"2024-05-01T08:15:30Z","version":"2.0","version":"2.0"})",
       "duplicate field `version` at line 1 column 105"},
      {"[[],[],[],\"2024-05-01T08:15:30Z\"]",
       "invalid length 4, expected struct ExportData with 5 elements at line 1 column 33"},
      {"\"2.0\"", "invalid type: string \"2.0\", expected struct ExportData at line 1 column 5"},
      // Accepted: any version text, other keys, another order, a final line feed.
      {R"({"version":"","settings":{"a":[1,{"b":null}]},"exported_at":"2024-05-01T16:15:30+08:00",)" +
           lists.substr(0, lists.size() - 1) + "}\n",
       "ok 2024-05-01T08:15:30Z"},
      {"[[],[],[],\"2024-05-01T08:15:30Z\",\"2.0\"]", "ok 2024-05-01T08:15:30Z"},
  };
  for (const auto& c : cases) {
    auto d = export_data_from_json(c.file);
    EXPECT_EQ(d.ok() ? "ok " + json_timestamp_text(d->exported_at) : d.error(), c.result) << c.file;
  }
  EXPECT_EQ(export_data_from_value(json::Value("x")).error(),
            "invalid type: string \"x\", expected struct ExportData");
  EXPECT_EQ(export_data_from_value(*json::parse("[[],[],[],\"2024-05-01T08:15:30Z\",\"2.0\",1]")).error(),
            "invalid length 6, expected fewer elements in array");
  EXPECT_EQ(export_data_from_value(*json::parse(R"({"groups":[],"version":"2.0"})")).error(),
            "missing field `phrases`");
}

TEST(ExportDataJson, NestingBudgetCoversTheWholeFile) {
  std::string deep = std::string(R"({"x":)") + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(export_data_from_json(deep).error(), "missing field `phrases` at line 1 column 260");
  std::string deeper = std::string(R"({"x":)") + std::string(128, '[') + std::string(128, ']') + "}";
  EXPECT_EQ(export_data_from_json(deeper).error(), "recursion limit exceeded at line 1 column 133");
}

TEST(UserAndWindowJson, WrittenForms) {
  User u;
  u.id = "guest";
  u.display_name = "\xE8\xAE\xBF\xE5\xAE\xA2\xE7\x94\xA8\xE6\x88\xB7";
  u.provider = "guest";
  u.created_at = ts("2024-05-01T08:15:30+00:00");
  u.updated_at = u.created_at;
  EXPECT_EQ(write(u, user_to_json),
            "{\"id\":\"guest\",\"email\":null,\"display_name\":\"\xE8\xAE\xBF\xE5\xAE\xA2\xE7\x94\xA8\xE6\x88\xB7\","
            "\"avatar_url\":null,\"provider\":\"guest\",\"created_at\":\"2024-05-01T08:15:30Z\","
            "\"updated_at\":\"2024-05-01T08:15:30Z\",\"last_login_at\":null}");
  EXPECT_EQ(write(std::optional<User>{}, optional_user_to_json), "null");

  RecentGif g{"r", "u", "gid", "https://x/a.gif", "say \"hi\"", "https://x/p.gif",
              ts("2024-05-01T08:15:30Z"), ts("2024-05-01T08:15:30Z")};
  EXPECT_EQ(write(g, recent_gif_to_json),
            "{\"id\":\"r\",\"user_id\":\"u\",\"gif_id\":\"gid\",\"gif_url\":\"https://x/a.gif\","
            "\"gif_title\":\"say \\\"hi\\\"\",\"gif_preview_url\":\"https://x/p.gif\","
            "\"used_at\":\"2024-05-01T08:15:30Z\",\"created_at\":\"2024-05-01T08:15:30Z\"}");
  EXPECT_EQ(write(std::vector<RecentGif>{}, recent_gifs_to_json), "[]");

  EXPECT_EQ(write(WindowInfo{"Chat", "telegram.exe", 132}, window_info_to_json),
            "{\"title\":\"Chat\",\"process_name\":\"telegram.exe\",\"hwnd\":132}");
  EXPECT_EQ(write(WindowInfo{"a\"\x01", "x", 9223372036854775808ull}, window_info_to_json),
            "{\"title\":\"a\\\"\\u0001\",\"process_name\":\"x\",\"hwnd\":9223372036854775808}");
  EXPECT_EQ(write(WindowRect{-1920, 0, -100, 1080}, window_rect_to_json),
            "{\"left\":-1920,\"top\":0,\"right\":-100,\"bottom\":1080}");
  EXPECT_EQ(write(std::vector<WindowInfo>{}, window_infos_to_json), "[]");
}

}  // namespace
}  // namespace pellorin::records

namespace pellorin::records {
namespace {

// The argument kinds the command frame reads with the value readers, including
// the expected-kind texts of a window handle ("u64") and an order pair
// ("a tuple of size 2").
TEST(ValueReaders, ArgumentKinds) {
  auto handle = [](const char* text) {
    auto h = window_handle_from_value(*json::parse(text));
    return h.ok() ? "ok " + std::to_string(*h) : h.error();
  };
  struct Case {
    const char* text;
    std::string result;
  } handles[] = {
      {"0", "ok 0"},
      {"18446744073709551615", "ok 18446744073709551615"},
      {"-1", "invalid value: integer `-1`, expected u64"},
      {"1.5", "invalid type: floating point `1.5`, expected u64"},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {"\"5\"", "invalid type: string \"5\", expected u64"},
      {"null", "invalid type: null, expected u64"},
  };
  for (const auto& c : handles) EXPECT_EQ(handle(c.text), c.result) << c.text;

  auto orders = [](const char* text) {
    auto o = order_list_from_value(*json::parse(text));
    if (!o.ok()) return o.error();
    std::string s = "ok";
    for (const auto& [id, n] : *o) s += " " + id + "=" + std::to_string(n);
    return s;
  };
  Case lists[] = {
      {R"([["a",1],["b",-2]])", "ok a=1 b=-2"},
      {"[]", "ok"},
      {R"({})", "invalid type: map, expected a sequence"},
      {R"(["a"])", "invalid type: string \"a\", expected a tuple of size 2"},
      {R"([["a"]])", "invalid length 1, expected a tuple of size 2"},
      {R"([[]])", "invalid length 0, expected a tuple of size 2"},
      {R"([["a",1,2]])", "invalid length 3, expected fewer elements in array"},
      {R"([[1,1]])", "invalid type: integer `1`, expected a string"},
      {R"([["a",2147483648]])", "invalid value: integer `2147483648`, expected i32"},
      {R"([["a",null]])", "invalid type: null, expected i32"},
  };
  for (const auto& c : lists) EXPECT_EQ(orders(c.text), c.result) << c.text;

  EXPECT_EQ(bool_from_value(json::Value(1.0)).error(), "invalid type: floating point `1.0`, expected a boolean");
  EXPECT_EQ(timestamp_from_value(json::Value(uint64_t{5})).error(),
            "invalid type: integer `5`, expected an RFC 3339 formatted date and time string");
  EXPECT_FALSE(*optional_text_from_value(json::Value()));
  EXPECT_EQ(text_from_value(json::Value(int64_t{-5})).error(), "invalid type: integer `-5`, expected a string");
}

}  // namespace
}  // namespace pellorin::records
