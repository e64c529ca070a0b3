#include "auth_server/auth_server.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>
#include <thread>

#include "auth_server/auth_query.h"
#include "auth_server/http_listener.h"
#include "records/json_value.h"

namespace pellorin::auth_server {
namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kPlain = "text/plain; charset=utf-8";

void add_cors(bool preflight, HttpAnswer& res) {
  res.headers.emplace_back("Access-Control-Allow-Origin", "*");
  res.headers.emplace_back("Vary", "origin, access-control-request-method, access-control-request-headers");
  if (preflight) {
    res.headers.emplace_back("Access-Control-Allow-Methods", "*");
    res.headers.emplace_back("Access-Control-Allow-Headers", "*");
  } else {
    res.headers.emplace_back("Access-Control-Expose-Headers", "*");
  }
}

void answer_empty(HttpAnswer& res, int status) {
  res.status = status;
  res.body.clear();
}

void answer(HttpAnswer& res, int status, std::string body, std::string_view type) {
  res.status = status;
  res.headers.emplace_back("Content-Type", std::string(type));
  res.body = std::move(body);
}

// A value for a log line: escaped as a JSON string is, without the quotes, so
// that it cannot start a line of its own.
std::string log_text(std::string_view value) {
  std::string out;
  json::write_string(value, out);
  return out.substr(1, out.size() - 2);
}

// One whole line per write, so that lines of concurrent requests never mix.
void log_line(std::ostream& stream, const std::string& line) { stream << (line + "\n") << std::flush; }

const std::string* find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (n.size() == name.size() && strncasecmp(n.data(), name.data(), name.size()) == 0) return &v;
  return nullptr;
}

// Whether a sign-in redirect came as a browser's top-level navigation, the
// only way the cloud service sends one. A page that fetches the address, or
// loads it as an image, a script or a frame, is told apart by the fetch
// metadata its browser adds (Sec-Fetch-Mode, Sec-Fetch-Dest) or by the Origin
// header that a cross-origin request carries; a navigation by GET carries no
// Origin. The redirect carries no state of the sign-in that could be
// compared, so a forged top-level navigation still gets through.
bool from_top_level_navigation(const HttpHeaders& headers) {
  if (find_header(headers, "Origin") != nullptr) return false;
  const std::string* mode = find_header(headers, "Sec-Fetch-Mode");
  if (mode != nullptr && strcasecmp(mode->c_str(), "navigate") != 0) return false;
  const std::string* dest = find_header(headers, "Sec-Fetch-Dest");
  if (dest != nullptr && strcasecmp(dest->c_str(), "document") != 0) return false;
  return true;
}

}  // namespace

struct AuthServer::Impl {
  dispatch::AppHandle& app;
  AuthServerOptions options;
  std::unique_ptr<HttpListener> listener;
  std::thread thread;

  Impl(dispatch::AppHandle& a, AuthServerOptions o) : app(a), options(std::move(o)) {}

  void handle_callback(std::string_view query, HttpAnswer& res) {
    auto parsed = parse_auth_callback_query(query);
    if (!parsed.ok()) return answer(res, 400, "Failed to deserialize query string: " + parsed.error(), kPlain);
    auto& q = parsed.value();
    log_line(std::cout, "Auth callback received: " + debug_auth_callback_query(q));
    if (!q.token || !q.refresh || !q.provider) {
      log_line(std::cerr, "Missing required parameters in auth callback");
      return answer_empty(res, 400);
    }
    app.emit("auth-success", auth_success_payload_to_json({*q.token, *q.refresh, *q.provider}));
    log_line(std::cout, "Auth success event emitted for provider: " + log_text(*q.provider));
    answer(res, 200, auth_success_page(options.web_app_url), kHtml);
  }

  void handle_error(std::string_view query, HttpAnswer& res) {
    auto parsed = parse_auth_error_query(query);
    if (!parsed.ok()) return answer(res, 400, "Failed to deserialize query string: " + parsed.error(), kPlain);
    auto& q = parsed.value();
    log_line(std::cout, "Auth error received: " + debug_auth_error_query(q));
    AuthErrorPayload payload{q.message.value_or(std::string(kDefaultAuthErrorMessage)),
                             q.provider.value_or(std::string(kDefaultAuthProvider))};
    app.emit("auth-error", auth_error_payload_to_json(payload));
    log_line(std::cout, "Auth error event emitted for provider: " + log_text(payload.provider));
    answer(res, 200, auth_failure_page(payload.message, options.web_app_url), kHtml);
  }

  static void handle_health(HttpAnswer& res) {
    answer(res, 200, R"({"status":"ok","service":"auth-callback-server"})", "application/json");
  }

  // Every request comes here, so every answer (404, 405, HEAD, OPTIONS included)
  // is written by this code. Paths match exactly, on the path as sent.
  HttpAnswer route(const HttpRequest& req) {
    HttpAnswer res;
    add_cors(req.method == "OPTIONS", res);
    if (req.method == "OPTIONS") {
      answer_empty(res, 200);
      return res;
    }
    enum class Route { Callback, Error, Health, None } route = Route::None;
    if (req.path == "/auth/callback") route = Route::Callback;
    else if (req.path == "/auth/error") route = Route::Error;
    else if (req.path == "/health") route = Route::Health;
    if (route == Route::None) {
      answer_empty(res, 404);
      return res;
    }
    // A HEAD would run a redirect's handler (emit its event) with no page to
    // show: no browser's navigation sends one, so the two redirects take GET
    // alone and a HEAD leaves the sign-in as it is.
    const bool head_allowed = route == Route::Health;
    if (req.method != "GET" && (req.method != "HEAD" || !head_allowed)) {
      res.headers.emplace_back("Allow", head_allowed ? "GET,HEAD" : "GET");
      answer_empty(res, 405);
      return res;
    }
    // A redirect that no browser navigation brought gets the answer of a
    // redirect without its parameters, and emits nothing.
    if (route != Route::Health && !from_top_level_navigation(req.headers)) {
      log_line(std::cerr, std::string("Refused an auth ") + (route == Route::Callback ? "callback" : "error") +
                              " request that was no browser navigation");
      answer_empty(res, 400);
      return res;
    }
    // HEAD (the health check's) runs the GET handler; the listener leaves the body out.
    switch (route) {
      case Route::Callback: handle_callback(req.query, res); break;
      case Route::Error: handle_error(req.query, res); break;
      default: handle_health(res); break;
    }
    return res;
  }
};

AuthServer::AuthServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AuthServer::~AuthServer() { stop(); }

Result<std::unique_ptr<AuthServer>> AuthServer::bind(dispatch::AppHandle& app, AuthServerOptions options) {
  auto impl = std::make_unique<Impl>(app, std::move(options));
  PELLORIN_TRY(impl->listener, HttpListener::bind(kAuthServerHost, impl->options.port, impl->options.limits));
  return std::unique_ptr<AuthServer>(new AuthServer(std::move(impl)));
}

Result<std::unique_ptr<AuthServer>> AuthServer::start(dispatch::AppHandle& app, AuthServerOptions options) {
  PELLORIN_TRY(auto server, bind(app, std::move(options)));
  AuthServer* s = server.get();
  // The socket listens already: connections wait in its queue until serve() runs.
  s->impl_->thread = std::thread([s] { s->serve(); });
  return server;
}

int AuthServer::port() const { return impl_->listener->port(); }

void AuthServer::serve() {
  log_line(std::cout, "Auth callback server listening on http://" + std::string(kAuthServerHost) + ":" +
                          std::to_string(port()));
  Impl* self = impl_.get();
  impl_->listener->serve([self](const HttpRequest& req) { return self->route(req); },
                         [](HttpAnswer& res) { add_cors(false, res); });
}

void AuthServer::stop() {
  if (!impl_) return;
  impl_->listener->stop();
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
