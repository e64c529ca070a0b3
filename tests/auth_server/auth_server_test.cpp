#include "auth_server/auth_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dispatch/fake_app_handle.h"
#include "net/http_client.h"
#include "records/json_value.h"

using namespace pellorin;
using namespace pellorin::auth_server;

namespace {

std::string header(const net::Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (strcasecmp(n.c_str(), std::string(name).c_str()) == 0) return v;
  return "<absent>";
}

class AuthServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AuthServerOptions options;
    options.port = 0;
    auto s = AuthServer::start(app, options);
    ASSERT_TRUE(s.ok()) << s.error();
    server = std::move(s.value());
  }

  net::Response call(const std::string& target, const std::string& method = "GET") {
    net::Request req;
    req.method = method;
    req.url = "http://127.0.0.1:" + std::to_string(server->port()) + target;
    auto res = net::HttpClient::send(req);
    EXPECT_TRUE(res.ok()) << res.error();
    return res.ok() ? res.value() : net::Response{};
  }

  dispatch::FakeAppHandle app;
  std::unique_ptr<AuthServer> server;
};

TEST_F(AuthServerTest, CallbackAnswersAndEmitsByItsQuery) {
  struct Row {
    std::string query;
    int status;
    std::string payload;  // empty: no event
    std::string body;     // "<page>": the success page
  };
  const Row rows[] = {
      {"?token=a&refresh=b&provider=google", 200,
       R"({"access_token":"a","refresh_token":"b","provider":"google"})", "<page>"},
      {"?token=&refresh=&provider=", 200, R"({"access_token":"","refresh_token":"","provider":""})", "<page>"},
      {"?code=1&code=2&toke%6E=a+b&refresh=r%2Fs&provider=google&state=x", 200,
       R"({"access_token":"a b","refresh_token":"r/s","provider":"google"})", "<page>"},
      {"?token=a&refresh=b", 400, "", ""},
      {"?Token=a&refresh=b&provider=google", 400, "", ""},
      {"", 400, "", ""},
      {"?token=a&token=a&refresh=b&provider=google", 400, "",
       "Failed to deserialize query string: duplicate field `token`"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.query);
    app.clear_events();
    auto res = call("/auth/callback" + row.query);
    EXPECT_EQ(res.head.status, row.status);
    if (row.body == "<page>") {
      EXPECT_EQ(res.body, auth_success_page());
      EXPECT_EQ(header(res.head.headers, "Content-Type"), "text/html; charset=utf-8");
    } else {
      EXPECT_EQ(res.body, row.body);
      if (!row.body.empty()) {
        EXPECT_EQ(header(res.head.headers, "Content-Type"), "text/plain; charset=utf-8");
      }
    }
    auto events = app.events();
    if (row.payload.empty()) {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].name, "auth-success");
      EXPECT_EQ(events[0].target, std::nullopt);
      EXPECT_EQ(events[0].payload, row.payload);
    }
  }
}

TEST_F(AuthServerTest, ErrorRedirectDefaultsAndShowsTheMessageAsText) {
  struct Row {
    std::string query;
    std::string payload;
    std::string paragraph;
  };
  const Row rows[] = {
      {"", R"({"message":"认证失败","provider":"unknown"})", "<p>认证失败</p>"},
      {"?message=%3Cb%3Eno%3C%2Fb%3E&provider=google", R"({"message":"<b>no</b>","provider":"google"})",
       "<p>&lt;b&gt;no&lt;/b&gt;</p>"},
      {"?message=&provider=", R"({"message":"","provider":""})", "<p></p>"},
      {"?message=try+again", R"({"message":"try again","provider":"unknown"})", "<p>try again</p>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.query);
    app.clear_events();
    auto res = call("/auth/error" + row.query);
    EXPECT_EQ(res.head.status, 200);
    EXPECT_NE(res.body.find(row.paragraph), std::string::npos);
    auto events = app.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "auth-error");
    EXPECT_EQ(events[0].payload, row.payload);
  }
  app.clear_events();
  auto twice = call("/auth/error?message=a&message=b");
  EXPECT_EQ(twice.head.status, 400);
  EXPECT_EQ(twice.body, "Failed to deserialize query string: duplicate field `message`");
  EXPECT_TRUE(app.events().empty());
}

TEST_F(AuthServerTest, HealthIsAnObjectOfTwoMembers) {
  auto res = call("/health");
  EXPECT_EQ(res.head.status, 200);
  EXPECT_EQ(header(res.head.headers, "Content-Type"), "application/json");
  auto v = json::parse(res.body);
  ASSERT_TRUE(v.ok()) << v.error();
  ASSERT_EQ(v->as_object().size(), 2u);
  EXPECT_EQ(v->find("status")->as_string(), "ok");
  EXPECT_EQ(v->find("service")->as_string(), "auth-callback-server");
}

TEST_F(AuthServerTest, OtherPathsAndMethodsGetTheStandardAnswers) {
  struct Row {
    std::string method;
    std::string target;
    int status;
    std::string allow;
  };
  const Row rows[] = {
      {"GET", "/auth/callback/?token=a&refresh=b&provider=g", 404, "<absent>"},
      {"GET", "/Auth/callback?token=a&refresh=b&provider=g", 404, "<absent>"},
      {"GET", "/", 404, "<absent>"},
      {"POST", "/auth/callback?token=a&refresh=b&provider=g", 405, "GET,HEAD"},
      {"DELETE", "/health", 405, "GET,HEAD"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method + " " + row.target);
    app.clear_events();
    auto res = call(row.target, row.method);
    EXPECT_EQ(res.head.status, row.status);
    EXPECT_EQ(res.body, "");
    EXPECT_EQ(header(res.head.headers, "Allow"), row.allow);
    EXPECT_EQ(header(res.head.headers, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(res.head.headers, "Access-Control-Expose-Headers"), "*");
    EXPECT_EQ(header(res.head.headers, "Vary"),
              "origin, access-control-request-method, access-control-request-headers");
    EXPECT_TRUE(app.events().empty());
  }

  auto options = call("/auth/callback?token=a&refresh=b&provider=g", "OPTIONS");
  EXPECT_EQ(options.head.status, 200);
  EXPECT_EQ(options.body, "");
  EXPECT_EQ(header(options.head.headers, "Access-Control-Allow-Methods"), "*");
  EXPECT_EQ(header(options.head.headers, "Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(header(options.head.headers, "Access-Control-Allow-Origin"), "*");
  EXPECT_TRUE(app.events().empty());

  // HEAD runs the GET handler: the event goes out, the body does not.
  auto head = call("/auth/callback?token=a&refresh=b&provider=google", "HEAD");
  EXPECT_EQ(head.head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(header(head.head.headers, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(app.events().size(), 1u);
}

TEST(AuthServerPort, APortAlreadyTakenIsReportedAndNothingElseHappens) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  AuthServerOptions options;
  options.port = ntohs(addr.sin_port);

  dispatch::FakeAppHandle app;
  auto bound = AuthServer::bind(app, options);
  ASSERT_FALSE(bound.ok());
  EXPECT_NE(bound.error().find("Address already in use"), std::string::npos) << bound.error();

  testing::internal::CaptureStderr();
  run_auth_server_thread(app, options);  // returns at once: the bind failed
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Failed to start auth server: Address already in use", 0), 0u) << err;
  ::close(fd);
}

}  // namespace
