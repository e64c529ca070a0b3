// The cloud reply envelope with its payloads and server records, and the sync
// request bodies and debug texts.

#include <gtest/gtest.h>

#include <string>

#include "records/sync_messages.h"

namespace pellorin::records {
namespace {

std::string check(std::string_view body) {
  auto r = parse_check_response(body);
  if (!r.ok()) return r.error();
  std::string s = r->success ? "success" : "failure";
  s += r->message ? " message=" + *r->message : "";
  s += r->error ? " error=" + *r->error : "";
  s += r->data ? " data=" + r->data->reason : "";
  return s;
}

TEST(ApiResponse, EnvelopeReading) {
  struct Case {
    std::string body;
    std::string result;
  } cases[] = {
      {R"({"success":false,"error":"bad"})", "failure error=bad"},
      {R"({"success":true,"data":null,"message":null})", "success"},
      {R"({"success":true})", "success"},
      {"{}", "missing field `success` at line 1 column 2"},
      {R"({"Success":true})", "missing field `success` at line 1 column 16"},
      {R"({"success":true,"success":true})", "duplicate field `success` at line 1 column 26"},
      {R"({"success":true,"data":null,"data":null})", "duplicate field `data` at line 1 column 35"},
      {R"({"success":true,"extra":{"a":[1,[2,{"b":"c"}]]},"message":"m"})", "success message=m"},
      {R"({"success":false,"data":{"reason":"r","server_time":"t"}})",
       "missing field `need_sync` at line 1 column 56"},
      {R"({"success":true,"data":{"need_sync":true,"reason":"r","server_time":"t"}})", "success data=r"},
      {R"({"success":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 16"},
      {"[true,null,null,null]", "success"},
      {"[true]", "invalid length 1, expected struct ApiResponse with 4 elements at line 1 column 6"},
      {"[true,null,null,null,null]", "trailing characters at line 1 column 22"},
      {"[true,null,null,null,]", "trailing comma at line 1 column 22"},
      {"null", "invalid type: null, expected struct ApiResponse at line 1 column 4"},
      {R"({"success":true} {})", "trailing characters at line 1 column 18"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \r\n\t{\"success\":true}\n ", "success"},
      {"{\"success\":false,\"error\":\"\xC3\x28\"}", "invalid unicode code point at line 1 column 28"},
      {"{\"success\":false,\"\xFF\":1}", "invalid unicode code point at line 1 column 19"},
      {"{\"success\":false,\"x\":\"\xFF\"}", "failure"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.body), c.result) << c.body;
  EXPECT_EQ(api_response_field_index("data"), 3u);
  EXPECT_EQ(api_response_field_index("Data"), 4u);
}

TEST(ApiResponse, PullPayloadAndServerRecords) {
  auto pull = parse_pull_response(R"({"success":true,"data":{"categories":[
      {"id":"c","name":"n","sort_order":0,"created_at":"2024","updated_at":"x","user_id":5,"is_dirty":[]},
      ["c2","n",null,-2147483648,"a","b"]],
    "groups":[{"id":"g","name":"n","color":"","category_id":null,"sort_order":1,"created_at":"a","updated_at":"b"}],
    "phrases":[{"id":"p","text":"t","hotkey":"","group_id":"g","sort_order":2147483647,"created_at":"a","updated_at":"b"}],
    "pull_time":"2024-05-01T08:15:30Z"}})");
  ASSERT_TRUE(pull.ok()) << pull.error();
  const SyncPullData& d = *pull->data;
  ASSERT_EQ(d.categories.size(), 2u);
  EXPECT_EQ(d.categories[0], (ServerCategory{"c", "n", std::nullopt, 0, "2024", "x"}));
  EXPECT_EQ(d.categories[1].sort_order, -2147483648);
  EXPECT_EQ(d.groups[0].category_id, std::nullopt);
  EXPECT_EQ(d.phrases[0].hotkey, std::optional<std::string>(""));
  EXPECT_EQ(d.pull_time, "2024-05-01T08:15:30Z");

  auto pull_error = [](std::string data) {
    auto r = parse_pull_response(R"({"success":true,"data":)" + data + "}");
    if (r.ok()) return std::string("ok");
    return r.error().substr(0, r.error().find(" at line "));
  };
  const std::string lists = R"("categories":[],"groups":[],"phrases":[],)";
  struct Case {
    std::string data;
    std::string error;
  } cases[] = {
      {"{" + lists + R"("pull_time":"t"})", "ok"},
      {"{" + lists.substr(0, lists.size() - 1) + "}", "missing field `pull_time`"},
      {R"({"categories":null})", "invalid type: null, expected a sequence"},
      {R"({"phrases":[null]})", "invalid type: null, expected struct ServerPhrase"},
      {R"({"groups":[{"id":"g","name":"n","sort_order":0,"created_at":"a","updated_at":"b"}]})",
       "missing field `color`"},
      {R"({"groups":[{"id":"g","name":"n","color":null}]})", "invalid type: null, expected a string"},
      {R"({"categories":[{"name":"n"}]})", "missing field `id`"},
      {R"({"categories":[{"id":"c","name":"n","name":"n"}]})", "duplicate field `name`"},
      {R"({"categories":[["c","n",null,0,"a"]]})", "invalid length 5, expected struct ServerCategory with 6 elements"},
      {R"({"categories":[["c","n",null,0,"a","b","c"]]})", "trailing characters"},
      {R"({"categories":[{"sort_order":2147483648}]})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"categories":[{"sort_order":-2147483649}]})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"categories":[{"sort_order":3.0}]})", "invalid type: floating point `3.0`, expected i32"},
      {R"({"categories":[{"sort_order":-0}]})", "invalid type: floating point `-0.0`, expected i32"},
      {R"({"categories":[{"sort_order":"3"}]})", "invalid type: string \"3\", expected i32"},
      {R"({"categories":[{"sort_order":)", "expected value"},
      {R"({"categories":[{"Name":"n","id":"c","sort_order":0,"created_at":"a","updated_at":"b"}]})",
       "missing field `name`"},
  };
  for (const auto& c : cases) EXPECT_EQ(pull_error(c.data), c.error) << c.data;
  EXPECT_EQ(parse_pull_response(R"({"success":true,"data":{"categories":[{"sort_order":)").error(),
            "EOF while parsing a value at line 1 column 52");
}

TEST(ApiResponse, PushPayload) {
  auto push = parse_push_response(
      R"({"success":true,"data":{"results":{"categories":{"x":1},"groups":{"created":1,"updated":2,"deleted":3},)"
      R"("phrases":[4,5,6]},"push_time":"t"}})");
  ASSERT_TRUE(push.ok()) << push.error();
  EXPECT_EQ(push->data->results.groups, (SyncResult{1, 2, 3}));
  EXPECT_EQ(push->data->results.phrases, (SyncResult{4, 5, 6}));
  auto bad = parse_push_response(
      R"({"success":true,"data":{"results":{"groups":{"created":2147483648}}}})");
  EXPECT_EQ(bad.error(), "invalid value: integer `2147483648`, expected i32 at line 1 column 65");
}

TEST(SyncRequests, WrittenForms) {
  std::string s;
  sync_request_to_json(SyncRequest{}, s);
  EXPECT_EQ(s, "{\"last_sync_at\":null}");
  s.clear();
  sync_request_to_json(SyncRequest{*parse_rfc3339("2024-05-01T08:15:30.5+00:00")}, s);
  EXPECT_EQ(s, "{\"last_sync_at\":\"2024-05-01T08:15:30.500Z\"}");

  Category c;
  c.id = "c";
  c.user_id = "u";
  c.name = "n";
  SyncPushRequest push;
  push.changes.categories = {{"update", "c", c}, {"delete", "c", std::nullopt}};
  push.device_info = DeviceInfo{"windows", "0.1.0", "m"};
  s.clear();
  sync_push_request_to_json(push, s);
  EXPECT_EQ(s,
            "{\"changes\":{\"categories\":[{\"action\":\"update\",\"id\":\"c\",\"data\":{\"id\":\"c\",\"user_id\":\"u\","
            "\"name\":\"n\",\"color\":null,\"sort_order\":0,\"is_deleted\":0,\"deleted_at\":null,\"is_dirty\":1,"
            "\"created_at\":\"1970-01-01T00:00:00Z\",\"updated_at\":\"1970-01-01T00:00:00Z\"}},"
            "{\"action\":\"delete\",\"id\":\"c\",\"data\":null}],\"groups\":[],\"phrases\":[]},"
            "\"device_info\":{\"platform\":\"windows\",\"version\":\"0.1.0\",\"device_id\":\"m\"}}");
  s.clear();
  sync_push_request_to_json(SyncPushRequest{}, s);
  EXPECT_EQ(s, "{\"changes\":{\"categories\":[],\"groups\":[],\"phrases\":[]},\"device_info\":null}");

  s.clear();
  debug_sync_changes(push.changes, s);
  EXPECT_EQ(s,
            "SyncChanges { categories: [SyncChange { action: \"update\", id: Some(\"c\"), data: Some(Category { "
            "id: \"c\", user_id: \"u\", name: \"n\", color: None, sort_order: 0, is_deleted: 0, deleted_at: None, "
            "is_dirty: 1, created_at: 1970-01-01T00:00:00Z, updated_at: 1970-01-01T00:00:00Z }) }, "
            "SyncChange { action: \"delete\", id: Some(\"c\"), data: None }], groups: [], phrases: [] }");
  s.clear();
  debug_sync_change(SyncChange<Phrase>{"delete", std::nullopt, std::nullopt}, s);
  EXPECT_EQ(s, "SyncChange { action: \"delete\", id: None, data: None }");
}

}  // namespace
}  // namespace pellorin::records
