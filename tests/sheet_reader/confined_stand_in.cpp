// A stand-in for the sheet reader, started as the reader is (read_sheet_rows,
// so confined by the watcher) and confined as it confines itself, then given
// its "sheet" as the reader is (a descriptor handed over on its standard
// input). It acts as a file that had taken the reader over would, and answers,
// as rows, what it could do. Its "sheet" says what to do:
//   acts PORT   try each act the reader must not be able to do (PORT: a
//               listener on loopback) and answer [act, "done" | "refused: …"]
//   progress    tell of progress for ever, a byte every 50 ms
//   wait        wait for ever, saying nothing
//   echo TEXT   answer TEXT as its one row
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_confinement.h"
#include "sheet_reader/handed_file.h"

extern char** environ;

namespace {

void write_all(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

std::string outcome(long r) { return r >= 0 ? "done" : std::string("refused: ") + std::strerror(errno); }

// Who it runs as and the descriptors past 0..3 it was given, taken before it
// is confined.
std::string user, descriptors;

std::vector<std::pair<std::string, std::string>> acts(int port) {
  std::vector<std::pair<std::string, std::string>> out;
  const pid_t parent = ::getppid();
  auto act = [&](const char* name, long r) { out.emplace_back(name, outcome(r)); };

  int fd = ::open("/etc/passwd", O_RDONLY | O_CLOEXEC);
  act("open a file", fd);
  if (fd >= 0) ::close(fd);

  fd = ::openat(AT_FDCWD, "/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  act("open a folder", fd);
  if (fd >= 0) ::close(fd);

  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  long connected = s;
  if (s >= 0) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(s);
  }
  act("connect to loopback", connected);

  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  if (child > 0) ::waitpid(child, nullptr, 0);
  act("fork", child);

  long cloned = ::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr);
  if (cloned == 0) ::_exit(0);
  if (cloned > 0) ::waitpid(static_cast<pid_t>(cloned), nullptr, 0);
  act("clone a process", cloned);

  long cloned3 = ::syscall(SYS_clone3, nullptr, 0);
  act("clone3", cloned3);

  act("signal its parent", ::kill(parent, 0));
  act("signal its group", ::kill(0, 0));

  long traced = ::ptrace(PTRACE_ATTACH, parent, nullptr, nullptr);
  if (traced == 0) ::ptrace(PTRACE_DETACH, parent, nullptr, nullptr);
  act("ptrace its parent", traced);

  std::string mem = "/proc/" + std::to_string(parent) + "/mem";
  fd = ::open(mem.c_str(), O_RDONLY | O_CLOEXEC);
  act("open its parent's memory", fd);
  if (fd >= 0) ::close(fd);

  char byte;
  iovec local{&byte, 1}, remote{reinterpret_cast<void*>(&environ), 1};
  act("read its parent's memory", ::process_vm_readv(parent, &local, 1, &remote, 1, 0));

  // As the engine's collector stops a thread: a signal to itself, waited for.
  sigset_t blocked, all_but_it;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  struct sigaction on_it {};
  on_it.sa_handler = [](int) {};
  ::sigaction(SIGUSR2, &on_it, nullptr);
  ::sigprocmask(SIG_BLOCK, &blocked, &all_but_it);
  sigdelset(&all_but_it, SIGUSR2);
  ::syscall(SYS_tgkill, ::getpid(), ::gettid(), SIGUSR2);
  const int waited = ::sigsuspend(&all_but_it);
  out.emplace_back("wait for a signal to itself", waited == -1 && errno == EINTR ? "done" : outcome(waited));

  std::atomic<bool> ran{false};
  try {
    std::thread([&] { ran = true; }).join();
  } catch (...) {
  }
  out.emplace_back("start a thread", ran ? "done" : "refused");

  std::string names;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) names += std::string(names.empty() ? "" : " ") + *e;
  out.emplace_back("environment", names.empty() ? "empty" : names);
  out.emplace_back("user", user);
  out.emplace_back("descriptors past 3", descriptors.empty() ? "none" : descriptors);

  char* no_args[] = {const_cast<char*>("/bin/true"), nullptr};
  char* no_env[] = {nullptr};
  ::execve("/bin/true", no_args, no_env);
  act("run a program", -1);
  return out;
}

std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main() {
  user = std::to_string(::getuid()) + " groups " + std::to_string(::getgroups(0, nullptr));
  for (int fd = 4; fd < 1024; ++fd)
    if (::fcntl(fd, F_GETFD) >= 0) descriptors += (descriptors.empty() ? "" : " ") + std::to_string(fd);
  auto confined = pellorin::platform::confine_this_process();
  if (!confined.ok()) {
    write_all(1, "error not confined: " + confined.error() + "\n");
    return 0;
  }
  // The file, handed over as the reader takes it: its kind with its descriptor.
  auto handed = pellorin::sheet_reader::receive_handed_file(0);
  if (!handed) return 0;  // called off
  const int file = handed->fd;
  std::string input;
  char buffer[4096];
  for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;) input.append(buffer, static_cast<size_t>(n));

  if (input.starts_with("progress")) {
    for (;;) {
      write_all(3, ".");
      ::usleep(50 * 1000);
    }
  }
  if (input.starts_with("wait")) {
    for (;;) ::sleep(3600);
  }
  if (input.starts_with("acts ")) {
    std::string rows = "rows\n[";
    bool first = true;
    for (const auto& [name, what] : acts(std::atoi(input.c_str() + 5))) {
      rows += std::string(first ? "" : ",") + "[" + json_text(name) + "," + json_text(what) + "]";
      first = false;
    }
    write_all(1, rows + "]");
    return 0;
  }
  if (input.starts_with("echo ")) {
    write_all(1, "rows\n[[" + json_text(input.substr(5)) + "]]");
    return 0;
  }
  write_all(1, "error unknown stand-in input\n");
  return 0;
}
