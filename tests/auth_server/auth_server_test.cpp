#include "auth_server/auth_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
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

// A socket listening on a free loopback port, which it writes into `port`;
// `shared`, with SO_REUSEADDR and SO_REUSEPORT. -1 where it cannot listen.
int listen_on_loopback(int& port, bool shared = false) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (shared) {
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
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

  net::Response call(const std::string& target, const std::string& method = "GET", net::Headers headers = {}) {
    net::Request req;
    req.method = method;
    req.headers = std::move(headers);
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

// What a page can send to the callback address while a sign-in waits: a fetch,
// an image, a script, a frame. Its browser marks each with fetch metadata or an
// Origin; only a top-level navigation (or a client that sends neither) is taken.
TEST_F(AuthServerTest, OnlyABrowsersTopLevelNavigationIsTakenAsARedirect) {
  struct Row {
    std::string what;
    net::Headers headers;
    bool taken;
  };
  const Row rows[] = {
      {"navigation", {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}, {"Sec-Fetch-Site", "cross-site"}}, true},
      {"navigation, other letter case", {{"sec-fetch-mode", "Navigate"}, {"sec-fetch-dest", "DOCUMENT"}}, true},
      {"no fetch metadata (an older browser, a script)", {}, true},
      {"only the mode", {{"Sec-Fetch-Mode", "navigate"}}, true},
      {"fetch, no-cors", {{"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "empty"}}, false},
      {"fetch, cors", {{"Origin", "https://evil.example"}, {"Sec-Fetch-Mode", "cors"}, {"Sec-Fetch-Dest", "empty"}}, false},
      {"image", {{"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "image"}}, false},
      {"frame", {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "iframe"}}, false},
      {"only a destination", {{"Sec-Fetch-Dest", "script"}}, false},
      {"a navigation that names an origin", {{"Origin", "null"}, {"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}}, false},
      {"an origin alone", {{"Origin", "https://evil.example"}}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    for (const std::string target : {"/auth/callback?token=a&refresh=b&provider=google", "/auth/error?provider=google"}) {
      SCOPED_TRACE(target);
      app.clear_events();
      auto res = call(target, "GET", row.headers);
      if (row.taken) {
        EXPECT_EQ(res.head.status, 200);
        EXPECT_EQ(app.events().size(), 1u);
      } else {
        EXPECT_EQ(res.head.status, 400);
        EXPECT_EQ(res.body, "");
        EXPECT_EQ(header(res.head.headers, "Content-Type"), "<absent>");
        EXPECT_EQ(header(res.head.headers, "Access-Control-Allow-Origin"), "*");
        EXPECT_TRUE(app.events().empty());
      }
    }
  }
  // The health check is for anybody.
  EXPECT_EQ(call("/health", "GET", {{"Origin", "https://evil.example"}, {"Sec-Fetch-Mode", "cors"}}).head.status, 200);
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
      {"POST", "/auth/callback?token=a&refresh=b&provider=g", 405, "GET"},
      // No browser navigation sends HEAD: the two redirects take GET alone.
      {"HEAD", "/auth/callback?token=a&refresh=b&provider=google", 405, "GET"},
      {"HEAD", "/auth/error?message=m&provider=google", 405, "GET"},
      {"HEAD", "/auth/error", 405, "GET"},
      {"POST", "/auth/error", 405, "GET"},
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

  // HEAD on the health check runs its GET handler: the headers go out, the body does not.
  auto head = call("/health", "HEAD");
  EXPECT_EQ(head.head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(header(head.head.headers, "Content-Type"), "application/json");
  EXPECT_TRUE(app.events().empty());
}

TEST(AuthServerPort, APortAlreadyTakenIsReportedAndNothingElseHappens) {
  AuthServerOptions options;
  const int fd = listen_on_loopback(options.port);
  ASSERT_GE(fd, 0);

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

// The listener under clients that misbehave: raw sockets, so that a request can
// be left half-sent, oversized or odd in ways no HTTP client sends.
namespace {

// Waits for the server end only when it hangs; a loaded machine makes them
// longer, never red.
constexpr int kHangLimitMs = 60'000;

class RawClient {
 public:
  explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // One answer: its head and as much body as its Content-Length says; empty
  // when the server closed first or nothing came within the limit.
  std::string answer(int limit_ms = kHangLimitMs) {
    for (;;) {
      size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t length = 0;
        if (size_t at = buffer_.find("Content-Length: "); at != std::string::npos && at < end)
          length = std::stoul(buffer_.substr(at + 16));
        if (buffer_.size() >= end + 4 + length) {
          std::string out = buffer_.substr(0, end + 4 + length);
          buffer_.erase(0, out.size());
          return out;
        }
      }
      if (!wait_readable(limit_ms)) return "";
      char chunk[65536];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Whether the server closed the connection within the limit.
  bool closed_by_server(int limit_ms) {
    char chunk[4096];
    for (;;) {
      if (!wait_readable(limit_ms)) return false;
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return true;
    }
  }

 private:
  bool wait_readable(int limit_ms) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, limit_ms) == 1;
  }
  int fd_;
  bool connected_ = false;
  std::string buffer_;
};

int status_of(const std::string& answer) { return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0; }

class AuthListenerTest : public ::testing::Test {
 protected:
  void start(HttpLimits limits = {}) {
    AuthServerOptions options;
    options.port = 0;
    options.limits = limits;
    auto s = AuthServer::start(app, options);
    ASSERT_TRUE(s.ok()) << s.error();
    server = std::move(s.value());
  }
  int port() const { return server->port(); }

  dispatch::FakeAppHandle app;
  std::unique_ptr<AuthServer> server;
};

TEST_F(AuthListenerTest, HalfSentAndIdleConnectionsHoldUpNoSignIn) {
  // The stalled connections are kept open for longer than the sign-in may
  // take: a server that waited for them would not answer it in time.
  HttpLimits limits;
  limits.head_timeout = std::chrono::milliseconds(10 * kHangLimitMs);
  limits.idle_timeout = std::chrono::milliseconds(10 * kHangLimitMs);
  start(limits);
  std::vector<std::unique_ptr<RawClient>> stalled;
  for (int i = 0; i < 24; ++i) {
    auto c = std::make_unique<RawClient>(port());
    ASSERT_TRUE(c->connected());
    ASSERT_TRUE(c->send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n"));  // the head never ends
    stalled.push_back(std::move(c));
  }
  for (int i = 0; i < 12; ++i) {  // kept alive after one answer, then silent
    auto c = std::make_unique<RawClient>(port());
    ASSERT_TRUE(c->send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_EQ(status_of(c->answer()), 200);
    stalled.push_back(std::move(c));
  }
  net::Request req;
  req.url = "http://127.0.0.1:" + std::to_string(port()) + "/auth/callback?token=a&refresh=b&provider=google";
  req.total_timeout = std::chrono::milliseconds(kHangLimitMs);
  auto res = net::HttpClient::send(req);
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->head.status, 200);
  EXPECT_EQ(app.events().size(), 1u);
}

TEST_F(AuthListenerTest, AHeadMustArriveWholeInTimeAndIdleConnectionsClose) {
  HttpLimits limits;
  limits.head_timeout = std::chrono::milliseconds(400);
  limits.idle_timeout = std::chrono::milliseconds(200);
  start(limits);

  // A byte at a time keeps no connection open past the head's limit.
  RawClient slow(port());
  bool closed = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangLimitMs);
  while (!closed && std::chrono::steady_clock::now() < give_up) closed = !slow.send("X") || slow.closed_by_server(50);
  EXPECT_TRUE(closed);

  RawClient idle(port());
  ASSERT_TRUE(idle.send("GET /health HTTP/1.1\r\nHost: a\r\n\r\n"));
  EXPECT_EQ(status_of(idle.answer()), 200);
  EXPECT_TRUE(idle.closed_by_server(kHangLimitMs));
}

TEST_F(AuthListenerTest, OversizedHeadsAndBodiesAreRefusedUnread) {
  start();
  struct Row {
    std::string name;
    std::string request;
    int status;
  };
  const Row rows[] = {
      {"head over 64 KB", "GET /health HTTP/1.1\r\nX-Fill: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431},
      {"endless head line", "GET /health?" + std::string(80 * 1024, 'a'), 431},
      // Only the head is sent: the answer must not wait for 2 MB that never come.
      {"declared 2 MB body", "POST /auth/callback HTTP/1.1\r\nHost: a\r\nContent-Length: 2097152\r\n\r\n", 413},
      {"chunked body past 1 MB",
       "POST /auth/callback HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n" +
           std::string(0x100000, 'b') + "\r\n1\r\nc\r\n0\r\n\r\n",
       413},
      {"two framings", "POST /health HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RawClient c(port());
    ASSERT_TRUE(c.send(row.request));
    std::string answer = c.answer();
    EXPECT_EQ(status_of(answer), row.status) << answer.substr(0, 200);
    EXPECT_NE(answer.find("Access-Control-Allow-Origin: *"), std::string::npos);
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
  }
  EXPECT_TRUE(app.events().empty());

  // A body within the limit is read, so the connection stays in step.
  RawClient c(port());
  ASSERT_TRUE(c.send("POST /health HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"
                     "GET /health HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(status_of(c.answer()), 405);
  EXPECT_EQ(status_of(c.answer()), 200);
}

TEST_F(AuthListenerTest, AnyOtherMethodGets405AndAnAbsoluteTargetIsItsPath) {
  start();
  for (std::string method : {"TRACE", "CONNECT", "PROPFIND", "BREW"}) {
    SCOPED_TRACE(method);
    RawClient c(port());
    ASSERT_TRUE(c.send(method + " /auth/callback?token=a&refresh=b&provider=g HTTP/1.1\r\nHost: a\r\n\r\n"));
    std::string answer = c.answer();
    EXPECT_EQ(status_of(answer), 405) << answer;
    EXPECT_NE(answer.find("Allow: GET\r\n"), std::string::npos);
    EXPECT_NE(answer.find("Access-Control-Allow-Origin: *\r\n"), std::string::npos);
    EXPECT_NE(answer.find("Access-Control-Expose-Headers: *\r\n"), std::string::npos);
  }
  RawClient unknown_path(port());
  ASSERT_TRUE(unknown_path.send("TRACE /other HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(status_of(unknown_path.answer()), 404);

  RawClient absolute(port());
  const std::string origin = "http://127.0.0.1:" + std::to_string(port());
  ASSERT_TRUE(absolute.send("GET " + origin + "/health HTTP/1.1\r\nHost: a\r\n\r\n"
                            "GET " + origin + "/auth/error?message=m HTTP/1.1\r\nHost: a\r\n\r\n"));
  EXPECT_EQ(status_of(absolute.answer()), 200);
  EXPECT_EQ(status_of(absolute.answer()), 200);
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].payload, R"({"message":"m","provider":"unknown"})");
}

// Heads that a parser could read two ways are refused whole, before any
// handler runs.
TEST_F(AuthListenerTest, MalformedHeadsAreRefused) {
  start();
  const std::string callback = "/auth/callback?token=a&refresh=b&provider=google";
  struct Row {
    std::string name;
    std::string request;
    int status;
  };
  const Row rows[] = {
      {"a NUL in a header value", "GET " + callback + " HTTP/1.1\r\nX-A: a" + std::string(1, '\0') + "b\r\n\r\n", 400},
      {"a carriage return inside a value", "GET " + callback + " HTTP/1.1\r\nX-A: a\rX-B: b\r\n\r\n", 400},
      {"an escape in a value", "GET " + callback + " HTTP/1.1\r\nUser-Agent: a\x1b[2Jb\r\n\r\n", 400},
      {"a DEL in a value", "GET " + callback + " HTTP/1.1\r\nX-A: a\x7f\r\n\r\n", 400},
      {"a vertical tab in a value", "GET " + callback + " HTTP/1.1\r\nX-A: a\vb\r\n\r\n", 400},
      {"an empty method", " " + callback + " HTTP/1.1\r\n\r\n", 400},
      {"a NUL in the target", "GET /auth/callback?token=a" + std::string(1, '\0') + "&refresh=b&provider=g HTTP/1.1\r\n\r\n", 400},
      {"Content-Length with Transfer-Encoding",
       "GET " + callback + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 0\r\n\r\n0\r\n\r\n", 400},
      {"a tab and text beyond ASCII in values", "GET " + callback + " HTTP/1.1\r\nX-A: a\tb \xc3\xbc\r\n\r\n", 200},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    app.clear_events();
    RawClient c(port());
    ASSERT_TRUE(c.send(row.request));
    EXPECT_EQ(status_of(c.answer()), row.status);
    EXPECT_EQ(app.events().size(), row.status == 200 ? 1u : 0u);
  }
}

TEST_F(AuthListenerTest, TheProviderIsEscapedInTheEmittedLines) {
  start();
  testing::internal::CaptureStdout();
  RawClient c(port());
  ASSERT_TRUE(c.send("GET /auth/callback?token=a&refresh=b&provider=x%0AAuth+callback+received HTTP/1.1\r\n\r\n"
                     "GET /auth/error?provider=y%0Dz HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(status_of(c.answer()), 200);
  EXPECT_EQ(status_of(c.answer()), 200);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Auth success event emitted for provider: x\\nAuth callback received\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Auth error event emitted for provider: y\\rz\n"), std::string::npos) << out;
}

TEST(AuthServerPort, ASharedPortIsRefusedAndOneInTimeWaitIsNot) {
  // Another program listening with SO_REUSEPORT must not get a share of the
  // redirects: the bind fails instead.
  AuthServerOptions options;
  const int other = listen_on_loopback(options.port, /*shared=*/true);
  ASSERT_GE(other, 0);
  dispatch::FakeAppHandle app;
  auto shared = AuthServer::bind(app, options);
  EXPECT_FALSE(shared.ok());
  if (!shared.ok()) {
    EXPECT_NE(shared.error().find("Address already in use"), std::string::npos) << shared.error();
  }
  ::close(other);

  // The server closes first (Connection: close), which leaves its side of the
  // connection in TIME-WAIT; a new start on the same port still binds.
  {
    auto first = AuthServer::start(app, options);
    ASSERT_TRUE(first.ok()) << first.error();
    RawClient c(options.port);
    ASSERT_TRUE(c.send("GET /health HTTP/1.1\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(status_of(c.answer()), 200);
    EXPECT_TRUE(c.closed_by_server(kHangLimitMs));
  }
  auto again = AuthServer::bind(app, options);
  EXPECT_TRUE(again.ok()) << (again.ok() ? "" : again.error());
}

}  // namespace
