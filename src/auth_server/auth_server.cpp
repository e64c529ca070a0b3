#include "auth_server/auth_server.h"

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>
#include <thread>

#include "auth_server/auth_query.h"

namespace pellorin::auth_server {
namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kPlain = "text/plain; charset=utf-8";

void add_cors(const httplib::Request& req, httplib::Response& res) {
  res.set_header("Access-Control-Allow-Origin", "*");
  res.set_header("Vary", "origin, access-control-request-method, access-control-request-headers");
  if (req.method == "OPTIONS") {
    res.set_header("Access-Control-Allow-Methods", "*");
    res.set_header("Access-Control-Allow-Headers", "*");
  } else {
    res.set_header("Access-Control-Expose-Headers", "*");
  }
}

void answer_empty(httplib::Response& res, int status) {
  res.status = status;
  res.body.clear();
}

void answer(httplib::Response& res, int status, std::string body, std::string_view type) {
  res.status = status;
  res.set_content(std::move(body), std::string(type).c_str());
}

// One whole line per write, so that lines of concurrent requests never mix.
void log_line(std::ostream& stream, const std::string& line) { stream << (line + "\n") << std::flush; }

std::string system_error_text(int e) {
  return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")";
}

}  // namespace

struct AuthServer::Impl {
  dispatch::AppHandle& app;
  AuthServerOptions options;
  httplib::Server server;
  int port = 0;
  std::thread thread;

  Impl(dispatch::AppHandle& a, AuthServerOptions o) : app(a), options(std::move(o)) {}

  void handle_callback(std::string_view query, httplib::Response& res) {
    auto parsed = parse_auth_callback_query(query);
    if (!parsed.ok()) return answer(res, 400, "Failed to deserialize query string: " + parsed.error(), kPlain);
    auto& q = parsed.value();
    log_line(std::cout, "Auth callback received: " + debug_auth_callback_query(q));
    if (!q.token || !q.refresh || !q.provider) {
      log_line(std::cerr, "Missing required parameters in auth callback");
      return answer_empty(res, 400);
    }
    app.emit("auth-success", auth_success_payload_to_json({*q.token, *q.refresh, *q.provider}));
    log_line(std::cout, "Auth success event emitted for provider: " + *q.provider);
    answer(res, 200, auth_success_page(options.web_app_url), kHtml);
  }

  void handle_error(std::string_view query, httplib::Response& res) {
    auto parsed = parse_auth_error_query(query);
    if (!parsed.ok()) return answer(res, 400, "Failed to deserialize query string: " + parsed.error(), kPlain);
    auto& q = parsed.value();
    log_line(std::cout, "Auth error received: " + debug_auth_error_query(q));
    AuthErrorPayload payload{q.message.value_or(std::string(kDefaultAuthErrorMessage)),
                             q.provider.value_or(std::string(kDefaultAuthProvider))};
    app.emit("auth-error", auth_error_payload_to_json(payload));
    log_line(std::cout, "Auth error event emitted for provider: " + payload.provider);
    answer(res, 200, auth_failure_page(payload.message, options.web_app_url), kHtml);
  }

  static void handle_health(httplib::Response& res) {
    answer(res, 200, R"({"status":"ok","service":"auth-callback-server"})", "application/json");
  }

  // Every request comes here, so every answer (404, 405, HEAD, OPTIONS included)
  // is written by this code rather than left to the library's defaults. Paths
  // match exactly, on the path as sent.
  void route(const httplib::Request& req, httplib::Response& res) {
    add_cors(req, res);
    if (req.method == "OPTIONS") return answer_empty(res, 200);

    std::string_view target = req.target;
    size_t mark = target.find('?');
    std::string_view path = target.substr(0, mark);
    std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
    if (size_t hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);

    enum class Route { Callback, Error, Health, None } route = Route::None;
    if (path == "/auth/callback") route = Route::Callback;
    else if (path == "/auth/error") route = Route::Error;
    else if (path == "/health") route = Route::Health;
    if (route == Route::None) return answer_empty(res, 404);
    if (req.method != "GET" && req.method != "HEAD") {
      res.set_header("Allow", "GET,HEAD");
      return answer_empty(res, 405);
    }
    // HEAD runs the GET handler; the library leaves the body out.
    switch (route) {
      case Route::Callback: return handle_callback(query, res);
      case Route::Error: return handle_error(query, res);
      default: return handle_health(res);
    }
  }
};

AuthServer::AuthServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AuthServer::~AuthServer() { stop(); }

Result<std::unique_ptr<AuthServer>> AuthServer::bind(dispatch::AppHandle& app, AuthServerOptions options) {
  auto impl = std::make_unique<Impl>(app, std::move(options));
  Impl* self = impl.get();
  // Every method on every path comes to route(); HEAD arrives as a GET route.
  // Catch-all routes rather than a pre-routing handler, so that a request body is
  // read (and a kept-alive connection stays in step) before the answer.
  auto handler = [self](const httplib::Request& req, httplib::Response& res) { self->route(req, res); };
  impl->server.Get(".*", handler).Post(".*", handler).Put(".*", handler).Patch(".*", handler)
      .Delete(".*", handler).Options(".*", handler);
  // Small answers go out at once instead of waiting on the peer's delayed ACK.
  impl->server.set_tcp_nodelay(true);
  std::string host(kAuthServerHost);
  errno = 0;
  if (self->options.port == 0) {
    self->port = self->server.bind_to_any_port(host);
    if (self->port <= 0) return fail(errno ? system_error_text(errno) : "could not bind " + host);
  } else {
    if (!self->server.bind_to_port(host, self->options.port)) {
      int e = errno;
      return fail(e ? system_error_text(e) : "could not bind " + host + ":" + std::to_string(self->options.port));
    }
    self->port = self->options.port;
  }
  return std::unique_ptr<AuthServer>(new AuthServer(std::move(impl)));
}

Result<std::unique_ptr<AuthServer>> AuthServer::start(dispatch::AppHandle& app, AuthServerOptions options) {
  PELLORIN_TRY(auto server, bind(app, std::move(options)));
  AuthServer* s = server.get();
  s->impl_->thread = std::thread([s] { s->serve(); });
  for (int i = 0; i < 2500 && !s->impl_->server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return server;
}

int AuthServer::port() const { return impl_->port; }

void AuthServer::serve() {
  log_line(std::cout, "Auth callback server listening on http://" + std::string(kAuthServerHost) + ":" +
                          std::to_string(impl_->port));
  impl_->server.listen_after_bind();
}

void AuthServer::stop() {
  if (!impl_) return;
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void run_auth_server_thread(dispatch::AppHandle& app, AuthServerOptions options) {
  auto server = AuthServer::bind(app, std::move(options));
  if (!server.ok()) {
    log_line(std::cerr, "Failed to start auth server: " + server.error());
    return;
  }
  server.value()->serve();
}

void spawn_auth_server(dispatch::AppHandle& app) {
  try {
    std::thread([&app] { run_auth_server_thread(app, {}); }).detach();
  } catch (const std::system_error& e) {  // no thread to be had: the program runs on without the server
    log_line(std::cerr, std::string("Failed to start auth server: ") + e.what());
  }
}

}  // namespace pellorin::auth_server
