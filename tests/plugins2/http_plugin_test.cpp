// The http plugin against loopback servers: the head answered before the body
// is there, the body read in pieces, cancels that stop the native transfer,
// URLs outside the scopes refused, redirects to other schemes refused.

#include "desktop/plugins/http_plugin.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <glib.h>
#include <thread>

#include "../net/loopback_server.h"
#include "dispatch/task_runtime.h"
#include "net/http_client.h"
#include "plugin_call.h"

using namespace pellorin;
using namespace pellorin::desktop;
using namespace pellorin::desktop::plugins;
using namespace pellorin::desktop::testing;
using namespace std::chrono_literals;

namespace {

class LoopbackServer : public pellorin::testing::LoopbackServer {
 public:
  std::atomic<bool> client_gone{false};  // a held body found the connection closed
  std::atomic<int> requests{0};
};

std::string base64(std::string_view bytes) {
  gchar* t = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(t);
  g_free(t);
  return out;
}

std::string unbase64(const std::string& text) {
  gsize n = 0;
  guchar* b = g_base64_decode(text.c_str(), &n);
  std::string out(reinterpret_cast<char*>(b), n);
  g_free(b);
  return out;
}

json::Value parsed(const std::string& answer) {
  EXPECT_TRUE(answer.starts_with("ok:")) << answer;
  auto v = json::parse(answer.substr(3));
  return v.ok() ? *v : json::Value();
}

class HttpPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.server.Get("/hello", [this](const httplib::Request&, httplib::Response& res) {
      ++server.requests;
      res.set_header("X-Probe", "yes");
      // The head goes out first; the body only once the test lets it.
      res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
        sink.write("hello ", 6);
        server.hold();
        sink.write("world", 5);
        sink.done();
        return true;
      });
    });
    server.server.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
        while (!server.release) {
          if (!sink.write("x", 1)) {
            server.client_gone = true;
            return false;
          }
          std::this_thread::sleep_for(20ms);
        }
        sink.done();
        return true;
      });
    });
    server.server.Get("/slow-head", [this](const httplib::Request&, httplib::Response& res) {
      server.hold();
      res.set_content("late", "text/plain");
    });
    server.server.Get("/silent-35s", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(35s);
      res.set_content("thought it over", "text/plain");
    });
    server.server.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      ++server.requests;
      res.status = 201;
      res.set_content(req.method + " " + req.get_header_value("X-Token") + " " + req.body, "text/plain");
    });
    // Every Content-Length the request came with, then its body.
    server.server.Post("/lengths", [this](const httplib::Request& req, httplib::Response& res) {
      ++server.requests;
      std::string seen;
      for (size_t i = 0; i < req.get_header_value_count("Content-Length"); ++i)
        seen += req.get_header_value("Content-Length", i) + " ";
      res.set_content(seen + "| " + req.body, "text/plain");
    });
    server.server.Get("/to-ftp", [this](const httplib::Request&, httplib::Response& res) {
      ++server.requests;
      res.set_redirect("ftp://127.0.0.1/file");
    });
    server.server.Get("/to-file", [this](const httplib::Request&, httplib::Response& res) {
      ++server.requests;
      res.set_redirect("file:///etc/passwd");
    });
    server.start();
  }

  // Makes the request and answers its id.
  uint64_t start_fetch(const std::string& config_json) {
    Answer a;
    fetches.call(plugin_call("http", "fetch", R"({"client_config":)" + config_json + "}"), a.reply());
    auto v = parsed(a.get());
    return v.is_uint() ? v.as_uint() : 0;
  }
  uint64_t get(const std::string& path) { return start_fetch(R"({"method":"GET","url":")" + server.url(path) + R"("})"); }

  std::string call(const std::string& command, uint64_t rid) {
    Answer a;
    fetches.call(plugin_call("http", command, R"({"rid":)" + std::to_string(rid) + "}"), a.reply());
    return a.get();
  }
  void call_async(const std::string& command, uint64_t rid, Answer& a) {
    fetches.call(plugin_call("http", command, R"({"rid":)" + std::to_string(rid) + "}"), a.reply());
  }

  // Reads the body to its end: the bytes, or the failure text.
  std::string read_all(uint64_t rid) {
    std::string body;
    for (int i = 0; i < 1000; ++i) {
      std::string a = call("fetch_read_body", rid);
      if (!a.starts_with("ok:")) return a;
      auto v = parsed(a);
      body += unbase64(v.find("data")->as_string());
      if (v.find("done")->as_bool()) return body;
    }
    return "<endless>";
  }

  LoopbackServer server;
  dispatch::TaskRuntime runtime{4};
  HttpFetches fetches{context::PermissionTable::instance(), [this](std::function<void()> t) { runtime.spawn(std::move(t)); }};
};

TEST_F(HttpPluginTest, HeadArrivesBeforeTheBodyWhichIsReadAfterwards) {
  uint64_t rid = get("/hello");
  ASSERT_GT(rid, 0u);
  // The server holds the rest of the body: the head is answered all the same.
  auto head = parsed(call("fetch_send", rid));
  EXPECT_EQ(head.find("status")->as_uint(), 200u);
  EXPECT_EQ(head.find("url")->as_string(), server.url("/hello"));
  EXPECT_EQ(head.find("rid")->as_uint(), rid);
  bool probe = false;
  for (const auto& h : head.find("headers")->as_array())
    probe = probe || (h.as_array()[0].as_string() == "X-Probe" && h.as_array()[1].as_string() == "yes");
  EXPECT_TRUE(probe) << json::to_compact(head);

  // A read waits for the body; the first piece comes while the rest is held.
  auto first = parsed(call("fetch_read_body", rid));
  EXPECT_EQ(unbase64(first.find("data")->as_string()), "hello ");
  EXPECT_FALSE(first.find("done")->as_bool());
  server.release = true;
  EXPECT_EQ(read_all(rid), "world");
  // Read to its end, the request is gone.
  EXPECT_EQ(fetches.open_requests(), 0u);
  EXPECT_EQ(call("fetch_read_body", rid), "err:the request id " + std::to_string(rid) + " is not an open request");
}

// The page ends its requests at its own limit (60 s for the whole request);
// silence alone does not end a slow answer before that.
TEST_F(HttpPluginTest, AnAnswerAfter35SecondsOfSilenceIsKept) {
  uint64_t rid = get("/silent-35s");
  Answer send;
  call_async("fetch_send", rid, send);
  auto head = parsed(send.get(std::chrono::seconds(60)));
  EXPECT_EQ(head.find("status")->as_uint(), 200u);
  EXPECT_EQ(read_all(rid), "thought it over");
}

TEST_F(HttpPluginTest, RequestBodyAndHeadersReachTheServer) {
  uint64_t rid = start_fetch(R"({"method":"post","url":")" + server.url("/echo") + R"(","headers":[["X-Token","t1"],["Content-Type","application/json"]],"data":")" +
                             base64(R"({"a":1})") + R"("})");
  auto head = parsed(call("fetch_send", rid));
  EXPECT_EQ(head.find("status")->as_uint(), 201u);
  EXPECT_EQ(read_all(rid), R"(POST t1 {"a":1})");
}

TEST_F(HttpPluginTest, CancelStopsTheNativeTransfer) {
  // An endless body: after the cancel the server finds the connection closed.
  uint64_t endless = get("/endless");
  parsed(call("fetch_send", endless));
  parsed(call("fetch_read_body", endless));
  EXPECT_EQ(call("fetch_cancel", endless), "ok:null");
  for (int i = 0; i < 1000 && !server.client_gone; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(server.client_gone);
  EXPECT_EQ(fetches.open_requests(), 0u);
}

TEST_F(HttpPluginTest, CancelFailsWhatWaits) {
  // A read waiting for a held body.
  uint64_t held_body = get("/hello");
  parsed(call("fetch_send", held_body));
  parsed(call("fetch_read_body", held_body));  // "hello "
  Answer read;
  call_async("fetch_read_body", held_body, read);
  // A send waiting for a held head.
  uint64_t held_head = get("/slow-head");
  Answer send;
  call_async("fetch_send", held_head, send);

  EXPECT_EQ(call("fetch_cancel", held_body), "ok:null");
  EXPECT_EQ(call("fetch_cancel", held_head), "ok:null");
  EXPECT_EQ(read.get(), "err:request cancelled");
  EXPECT_EQ(send.get(), "err:request cancelled");
  // A second cancel, or one of an id never given, changes nothing.
  EXPECT_EQ(call("fetch_cancel", held_body), "ok:null");
  EXPECT_EQ(call("fetch_cancel", 999), "ok:null");
}

TEST_F(HttpPluginTest, UrlsOutsideTheScopesAreRefused) {
  for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/file", "data:text/plain,hi",
                                "javascript:alert(1)", "ws://127.0.0.1/socket"}) {
    SCOPED_TRACE(url);
    Answer a;
    fetches.call(plugin_call("http", "fetch", R"({"client_config":{"method":"GET","url":")" + url + R"("}})"), a.reply());
    EXPECT_EQ(a.get(), "err:url not allowed on the configured scope: " + url);
  }
  EXPECT_EQ(fetches.open_requests(), 0u);

  // A call that carries no scope at all admits nothing.
  PluginCall bare = plugin_call("http", "fetch", R"({"client_config":{"url":")" + server.url("/hello") + R"("}})");
  bare.grants.clear();
  Answer a;
  fetches.call(bare, a.reply());
  EXPECT_EQ(a.get(), "err:url not allowed on the configured scope: " + server.url("/hello"));
}

// A method or header that would add lines of its own to the request's head is
// refused before a request id is given, and nothing reaches the server.
TEST_F(HttpPluginTest, CraftedMethodsAndHeadersAreRefused) {
  const std::string url = server.url("/hello");
  const std::string method_text = "err:" + std::string(net::bad_method_text);
  const std::string name_text = "err:" + std::string(net::bad_header_name_text);
  const std::string control_text = "err:the value of the request header X-Ok holds a control character";
  struct Row {
    std::string config_tail, answer;
  } rows[] = {
      {R"("method":"GET\r\nX-Injected: 1")", method_text},
      {R"("method":"GET /other HTTP/1.1")", method_text},
      {R"("method":"GET\u0000")", method_text},
      {R"("method":"G(E)T")", method_text},
      {R"("method":"")", method_text},
      {R"("headers":[["X-Ok","1\r\nX-Injected: 1"]])", control_text},
      {R"("headers":[["X-Ok","1\nX-Injected: 1"]])", control_text},
      {R"("headers":[["X-Ok","a\u0000b"]])", control_text},
      {R"("headers":[["X-Ok","a\u001bb"]])", control_text},
      {R"("headers":[["Content-Length","1"],["Transfer-Encoding","chunked"]],"data":"YQ==")",
       "err:" + std::string(net::transfer_encoding_text)},
      {R"("headers":[["X-Injected: 1\r\nX-Ok","1"]])", name_text},
      {R"("headers":[["X Ok","1"]])", name_text},
      {R"("headers":[["","1"]])", name_text},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.config_tail);
    Answer a;
    fetches.call(plugin_call("http", "fetch", R"({"client_config":{"url":")" + url + R"(",)" + row.config_tail + "}}"),
                 a.reply());
    EXPECT_EQ(a.get(), row.answer);
  }
  EXPECT_EQ(fetches.open_requests(), 0u);
  EXPECT_EQ(server.requests, 0);
  // Tokens of every kind, and values with tabs and other text, go out as given.
  uint64_t rid = start_fetch(R"({"method":"get","url":")" + url + R"(","headers":[["X-A.b_c~1","tab\tand ü"]]})");
  ASSERT_GT(rid, 0u);
  EXPECT_TRUE(call("fetch_send", rid).starts_with("ok:"));
  server.release = true;
  EXPECT_EQ(read_all(rid), "hello world");
}

// The plugin sends the page's body as it is, framed by its own length: the
// page's Content-Length, given once, twice, or saying otherwise, is dropped and
// the request goes out with one Content-Length, the body's (as fetch() sends
// it), so that a server and a proxy before it never read two different
// requests. A Transfer-Encoding of the page's is refused before a request id
// is given.
TEST_F(HttpPluginTest, TheBodyIsFramedByItsOwnLength) {
  const std::string abc = base64("abc");
  struct Row {
    std::string headers, data, seen;  // seen: the Content-Length headers at the server, then the body
  } rows[] = {
      {R"([["Content-Length","3"]])", abc, "3 | abc"},
      {R"([["Content-Length"," 003 "]])", abc, "3 | abc"},
      {R"([["Content-Length","3"],["content-length","3"]])", abc, "3 | abc"},
      {R"([["Content-Length","3"],["Content-Length","5"]])", abc, "3 | abc"},
      {R"([["Content-Length","3, 5"]])", abc, "3 | abc"},
      {R"([["Content-Length","0"]])", abc, "3 | abc"},
      {R"([["CONTENT-LENGTH","4"]])", abc, "3 | abc"},
      {R"([["Content-Length","+3"]])", abc, "3 | abc"},
      {R"([["Content-Length",""]])", abc, "3 | abc"},
      {R"([["Content-Length","3"]])", "", "0 | "},
      {R"([])", abc, "3 | abc"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.headers + " " + row.data);
    uint64_t rid = start_fetch(R"({"method":"POST","url":")" + server.url("/lengths") + R"(","headers":)" +
                               row.headers + R"(,"data":")" + row.data + R"("})");
    ASSERT_GT(rid, 0u);
    EXPECT_TRUE(call("fetch_send", rid).starts_with("ok:"));
    EXPECT_EQ(read_all(rid), row.seen);
  }
  EXPECT_EQ(server.requests, int(std::size(rows)));
  for (const char* headers : {R"([["Transfer-Encoding","chunked"]])", R"([["transfer-encoding","identity"]])"}) {
    SCOPED_TRACE(headers);
    Answer a;
    fetches.call(plugin_call("http", "fetch",
                             R"({"client_config":{"method":"POST","url":")" + server.url("/lengths") +
                                 R"(","headers":)" + headers + R"(,"data":")" + abc + R"("}})"),
                 a.reply());
    EXPECT_EQ(a.get(), "err:" + std::string(net::transfer_encoding_text));
  }
  EXPECT_EQ(fetches.open_requests(), 0u);
  EXPECT_EQ(server.requests, int(std::size(rows)));
}

TEST_F(HttpPluginTest, RedirectsToOtherSchemesAreRefused) {
  // The client follows redirects to http and https only: a hop elsewhere is not
  // taken, and the request fails with the transport's own text.
  for (const std::string path : {"/to-ftp", "/to-file"}) {
    SCOPED_TRACE(path);
    uint64_t rid = get(path);
    std::string outcome = call("fetch_send", rid);
    if (outcome.starts_with("ok:")) outcome = read_all(rid);
    EXPECT_TRUE(outcome.starts_with("err:")) << outcome;
    EXPECT_NE(outcome.find("Protocol"), std::string::npos) << outcome;
    EXPECT_EQ(fetches.open_requests(), 0u);
  }
  EXPECT_EQ(server.requests, 2);
}

TEST_F(HttpPluginTest, ArgumentAndOrderFaultsHaveTexts) {
  struct Row {
    std::string command, args, answer;
  } rows[] = {
      {"fetch", "{}", "err:invalid args `client_config` for command `plugin:http|fetch`: command plugin:http|fetch missing required key client_config"},
      {"fetch", R"({"client_config":{"method":"GET"}})", "err:the request has no URL"},
      {"fetch", R"({"client_config":{"url":"http://127.0.0.1/","headers":[["a"]]}})", "err:the request headers must be a list of [name, value] pairs"},
      {"fetch", R"({"client_config":{"url":"http://127.0.0.1/","data":"***"}})", "err:The data is not base64 text"},
      {"fetch_send", R"({"rid":77})", "err:the request id 77 is not an open request"},
      {"fetch_read_body", R"({"rid":77})", "err:the request id 77 is not an open request"},
      {"fetch_all", "{}", "err:Command plugin:http|fetch_all not found"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command + " " + row.args);
    Answer a;
    fetches.call(plugin_call("http", row.command, row.args), a.reply());
    EXPECT_EQ(a.get(), row.answer);
  }
  // The body is read only after the head.
  uint64_t rid = get("/slow-head");
  EXPECT_EQ(call("fetch_read_body", rid), "err:the response head has not arrived yet");
  server.release = true;
}

}  // namespace
