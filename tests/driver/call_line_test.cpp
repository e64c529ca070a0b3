#include "call_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch/fake_app_handle.h"

namespace pellorin::driver {
namespace {

class CallLineTest : public ::testing::Test {
 protected:
  CallLineTest() {
    // get_all_groups answers its arguments back; the others answer fixed texts.
    table.add("get_all_groups",
              dispatch::sync_body([](dispatch::CallContext& ctx) -> dispatch::Answer {
                return json::to_compact(ctx.args.object());
              }));
    table.add("create_phrase", dispatch::sync_body([](dispatch::CallContext& ctx) -> dispatch::Answer {
                PELLORIN_TRY(auto text, ctx.args.text("text"));
                if (text == "quote") return fail("say \"hi\"\n");
                return std::string("\"") + text + "\"";
              }));
  }
  dispatch::FakeAppHandle app;
  dispatch::TaskRuntime runtime{2};
  dispatch::CommandTable table;
  dispatch::Dispatcher dispatcher{table, app, runtime};
};

std::string reader_error(std::string_view text) {
  auto r = json::parse(text);
  EXPECT_FALSE(r.ok()) << text;
  std::string out = "{\"err\":";
  json::write_string(r.ok() ? "" : r.error(), out);
  return out + "}";
}

TEST_F(CallLineTest, OneAnswerLinePerCall) {
  std::string too_deep = "{\"cmd\":\"get_all_groups\",\"args\":{\"a\":" + std::string(130, '[') +
                         std::string(130, ']') + "}}";
  struct Row {
    std::string line;
    std::string answer;
  };
  std::vector<Row> rows = {
      {R"({"cmd":"get_all_groups","args":{"user_id":"u1","b":[1,-2,1.5]}})", R"({"ok":{"b":[1,-2,1.5],"user_id":"u1"}})"},
      {R"({"cmd":"get_all_groups"})", R"({"ok":{}})"},
      {R"({"cmd":"get_all_groups","args":null})", R"({"ok":{}})"},
      {R"(  {"args": {"x": true}, "cmd": "get_all_groups", "id": 7}  )", R"({"ok":{"x":true}})"},
      {R"({"cmd":"create_phrase","args":{"text":"héllo"}})", R"({"ok":"héllo"})"},
      {R"({"cmd":"create_phrase","args":{"text":"quote"}})", R"({"err":"say \"hi\"\n"})"},
      {R"({"cmd":"create_phrase"})",
       R"({"err":"invalid args `text` for command `create_phrase`: command create_phrase missing required key text"})"},
      {R"({"cmd":"create_phrase","args":{"text":5}})",
       R"({"err":"invalid args `text` for command `create_phrase`: invalid type: integer `5`, expected a string"})"},
      {R"({"cmd":"Get_All_Groups"})", R"({"err":"Command Get_All_Groups not found"})"},
      {R"({"cmd":""})", R"({"err":"Command  not found"})"},
      {R"({"cmd":"get_all_phrases"})", R"({"err":"Command get_all_phrases not found"})"},
      {R"([1])", R"({"err":"invalid type: sequence, expected a map"})"},
      {R"({})", R"({"err":"missing field `cmd`"})"},
      {R"({"cmd":5})", R"({"err":"invalid type: integer `5`, expected a string"})"},
      {R"({"cmd":"get_all_groups","args":[1]})", R"({"err":"invalid type: sequence, expected a map"})"},
      {R"({"cmd":"get_all_groups","args":"x"})", R"({"err":"invalid type: string \"x\", expected a map"})"},
      // Malformed or too deep: the text reader's own text, position included.
      {"not json", reader_error("not json")},
      {"", reader_error("")},
      {R"({"cmd":"get_all_groups"} x)", reader_error(R"({"cmd":"get_all_groups"} x)")},
      {R"({"cmd":"get_all_groups","args":{"a":1,}})", reader_error(R"({"cmd":"get_all_groups","args":{"a":1,}})")},
      {too_deep, reader_error(too_deep)},
  };
  for (const auto& row : rows) EXPECT_EQ(answer_call_line(dispatcher, row.line), row.answer) << row.line;
}

}  // namespace
}  // namespace pellorin::driver
