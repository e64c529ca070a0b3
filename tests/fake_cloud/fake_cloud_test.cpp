#include "fake_cloud/fake_cloud.h"

#include <gtest/gtest.h>

#include "net/http_client.h"

using namespace pellorin;
using pellorin::fake_cloud::FakeCloud;
using json = nlohmann::json;

namespace {

net::Response post(const std::string& url, const json& body, const std::string& token = "") {
  net::Request r;
  r.method = "POST";
  r.url = url;
  r.body = body.dump();
  r.headers = {{"Content-Type", "application/json"}};
  if (!token.empty()) r.headers.emplace_back("Authorization", "Bearer " + token);
  auto res = net::HttpClient::send(r);
  EXPECT_TRUE(res.ok()) << res.error();
  return res.ok() ? res.value() : net::Response{};
}

std::string location(const net::Response& r) {
  for (const auto& [n, v] : r.head.headers)
    if (n == "Location") return v;
  return "";
}

TEST(FakeCloudAccounts, RegisterLoginMeRefreshAndReset) {
  FakeCloud cloud;
  std::string api = cloud.api_base();
  EXPECT_FALSE(json::parse(post(api + "/auth/check-email", {{"email", "a@x.org"}}).body)["exists"]);
  post(api + "/auth/send-verification", {{"email", "a@x.org"}, {"type", "register"}});
  auto wrong = json::parse(post(api + "/auth/register", {{"email", "a@x.org"},
                                                         {"password", "secret1"},
                                                         {"display_name", "A"},
                                                         {"verification_code", "000000"}})
                               .body);
  EXPECT_FALSE(wrong["success"]);
  auto reg = json::parse(post(api + "/auth/register", {{"email", "a@x.org"},
                                                       {"password", "secret1"},
                                                       {"display_name", "A"},
                                                       {"verification_code", *cloud.verification_code("a@x.org")}})
                             .body);
  ASSERT_TRUE(reg["success"]);
  EXPECT_EQ(reg["data"]["user"]["email"], "a@x.org");
  EXPECT_TRUE(json::parse(post(api + "/auth/check-email", {{"email", "a@x.org"}}).body)["exists"]);

  auto bad_login = post(api + "/auth/login", {{"email", "a@x.org"}, {"password", "nope"}});
  EXPECT_FALSE(json::parse(bad_login.body)["success"]);
  auto login = json::parse(post(api + "/auth/login", {{"email", "a@x.org"}, {"password", "secret1"}}).body);
  std::string token = login["data"]["access_token"];

  net::Request me;
  me.url = api + "/auth/me";
  me.headers = {{"Authorization", "Bearer " + token}};
  auto who = net::HttpClient::send(me);
  ASSERT_TRUE(who.ok());
  EXPECT_EQ(json::parse(who->body)["data"]["user"]["id"], reg["data"]["user"]["id"]);
  me.headers = {{"Authorization", "Bearer stale"}};
  EXPECT_EQ(net::HttpClient::send(me)->head.status, 401);

  auto refreshed = json::parse(post(api + "/auth/refresh", {{"refresh_token", login["data"]["refresh_token"]}}).body);
  EXPECT_TRUE(refreshed["success"]);
  EXPECT_NE(refreshed["data"]["access_token"], token);

  post(api + "/auth/send-verification", {{"email", "a@x.org"}, {"type", "reset_password"}});
  auto reset = json::parse(post(api + "/auth/reset-password", {{"email", "a@x.org"},
                                                               {"verification_code", "123456"},
                                                               {"new_password", "secret2"}})
                               .body);
  EXPECT_TRUE(reset["success"]);
  EXPECT_TRUE(json::parse(post(api + "/auth/login", {{"email", "a@x.org"}, {"password", "secret2"}}).body)["success"]);
}

TEST(FakeCloudGoogle, TheRoadEndsAtTheLocalCallbackServer) {
  FakeCloud::Options options;
  options.callback_port = 4321;
  FakeCloud cloud(options);
  cloud.set_google_user("g@x.org", "G");
  net::Request auth;
  auth.url = cloud.origin() + "/o/oauth2/auth?client_id=c&redirect_uri=" + cloud.origin() +
             "/auth/google/callback&response_type=code&scope=openid%20profile%20email&state=google_1";
  auth.follow_redirects = false;
  auto to_service = net::HttpClient::send(auth);
  ASSERT_TRUE(to_service.ok());
  EXPECT_EQ(to_service->head.status, 302);
  std::string next = location(*to_service);
  ASSERT_EQ(next.rfind(cloud.origin() + "/auth/google/callback?code=", 0), 0u) << next;

  net::Request back;
  back.url = next;
  back.follow_redirects = false;
  auto to_local = net::HttpClient::send(back);
  ASSERT_TRUE(to_local.ok());
  std::string callback = location(*to_local);
  EXPECT_EQ(callback.rfind("http://127.0.0.1:4321/auth/callback?token=", 0), 0u) << callback;
  EXPECT_NE(callback.find("&provider=google"), std::string::npos);
  auto account = cloud.account_by_email("g@x.org");
  ASSERT_TRUE(account);
  EXPECT_EQ(account->provider, "google");

  // The same code a second time fails the road with an error redirect.
  auto again = net::HttpClient::send(back);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(location(*again).rfind("http://127.0.0.1:4321/auth/error?message=", 0), 0u);
}

TEST(FakeCloudFaults, APathMisbehavesAsToldForAsLongAsToldAndIsRecorded) {
  FakeCloud cloud;
  fake_cloud::Fault fault;
  fault.status = 500;
  fault.error = "boom";
  fault.times = 1;
  cloud.set_fault("/api/translate", fault);
  auto first = post(cloud.api_base() + "/translate", {{"text", "hi"}, {"target_lang", "en"}});
  EXPECT_EQ(first.head.status, 500);
  EXPECT_EQ(json::parse(first.body), (json{{"success", false}, {"error", "boom"}}));
  auto second = post(cloud.api_base() + "/translate", {{"text", "hi"}, {"target_lang", "en"}});
  EXPECT_EQ(json::parse(second.body)["data"]["translated_text"], "[en] hi");
  auto seen = cloud.requests_to("/api/translate");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
}

}  // namespace

TEST(FakeCloudFaults, TrickleSendsTheHeadAtOnceAndTheBodyByteByByte) {
  FakeCloud cloud;
  fake_cloud::Fault f;
  f.trickle = std::chrono::milliseconds(5);
  cloud.set_fault("/api/translate", f);
  net::Request r;
  r.method = "POST";
  r.url = cloud.api_base() + "/translate";
  r.body = json{{"text", "hi"}, {"source_lang", "zh"}, {"target_lang", "en"}}.dump();
  r.headers = {{"Content-Type", "application/json"}};
  int chunks_before_head = -1;
  int chunks = 0;
  std::string body;
  net::Stream stream;
  stream.on_head = [&](const net::ResponseHead&) { chunks_before_head = chunks; };
  stream.on_chunk = [&](std::string_view chunk) {
    ++chunks;
    body += chunk;
    return true;
  };
  auto head = net::HttpClient::send_streaming(r, stream);
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(chunks_before_head, 0);
  // A byte at a time is written; a busy reader may take two or more in one
  // read, but never the whole body at once.
  EXPECT_GT(chunks, 1);
  EXPECT_LE(chunks, static_cast<int>(body.size()));
  EXPECT_TRUE(json::parse(body)["success"]);
}
