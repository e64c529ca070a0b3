#include "net/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "loopback_server.h"

using namespace pellorin::net;
using namespace std::chrono_literals;

namespace {

using pellorin::testing::LoopbackServer;

Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

std::string header(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return "<absent>";
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Method", req.method);
      res.set_header("X-Auth", req.has_header("Authorization") ? req.get_header_value("Authorization") : "<none>");
      res.set_header("X-Type", req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "<none>");
      res.set_content(req.body, "text/plain");
    };
    srv.server.Get("/echo", echo);
    srv.server.Post("/echo", echo);
    srv.server.Put("/echo", echo);
    srv.server.Delete("/echo", echo);
    srv.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nope", "text/plain");
    });
    srv.server.Get("/to-echo", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo"); });
    srv.server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/hostname");
    });
    srv.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(5000, 'x'), "text/plain");
    });
    srv.server.Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        std::string piece(1000, 'y');
        for (int i = 0; i < 5; ++i) sink.write(piece.data(), piece.size());
        sink.done();
        return true;
      });
    });
    // Head at once, then one small piece every 50 ms until released.
    srv.server.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
        for (int i = 0; i < 200 && !srv.release; ++i) {
          if (!sink.write("abc", 3)) return false;
          std::this_thread::sleep_for(50ms);
        }
        sink.done();
        return true;
      });
    });
    // 60 bytes a second for seven seconds.
    srv.server.Get("/slow-steady", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
        for (int i = 0; i < 140 && !srv.release; ++i) {
          if (!sink.write("abc", 3)) return false;
          std::this_thread::sleep_for(50ms);
        }
        sink.done();
        return true;
      });
    });
    // Head at once, then nothing for a long while.
    srv.server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
        srv.hold(10s);
        sink.done();
        return true;
      });
    });
    srv.start();
  }

  LoopbackServer srv;
};

TEST_F(HttpClientTest, MethodsBodiesAndHeadersReachTheServerAndBack) {
  struct Row {
    std::string method;
    std::string body;
    Headers headers;
    std::string type_seen;
  };
  const Row rows[] = {
      {"GET", "", {}, "<none>"},
      {"POST", R"({"a":1})", {{"Content-Type", "application/json"}}, "application/json"},
      {"POST", "raw", {}, "<none>"},  // no form label slipped in
      {"PUT", "put-body", {{"Content-Type", "text/plain"}}, "text/plain"},
      {"DELETE", "", {}, "<none>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method + " " + row.body);
    Request req;
    req.method = row.method;
    req.url = srv.url("/echo");
    req.body = row.body;
    req.headers = row.headers;
    req.headers.emplace_back("Authorization", "Bearer t0k");
    auto res = HttpClient::send(req);
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_EQ(res->head.status, 200);
    EXPECT_EQ(header(res->head.headers, "X-Method"), row.method);
    EXPECT_EQ(header(res->head.headers, "X-Auth"), "Bearer t0k");
    EXPECT_EQ(header(res->head.headers, "X-Type"), row.type_seen);
    EXPECT_EQ(res->body, row.body);
  }
}

TEST_F(HttpClientTest, AnErrorStatusIsAnAnswerNotAFailure) {
  auto res = HttpClient::send(get(srv.url("/missing")));
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->head.status, 404);
  EXPECT_EQ(res->body, "nope");

  Request head = get(srv.url("/big"));
  head.method = "HEAD";
  auto h = HttpClient::send(head);
  ASSERT_TRUE(h.ok()) << h.error();
  EXPECT_EQ(h->head.status, 200);
  EXPECT_EQ(h->body, "");
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyToWebSchemes) {
  auto followed = HttpClient::send(get(srv.url("/to-echo")));
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->head.status, 200);
  EXPECT_EQ(followed->head.final_url, srv.url("/echo"));
  EXPECT_EQ(header(followed->head.headers, "Location"), "<absent>");  // the final response's headers only

  Request not_followed = get(srv.url("/to-echo"));
  not_followed.follow_redirects = false;
  auto kept = HttpClient::send(not_followed);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept->head.status, 302);

  auto to_file = HttpClient::send(get(srv.url("/to-file")));
  ASSERT_FALSE(to_file.ok());
  EXPECT_FALSE(to_file.error().empty());

  auto direct_file = HttpClient::send(get("file:///etc/hostname"));
  ASSERT_FALSE(direct_file.ok());

  // Streaming: a refused redirect is never handed over as the final head.
  bool head_seen = false;
  Stream stream;
  stream.on_head = [&](const ResponseHead&) { head_seen = true; };
  stream.on_chunk = [](std::string_view) { return true; };
  auto streamed = HttpClient::send_streaming(get(srv.url("/to-file")), stream);
  ASSERT_FALSE(streamed.ok());
  EXPECT_FALSE(head_seen);
}

TEST_F(HttpClientTest, TransportFailuresCarryTheTransportsText) {
  // A port nobody listens on: bind one, learn its number, close it.
  int port = 0;
  {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    ::close(fd);  // never listened: connecting is refused
  }
  auto refused = HttpClient::send(get("http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("onnect"), std::string::npos) << refused.error();

  auto bad_url = HttpClient::send(get("not a url"));
  ASSERT_FALSE(bad_url.ok());
  EXPECT_FALSE(bad_url.error().empty());
}

TEST_F(HttpClientTest, AStalledTransferFailsAtTheStallLimit) {
  Request req = get(srv.url("/stall"));
  req.low_speed_time = 1s;
  auto res = HttpClient::send(req);
  ASSERT_FALSE(res.ok());
  EXPECT_NE(res.error().find("slow"), std::string::npos) << res.error();
}

TEST_F(HttpClientTest, TheStallLimitCountsBytesInTheWholeWindow) {
  // 360 bytes in every 6 s: more than 100 in the window, although far less
  // than 100 a second, for longer than one window. The server's pieces may
  // come more than three times slower than it sends them on a loaded machine
  // and still fill the window.
  Request req = get(srv.url("/slow-steady"));
  req.low_speed_bytes = 100;
  req.low_speed_time = 6s;
  auto res = HttpClient::send(req);
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->body.size(), 420u);
}

TEST_F(HttpClientTest, AnAddressWithoutAWebSchemeIsNeverSent) {
  std::atomic<int> reached{0};
  srv.server.Get("/api/sync/check", [&](const httplib::Request&, httplib::Response& res) {
    ++reached;
    res.set_content("{}", "application/json");
  });
  const std::string host_port = "127.0.0.1:" + std::to_string(srv.port());
  for (std::string url : {host_port + "/api/sync/check", "//" + host_port + "/api/sync/check",
                          "ftp://" + host_port + "/x", " http://" + host_port + "/api/sync/check"}) {
    SCOPED_TRACE(url);
    Request req = get(url);
    req.headers.emplace_back("Authorization", "Bearer t0k");
    auto res = HttpClient::send(req);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error(), no_scheme_text);
  }
  EXPECT_EQ(reached.load(), 0);
  auto upper = HttpClient::send(get("HTTP://" + host_port + "/api/sync/check"));
  ASSERT_TRUE(upper.ok()) << upper.error();
  EXPECT_EQ(reached.load(), 1);
}

TEST_F(HttpClientTest, AMethodOrHeaderThatWouldAddLinesIsNeverSent) {
  std::atomic<int> reached{0};
  srv.server.Get("/counted", [&](const httplib::Request&, httplib::Response& res) {
    ++reached;
    res.set_content("{}", "application/json");
  });
  const std::string control = "the value of the request header X-Ok holds a control character";
  struct Row {
    std::string method;
    Headers headers;
    std::string text;
    std::string url_tail = "";
  } rows[] = {
      {"GET /counted HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET", {}, std::string(bad_method_text)},
      {"", {}, std::string(bad_method_text)},
      {"GET", {{"X-Ok", "1\r\nX-Injected: 1"}}, control},
      {"GET", {{"X-Ok", std::string("a\0b", 3)}}, control},
      {"GET", {{"X-Ok", "a\x1b[2Jb"}}, control},
      {"GET", {{"X-Ok", "a\x7f"}}, control},
      {"GET", {{"X-Ok", "a\vb"}}, control},
      {"GET", {{"X-Injected: 1\r\nX", "1"}}, std::string(bad_header_name_text)},
      // The address would end at the NUL, a request to another path.
      {"GET", {}, std::string(nul_in_address_text), std::string("\0/../other", 10)},
      {"POST", {{"Content-Length", "3"}, {"transfer-encoding", "chunked"}}, std::string(two_framings_text)},
      {"POST", {{"Content-Length", "3"}, {"content-length", "5"}}, std::string(two_lengths_text)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method);
    Request req = get(srv.url("/counted") + row.url_tail);
    req.method = row.method;
    req.headers = row.headers;
    auto res = HttpClient::send(req);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error(), row.text);
  }
  EXPECT_EQ(reached.load(), 0);
}

TEST_F(HttpClientTest, BodiesOverTheCapFail) {
  for (const char* path : {"/big", "/big-chunked"}) {
    SCOPED_TRACE(path);
    Request req = get(srv.url(path));
    req.max_body_bytes = 4096;
    auto res = HttpClient::send(req);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error(), body_too_large_text);
    req.max_body_bytes = 5000;
    auto fits = HttpClient::send(req);
    ASSERT_TRUE(fits.ok()) << fits.error();
    EXPECT_EQ(fits->body.size(), 5000u);
  }
}

TEST_F(HttpClientTest, StreamingGivesTheHeadFirstAndStopsWhenAsked) {
  // Head before any chunk; the caller stops after the second chunk.
  std::vector<std::string> seen;
  Stream stop_early;
  stop_early.on_head = [&](const ResponseHead& h) { seen.push_back("head " + std::to_string(h.status)); };
  stop_early.on_chunk = [&](std::string_view) {
    seen.push_back("chunk");
    return seen.size() < 3;
  };
  auto stopped = HttpClient::send_streaming(get(srv.url("/trickle")), stop_early);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), cancelled_text);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "head 200");

  // Cancelled from another thread while the body trickles in.
  std::atomic<bool> cancel{false};
  std::atomic<bool> got_head{false};
  Stream cancellable;
  cancellable.on_head = [&](const ResponseHead&) { got_head = true; };
  cancellable.on_chunk = [](std::string_view) { return true; };
  cancellable.cancel = &cancel;
  std::thread canceller([&] {
    while (!got_head) std::this_thread::sleep_for(10ms);
    cancel = true;
  });
  auto cancelled = HttpClient::send_streaming(get(srv.url("/trickle")), cancellable);
  canceller.join();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), cancelled_text);

  // A streamed body that completes answers the head.
  std::string body;
  Stream whole;
  whole.on_chunk = [&](std::string_view c) {
    body.append(c);
    return true;
  };
  auto done = HttpClient::send_streaming(get(srv.url("/big")), whole);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(done->status, 200);
  EXPECT_EQ(body.size(), 5000u);
}

}  // namespace
