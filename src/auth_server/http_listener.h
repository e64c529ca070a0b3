#pragma once
// The callback server's HTTP/1.1 listener: one thread, non-blocking sockets and
// one poll loop, so that no client can hold up another. A request head has to
// arrive whole within a few seconds of its first byte, a kept-alive connection
// with no next request closes soon, heads and bodies are capped (431 and 413
// beyond), and the connections are served side by side up to a high limit.
// The port is bound without SO_REUSEPORT, so a port that another socket
// listens on is refused rather than shared. Header values may hold no control
// character but HTAB. Only the user who runs the program is served: a
// connection whose other end belongs to another user is closed at once.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace pellorin::auth_server {

struct HttpLimits {
  size_t max_head_bytes = 64 * 1024;    // request line and headers; 431 beyond
  size_t max_body_bytes = 1024 * 1024;  // 413 beyond
  // From a connection's start, or from the first byte of a later request, to
  // the end of the request's head.
  std::chrono::milliseconds head_timeout{5000};
  // A kept-alive connection that starts no next request.
  std::chrono::milliseconds idle_timeout{2000};
  // From the end of a head to the end of its body.
  std::chrono::milliseconds body_timeout{10000};
  // An answer the client does not take in.
  std::chrono::milliseconds write_timeout{10000};
  size_t max_connections = 512;
  // Connections from sockets of another user of this machine are closed
  // unanswered (the peer's uid from the kernel's socket tables).
  bool this_user_only = true;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent
  // The path of the target: an absolute-form target ("http://host/path?q") is
  // read as its path; compared as sent, without decoding.
  std::string path;
  std::string query;  // after "?" up to a "#"; empty when there is none
  HttpHeaders headers;
  std::string body;
};

struct HttpAnswer {
  int status = 200;
  HttpHeaders headers;  // Content-Length and Connection are the listener's
  std::string body;     // left out for HEAD; its length still goes out
};

// Answers one request; runs on the listener's thread, so it must not block.
using HttpHandler = std::function<HttpAnswer(const HttpRequest&)>;
// Adds to the answers the listener makes itself (400, 413, 431).
using HttpDecorator = std::function<void(HttpAnswer&)>;

class HttpListener {
 public:
  // Binds and listens on host:port (0: any free port); the system's text when
  // it cannot ("Address already in use (os error 98)").
  static Result<std::unique_ptr<HttpListener>> bind(std::string_view host, int port, HttpLimits limits = {});

  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  int port() const;
  // Serves on the calling thread until stop().
  void serve(const HttpHandler& handler, const HttpDecorator& decorate = nullptr);
  // From any thread: serve() returns soon after, every connection closed.
  void stop();

 private:
  struct Impl;
  explicit HttpListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The reason phrase of a status the listener or its handler answers.
std::string_view http_reason(int status);

}  // namespace pellorin::auth_server
