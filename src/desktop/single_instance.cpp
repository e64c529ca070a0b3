#include "desktop/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace pellorin::desktop {

namespace {

constexpr std::string_view kMagic{"PELLORIN-SECOND-START\0", 22};
constexpr size_t kMaxMessage = 1 << 20;

std::string errno_text() { return std::strerror(errno); }

struct Listener {
  int lock_fd = -1;
  int socket_fd = -1;
  int wake[2] = {-1, -1};
  std::thread thread;
  std::string socket_path;
};
std::mutex listener_mutex;  // guards listener
std::unique_ptr<Listener> listener;

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads until EOF or the deadline; false on error, overflow or time-out.
bool read_all(int fd, std::string& out, std::chrono::steady_clock::time_point deadline) {
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > kMaxMessage) return false;
  }
}

std::string encode(const SecondStart& s) {
  std::string m(kMagic);
  m += s.cwd;
  m += '\0';
  for (const auto& a : s.args) {
    m += a;
    m += '\0';
  }
  return m;
}

bool decode(std::string_view m, SecondStart& s) {
  if (!m.starts_with(kMagic)) return false;
  m.remove_prefix(kMagic.size());
  std::vector<std::string> parts;
  while (!m.empty()) {
    auto z = m.find('\0');
    if (z == std::string_view::npos) return false;
    parts.emplace_back(m.substr(0, z));
    m.remove_prefix(z + 1);
  }
  if (parts.empty()) return false;
  s.cwd = parts.front();
  s.args.assign(parts.begin() + 1, parts.end());
  return true;
}

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  return a;
}

// Hands the start over; true when the running instance acknowledged it.
bool hand_over(const std::string& path, const SecondStart& self, std::chrono::steady_clock::time_point deadline) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  auto addr = socket_address(path);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && write_all(fd, encode(self)) &&
            ::shutdown(fd, SHUT_WR) == 0;
  std::string answer;
  ok = ok && read_all(fd, answer, deadline) && answer == "ok";
  ::close(fd);
  return ok;
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// One poll loop over the listening socket and every open connection, each
// with its own deadline, so that a connection that sends nothing (or sends
// slowly) never holds up a second start behind it.
void serve(Listener* l, std::function<void(SecondStart)> on_second_start) {
  struct Peer {
    int fd;
    std::string message;
    std::chrono::steady_clock::time_point deadline;
  };
  constexpr size_t kMaxPeers = 64;
  constexpr auto kPeerLimit = std::chrono::seconds(2);
  std::vector<Peer> peers;
  std::vector<pollfd> fds;
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    fds.clear();
    fds.push_back({l->wake[0], POLLIN, 0});
    fds.push_back({l->socket_fd, static_cast<short>(peers.size() < kMaxPeers ? POLLIN : 0), 0});
    int timeout = -1;
    for (const auto& peer : peers) {
      fds.push_back({peer.fd, POLLIN, 0});
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(peer.deadline - now).count() + 1;
      timeout = timeout < 0 ? static_cast<int>(std::max<long long>(left, 0))
                            : std::min(timeout, static_cast<int>(std::max<long long>(left, 0)));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    now = std::chrono::steady_clock::now();
    std::vector<Peer> kept;
    for (size_t i = 0; i < peers.size(); ++i) {
      Peer& peer = peers[i];
      bool done = false, good = false;
      if (fds[i + 2].revents) {
        char buf[4096];
        ssize_t n = ::recv(peer.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) {
          done = good = true;
        } else if (n < 0) {
          done = errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK;
        } else {
          peer.message.append(buf, static_cast<size_t>(n));
          done = peer.message.size() > kMaxMessage;
        }
      }
      if (!done && now >= peer.deadline) done = true;
      if (!done) {
        kept.push_back(std::move(peer));
        continue;
      }
      SecondStart start;
      if (good && decode(peer.message, start)) {
        write_all(peer.fd, "ok");
        ::close(peer.fd);
        on_second_start(std::move(start));
      } else {
        ::close(peer.fd);
      }
    }
    peers = std::move(kept);
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(l->socket_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        if (peer_is_us(fd)) peers.push_back({fd, {}, now + kPeerLimit});
        else ::close(fd);
      }
    }
  }
  for (auto& peer : peers) ::close(peer.fd);
}

}  // namespace

Result<std::string> runtime_directory() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') return std::string(xdg);
  std::string dir = "/tmp/pellorin-" + std::to_string(::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("Failed to create " + dir + ": " + errno_text());
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return fail("Failed to inspect " + dir + ": " + errno_text());
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return fail(dir + " is not a private folder of this user");
  return dir;
}

Result<SingleInstance::Outcome> SingleInstance::acquire(const std::string& dir, const std::string& identifier,
                                                        const SecondStart& self,
                                                        std::function<void(SecondStart)> on_second_start,
                                                        std::chrono::milliseconds patience) {
  const std::string lock_path = dir + "/" + identifier + ".lock";
  const std::string socket_path = dir + "/" + identifier + ".sock";
  if (socket_path.size() >= sizeof(sockaddr_un{}.sun_path)) return fail("single instance: socket path too long");
  const auto deadline = std::chrono::steady_clock::now() + patience;

  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return fail("single instance: cannot open " + lock_path + ": " + errno_text());
  for (;;) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) break;  // no instance runs: we are it
    if (hand_over(socket_path, self, deadline)) {
      ::close(lock_fd);
      return Outcome::HandedOver;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(lock_fd);
      return fail("Another instance holds " + lock_path + " but does not answer on " + socket_path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // it may be starting: try again
  }

  // A socket left by a killed instance is stale: the lock proves nobody serves it.
  ::unlink(socket_path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto addr = socket_address(socket_path);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    std::string why = errno_text();
    if (fd >= 0) ::close(fd);
    ::close(lock_fd);
    return fail("single instance: cannot listen on " + socket_path + ": " + why);
  }
  ::chmod(socket_path.c_str(), 0600);

  auto l = std::make_unique<Listener>();
  l->lock_fd = lock_fd;
  l->socket_fd = fd;
  l->socket_path = socket_path;
  if (::pipe2(l->wake, O_CLOEXEC) != 0) return fail("single instance: " + errno_text());
  l->thread = std::thread(serve, l.get(), std::move(on_second_start));
  std::lock_guard lock(listener_mutex);
  listener = std::move(l);
  return Outcome::Primary;
}

void SingleInstance::release() {
  std::unique_ptr<Listener> l;
  {
    std::lock_guard lock(listener_mutex);
    l = std::move(listener);
  }
  if (!l) return;
  (void)!::write(l->wake[1], "x", 1);
  l->thread.join();
  ::close(l->socket_fd);
  ::unlink(l->socket_path.c_str());
  ::close(l->wake[0]);
  ::close(l->wake[1]);
  ::close(l->lock_fd);
}

}  // namespace pellorin::desktop
