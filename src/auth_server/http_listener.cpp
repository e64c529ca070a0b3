#include "auth_server/http_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <iostream>
#include <optional>

#include "auth_server/peer_user.h"

namespace pellorin::auth_server {
namespace {

using Clock = std::chrono::steady_clock;

std::string system_error_text(int e) {
  return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")";
}

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a comma-separated header value names `token`.
bool lists_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    size_t comma = value.find(',');
    if (equals_ignore_case(trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// The end of the head in `in` (the offset after its empty line), or npos.
size_t head_end(std::string_view in) {
  for (size_t at = in.find('\n'); at != std::string_view::npos; at = in.find('\n', at + 1)) {
    size_t next = at + 1;
    if (next < in.size() && in[next] == '\r') ++next;
    if (next < in.size() && in[next] == '\n') return next + 1;
  }
  return std::string_view::npos;
}

// One line of the head without its line end.
std::string_view take_line(std::string_view& in) {
  size_t lf = in.find('\n');
  std::string_view line = in.substr(0, lf);
  in.remove_prefix(lf == std::string_view::npos ? in.size() : lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

struct Framing {
  bool chunked = false;
  size_t length = 0;
  bool keep_alive = true;
  bool expect_continue = false;
};

// Reads the request line and headers; nullopt for a malformed head.
std::optional<Framing> parse_head(std::string_view head, HttpRequest& req, const HttpLimits& limits,
                                  int& refusal) {
  refusal = 400;
  std::string_view line = take_line(head);
  size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos || sp1 == 0) return std::nullopt;
  size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || sp2 == sp1 + 1) return std::nullopt;
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  for (char c : method)
    if (!is_tchar(c)) return std::nullopt;
  for (char c : target)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return std::nullopt;
  if (version.size() != 8 || !version.starts_with("HTTP/") || version[6] != '.' || version[5] < '0' ||
      version[5] > '9' || version[7] < '0' || version[7] > '9')
    return std::nullopt;
  if (version[5] != '1') {
    refusal = 505;
    return std::nullopt;
  }
  req.method = std::string(method);
  req.target = std::string(target);

  // An absolute-form target stands for its path.
  std::string_view path_and_query = target;
  if (size_t scheme = target.find("://"); scheme != std::string_view::npos && target.front() != '/') {
    std::string_view rest = target.substr(scheme + 3);
    size_t slash = rest.find_first_of("/?#");
    path_and_query = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  size_t hash = path_and_query.find('#');
  if (hash != std::string_view::npos) path_and_query = path_and_query.substr(0, hash);
  size_t mark = path_and_query.find('?');
  req.path = std::string(path_and_query.substr(0, mark));
  if (req.path.empty() && path_and_query.data() != target.data()) req.path = "/";
  req.query = mark == std::string_view::npos ? std::string() : std::string(path_and_query.substr(mark + 1));

  Framing f;
  f.keep_alive = version[7] != '0';
  std::optional<size_t> length;
  bool transfer_encoding = false;
  while (!head.empty()) {
    std::string_view h = take_line(head);
    if (h.empty()) break;
    size_t colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view name = h.substr(0, colon);
    for (char c : name)
      if (!is_tchar(c)) return std::nullopt;
    std::string_view value = trim(h.substr(colon + 1));
    for (char c : value)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return std::nullopt;
    req.headers.emplace_back(std::string(name), std::string(value));
    if (equals_ignore_case(name, "Content-Length")) {
      if (value.empty() || value.size() > 19) {
        if (value.size() > 19 && value.find_first_not_of("0123456789") == std::string_view::npos) {
          refusal = 413;
        }
        return std::nullopt;
      }
      size_t n = 0;
      for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<size_t>(c - '0');
      }
      if (length && *length != n) return std::nullopt;
      length = n;
    } else if (equals_ignore_case(name, "Transfer-Encoding")) {
      transfer_encoding = true;
      if (!equals_ignore_case(value, "chunked")) {
        refusal = 501;
        return std::nullopt;
      }
      f.chunked = true;
    } else if (equals_ignore_case(name, "Connection")) {
      if (lists_token(value, "close")) f.keep_alive = false;
      else if (lists_token(value, "keep-alive")) f.keep_alive = true;
    } else if (equals_ignore_case(name, "Expect")) {
      if (!equals_ignore_case(value, "100-continue")) {
        refusal = 417;
        return std::nullopt;
      }
      f.expect_continue = true;
    }
  }
  if (transfer_encoding && length) return std::nullopt;  // framing two ways: refused, never guessed
  if (length) {
    if (*length > limits.max_body_bytes) {
      refusal = 413;
      return std::nullopt;
    }
    f.length = *length;
  }
  return f;
}

std::string serialize(const HttpAnswer& a, bool head_request, bool keep_alive) {
  std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + std::string(http_reason(a.status)) + "\r\n";
  for (const auto& [name, value] : a.headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
  out += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  out += "\r\n";
  if (!head_request) out += a.body;
  return out;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  Fd(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct Connection {
  enum class State { Head, Body, Writing, Draining } state = State::Head;
  Fd fd;
  std::string in;
  std::string out;
  Clock::time_point deadline;
  bool idle = false;  // waiting for the first byte of a next request
  bool keep_alive = true;
  bool head_request = false;
  bool peer_closed = false;
  HttpRequest request;
  Framing framing;
  // Chunked bodies: the data still due of the current chunk, and whether the
  // line end after it or the trailer section is due.
  size_t chunk_left = 0;
  enum class Chunk { Size, Data, DataEnd, Trailer } chunk = Chunk::Size;
  size_t trailer_bytes = 0;

  explicit Connection(int f) : fd(f) {}
};

}  // namespace

std::string_view http_reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 417: return "Expectation Failed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

struct HttpListener::Impl {
  HttpLimits limits;
  Fd listen_fd;
  Fd wake_fd;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::list<Connection> connections;
  const HttpHandler* handler = nullptr;
  const HttpDecorator* decorate = nullptr;
  Clock::time_point accept_pause_until{};

  Impl(HttpLimits l, Fd listen, Fd wake) : limits(l), listen_fd(std::move(listen)), wake_fd(std::move(wake)) {}

  void refuse(Connection& c, int status) {
    HttpAnswer a;
    a.status = status;
    if (decorate && *decorate) (*decorate)(a);
    c.keep_alive = false;
    c.head_request = false;
    c.out += serialize(a, false, false);
    c.in.clear();
    c.state = Connection::State::Writing;
    c.deadline = Clock::now() + limits.write_timeout;
  }

  void answer(Connection& c) {
    HttpAnswer a = (*handler)(c.request);
    c.keep_alive = c.keep_alive && c.framing.keep_alive;
    c.out += serialize(a, c.head_request, c.keep_alive);
    c.state = Connection::State::Writing;
    c.deadline = Clock::now() + limits.write_timeout;
  }

  // Moves a connection on with what it has read; false when it is to close.
  bool advance(Connection& c) {
    for (;;) {
      switch (c.state) {
        case Connection::State::Head: {
          // Empty lines before a request line are skipped.
          size_t blank = 0;
          while (blank < c.in.size() && (c.in[blank] == '\r' || c.in[blank] == '\n')) ++blank;
          if (blank > 0) c.in.erase(0, blank);
          if (c.in.empty()) {
            if (c.peer_closed) return false;
            return true;
          }
          if (c.idle) {
            c.idle = false;
            c.deadline = Clock::now() + limits.head_timeout;
          }
          size_t end = head_end(c.in);
          if (end == std::string::npos) {
            if (c.in.size() > limits.max_head_bytes) {
              refuse(c, 431);
              continue;
            }
            return !c.peer_closed;
          }
          if (end > limits.max_head_bytes) {
            refuse(c, 431);
            continue;
          }
          c.request = HttpRequest{};
          int refusal = 400;
          auto framing = parse_head(std::string_view(c.in).substr(0, end), c.request, limits, refusal);
          c.in.erase(0, end);
          if (!framing) {
            refuse(c, refusal);
            continue;
          }
          c.framing = *framing;
          c.head_request = c.request.method == "HEAD";
          c.state = Connection::State::Body;
          c.chunk = Connection::Chunk::Size;
          c.trailer_bytes = 0;
          c.deadline = Clock::now() + limits.body_timeout;
          bool body_due = c.framing.chunked || c.framing.length > 0;
          if (body_due && c.framing.expect_continue) c.out += "HTTP/1.1 100 Continue\r\n\r\n";
          continue;
        }
        case Connection::State::Body: {
          auto body = read_body(c);
          if (!body) {
            if (c.state == Connection::State::Body && c.peer_closed) return false;
            if (c.state == Connection::State::Body) return true;
            continue;  // refused
          }
          answer(c);
          continue;
        }
        case Connection::State::Writing:
        case Connection::State::Draining:
          return true;
      }
    }
  }

  // True once the whole body is in c.request.body; false while more is due, or
  // when the body was refused (the state is then Writing).
  std::optional<bool> read_body(Connection& c) {
    std::string& body = c.request.body;
    if (!c.framing.chunked) {
      if (c.in.size() < c.framing.length) return std::nullopt;
      body.assign(c.in, 0, c.framing.length);
      c.in.erase(0, c.framing.length);
      return true;
    }
    size_t at = 0;
    auto consumed = [&] {
      c.in.erase(0, at);
      at = 0;
    };
    for (;;) {
      if (c.chunk == Connection::Chunk::Data) {
        size_t n = std::min(c.chunk_left, c.in.size() - at);
        if (body.size() + n > limits.max_body_bytes) {
          refuse(c, 413);
          return std::nullopt;
        }
        body.append(c.in, at, n);
        at += n;
        c.chunk_left -= n;
        if (c.chunk_left > 0) {
          consumed();
          return std::nullopt;
        }
        c.chunk = Connection::Chunk::DataEnd;
      }
      size_t lf = c.in.find('\n', at);
      if (lf == std::string::npos) {
        consumed();
        if (c.in.size() > 4096) {  // no size line is that long
          refuse(c, 400);
        }
        return std::nullopt;
      }
      std::string_view line(c.in.data() + at, lf - at);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      at = lf + 1;
      switch (c.chunk) {
        case Connection::Chunk::DataEnd:
          if (!line.empty()) {
            refuse(c, 400);
            return std::nullopt;
          }
          c.chunk = Connection::Chunk::Size;
          break;
        case Connection::Chunk::Size: {
          std::string_view digits = line.substr(0, line.find(';'));
          digits = trim(digits);
          if (digits.empty() || digits.size() > 15) {
            refuse(c, digits.empty() ? 400 : 413);
            return std::nullopt;
          }
          size_t n = 0;
          for (char ch : digits) {
            int v = ch >= '0' && ch <= '9' ? ch - '0'
                    : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                    : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                             : -1;
            if (v < 0) {
              refuse(c, 400);
              return std::nullopt;
            }
            n = n * 16 + static_cast<size_t>(v);
          }
          if (body.size() + n > limits.max_body_bytes) {
            refuse(c, 413);
            return std::nullopt;
          }
          c.chunk_left = n;
          c.chunk = n == 0 ? Connection::Chunk::Trailer : Connection::Chunk::Data;
          break;
        }
        case Connection::Chunk::Trailer:
          c.trailer_bytes += line.size() + 2;
          if (c.trailer_bytes > limits.max_head_bytes) {
            refuse(c, 431);
            return std::nullopt;
          }
          if (line.empty()) {
            consumed();
            return true;
          }
          break;
        case Connection::Chunk::Data:
          break;
      }
    }
  }

  // Sends what is due, and goes on with requests that came behind the one
  // answered; false when the connection is to close.
  bool flush(Connection& c) {
    for (;;) {
      while (!c.out.empty()) {
        ssize_t n = ::send(c.fd.get(), c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EINTR) continue;
          if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
          return false;
        }
        c.out.erase(0, static_cast<size_t>(n));
      }
      if (c.state != Connection::State::Writing) return true;
      if (!c.keep_alive) {
        // What the client still sends is read and dropped for a moment, so
        // that closing does not reset the connection before the answer is read.
        ::shutdown(c.fd.get(), SHUT_WR);
        c.state = Connection::State::Draining;
        c.deadline = Clock::now() + std::chrono::seconds(2);
        return true;
      }
      c.state = Connection::State::Head;
      c.idle = true;
      c.deadline = Clock::now() + limits.idle_timeout;
      if (!advance(c)) return false;
      if (c.out.empty()) return true;
    }
  }

  // Reads what has come; false when the connection is to close.
  bool receive(Connection& c) {
    char buffer[16384];
    for (;;) {
      ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return false;
      }
      if (n == 0) {
        c.peer_closed = true;
        break;
      }
      if (c.state == Connection::State::Draining) continue;
      c.in.append(buffer, static_cast<size_t>(n));
      // Never more than one head, or one body, ahead.
      if (c.in.size() > limits.max_head_bytes + limits.max_body_bytes) break;
    }
    if (c.state == Connection::State::Draining) return !c.peer_closed;
    if (!advance(c)) return false;
    return flush(c);
  }

  void accept_all() {
    while (connections.size() < limits.max_connections) {
      int fd = ::accept4(listen_fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
          accept_pause_until = Clock::now() + std::chrono::seconds(1);
        return;
      }
      if (limits.this_user_only) {
        auto uid = loopback_peer_uid(fd);
        if (!uid || *uid != ::getuid()) {
          std::cerr << (std::string("Refused a connection from ") +
                        (uid ? "another user of this machine\n" : "a peer whose user cannot be told\n"))
                    << std::flush;
          ::close(fd);
          continue;
        }
      }
      int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      auto& c = connections.emplace_back(fd);
      c.deadline = Clock::now() + limits.head_timeout;
    }
  }

  void run() {
    std::vector<pollfd> fds;
    std::vector<Connection*> order;
    while (!stopping.load()) {
      auto now = Clock::now();
      fds.clear();
      order.clear();
      fds.push_back({wake_fd.get(), POLLIN, 0});
      bool accepting = connections.size() < limits.max_connections && now >= accept_pause_until;
      fds.push_back({listen_fd.get(), static_cast<short>(accepting ? POLLIN : 0), 0});
      Clock::time_point next = now + std::chrono::seconds(60);
      if (!accepting && now < accept_pause_until) next = std::min(next, accept_pause_until);
      for (auto& c : connections) {
        short events = 0;
        if (c.state != Connection::State::Writing) events |= POLLIN;
        if (!c.out.empty()) events |= POLLOUT;
        fds.push_back({c.fd.get(), events, 0});
        order.push_back(&c);
        next = std::min(next, c.deadline);
      }
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
      int rc = ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(wait + 1, 0, 60000)));
      if (rc < 0 && errno != EINTR) break;
      if (stopping.load()) break;
      now = Clock::now();
      std::vector<Connection*> closing;
      for (size_t i = 0; i < order.size(); ++i) {
        Connection& c = *order[i];
        short re = fds[i + 2].revents;
        bool keep = true;
        if (re & (POLLIN | POLLHUP | POLLERR)) keep = receive(c);
        if (keep && (re & POLLOUT)) keep = flush(c);
        if (keep && Clock::now() >= c.deadline) keep = false;
        if (!keep) closing.push_back(&c);
      }
      for (Connection* c : closing)
        connections.remove_if([c](const Connection& x) { return &x == c; });
      if (fds[1].revents & POLLIN) accept_all();
    }
    connections.clear();
  }
};

HttpListener::HttpListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpListener::~HttpListener() = default;

Result<std::unique_ptr<HttpListener>> HttpListener::bind(std::string_view host, int port, HttpLimits limits) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return fail(system_error_text(errno));
  // Sockets of an earlier run still in TIME-WAIT do not block the port; a
  // listening socket does, since SO_REUSEPORT is never set.
  int yes = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, std::string(host).c_str(), &addr.sin_addr) != 1)
    return fail("invalid listen address " + std::string(host));
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail(system_error_text(errno));
  if (::listen(fd.get(), SOMAXCONN) != 0) return fail(system_error_text(errno));
  socklen_t len = sizeof addr;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail(system_error_text(errno));
  Fd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (wake.get() < 0) return fail(system_error_text(errno));
  auto impl = std::make_unique<Impl>(limits, std::move(fd), std::move(wake));
  impl->port = ntohs(addr.sin_port);
  return std::unique_ptr<HttpListener>(new HttpListener(std::move(impl)));
}

int HttpListener::port() const { return impl_->port; }

void HttpListener::serve(const HttpHandler& handler, const HttpDecorator& decorate) {
  impl_->handler = &handler;
  impl_->decorate = &decorate;
  impl_->run();
}

void HttpListener::stop() {
  impl_->stopping = true;
  uint64_t one = 1;
  (void)!::write(impl_->wake_fd.get(), &one, sizeof one);
}

}  // namespace pellorin::auth_server
