#pragma once
// The sign-in callback server: the browser's last stop after a sign-in in the
// browser. "/auth/callback" (token, refresh, provider) emits "auth-success",
// "/auth/error" (message, provider) emits "auth-error", "/health" says it is up;
// each redirect answers the tab with a result page. Only a browser's top-level
// navigation is taken as a redirect: a request that carries an Origin header, or
// fetch metadata of anything but a document navigation, gets 400 and emits
// nothing, so a page the user visits cannot hand the program another account's
// tokens by fetching the address. It listens on loopback only,
// serves every connection side by side from one thread of its own (see
// HttpListener), keeps no record of requests or tokens and touches nothing but
// the application handle.

#include <memory>
#include <string>
#include <string_view>

#include "auth_server/auth_pages.h"
#include "auth_server/http_listener.h"
#include "common/result.h"
#include "dispatch/app_handle.h"

namespace pellorin::auth_server {

inline constexpr std::string_view kAuthServerHost = "127.0.0.1";
inline constexpr int kAuthServerPort = 1430;

struct AuthServerOptions {
  int port = kAuthServerPort;  // 0: any free port (tests)
  std::string web_app_url = std::string(kWebAppUrl);
  HttpLimits limits;
};

class AuthServer {
 public:
  // Binds 127.0.0.1:port; fails with the system's text when it cannot.
  static Result<std::unique_ptr<AuthServer>> bind(dispatch::AppHandle& app, AuthServerOptions options = {});
  // bind(), then serve() on a thread of the server's own.
  static Result<std::unique_ptr<AuthServer>> start(dispatch::AppHandle& app, AuthServerOptions options = {});

  ~AuthServer();  // stop()
  AuthServer(const AuthServer&) = delete;
  AuthServer& operator=(const AuthServer&) = delete;

  int port() const;
  // Writes the listening line and answers requests until stop().
  void serve();
  void stop();

 private:
  struct Impl;
  explicit AuthServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The server thread's body: bind, then serve for good; a bind failure is written
// to standard error as "Failed to start auth server: " and its reason, and the
// call returns.
void run_auth_server_thread(dispatch::AppHandle& app, AuthServerOptions options);

// Setup's call: starts the server on 127.0.0.1:1430 on a detached thread and
// returns at once. When the port cannot be bound, "Failed to start auth server: "
// and the reason go to standard error and the program runs on without it.
// `app` must live as long as the process.
void spawn_auth_server(dispatch::AppHandle& app);

}  // namespace pellorin::auth_server
