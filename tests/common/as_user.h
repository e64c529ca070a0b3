#pragma once
// Running a piece of a test as another user: root may write and rename
// anything, so what a folder or a file refuses a user is tried as one.

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace pellorin::test_support {

inline constexpr uid_t kNobody = 65534;

// Runs `work` as user and group `uid` (no other groups) in a child process,
// which needs root; the text it answers comes back.
inline std::string as_user(uid_t uid, const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) _exit(2);
    std::string text = work();
    _exit(::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  ::close(fds[1]);
  std::string seen;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return seen.empty() ? "the child ended with status " + std::to_string(status) : seen;
}

}  // namespace pellorin::test_support
