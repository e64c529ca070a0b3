// The Linux watcher: posix_spawn into a process group of its own, pipes for
// the standard output, the standard error and the progress descriptor, and a
// poll loop that samples /proc/PID/statm and /proc/PID/stat every 10 ms.
//
// The memory bound is on the resident set, not on address space: JavaScriptCore
// reserves tens of gigabytes of address space up front (its Gigacage and JIT
// regions) that it never touches, so an address-space limit would end every
// reader at its start, while the resident set is what the machine pays.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/watched_process.h"

extern char** environ;

namespace pellorin::platform {

namespace {

constexpr int kProgressFd = 3;
constexpr size_t kMaxDiagnostics = 64 * 1024;
constexpr int kSampleMs = 10;

struct Pipe {
  int read = -1;
  int write = -1;
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("Failed to make a pipe: ") + std::strerror(errno));
  return Pipe{fds[0], fds[1]};
}

// Resident bytes, processor time and state of a running process; zeros once
// it is gone.
struct Sample {
  uint64_t resident_bytes = 0;
  std::chrono::milliseconds cpu{0};
  // Running or waiting for a processor ('R'): on a busy machine it may get
  // little processor time, which is no hang.
  bool runnable = false;
};

Sample sample(pid_t pid) {
  Sample s;
  static const long page = ::sysconf(_SC_PAGESIZE);
  static const long ticks = ::sysconf(_SC_CLK_TCK);
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
  if (FILE* f = std::fopen(path, "re")) {
    unsigned long long size = 0, resident = 0;
    if (std::fscanf(f, "%llu %llu", &size, &resident) == 2) s.resident_bytes = resident * static_cast<uint64_t>(page);
    std::fclose(f);
  }
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold anything; the fields follow its last ")".
  size_t close = all.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(all.substr(close + 2));
    std::string state, skip;
    fields >> state;
    s.runnable = state == "R";
    for (int i = 4; i < 14; ++i) fields >> skip;  // ppid .. cmajflt
    unsigned long long utime = 0, stime = 0;
    fields >> utime >> stime;
    s.cpu = std::chrono::milliseconds((utime + stime) * 1000 / static_cast<unsigned long long>(ticks));
  }
  return s;
}

class LinuxProcessWatcher final : public ProcessWatcher {
 public:
  Result<ProcessOutcome> run(const ProcessRequest& request) override {
    if (request.argv.empty()) return fail("No program to start");
    PELLORIN_TRY(Pipe out, make_pipe());
    auto err = make_pipe();
    auto progress = make_pipe();
    if (!err.ok() || !progress.ok()) {
      close_fd(out.read), close_fd(out.write);
      if (err.ok()) close_fd(err->read), close_fd(err->write);
      if (progress.ok()) close_fd(progress->read), close_fd(progress->write);
      return fail(std::string("Failed to make a pipe: ") + std::strerror(errno));
    }
    Pipe err_pipe = *err, progress_pipe = *progress;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (request.input_fd >= 0) posix_spawn_file_actions_adddup2(&actions, request.input_fd, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe.write, 2);
    posix_spawn_file_actions_adddup2(&actions, progress_pipe.write, kProgressFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kProgressFd + 1);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    for (const auto& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close_fd(out.write);
    close_fd(err_pipe.write);
    close_fd(progress_pipe.write);
    if (spawned != 0) {
      close_fd(out.read), close_fd(err_pipe.read), close_fd(progress_pipe.read);
      return fail("Failed to start " + request.argv[0] + ": " + std::strerror(spawned));
    }
    ProcessOutcome outcome = watch(pid, out.read, err_pipe.read, progress_pipe.read, request.bounds);
    close_fd(out.read), close_fd(err_pipe.read), close_fd(progress_pipe.read);
    return outcome;
  }

 private:
  static ProcessOutcome watch(pid_t pid, int out, int err, int progress, const ProcessBounds& bounds) {
    using Clock = std::chrono::steady_clock;
    ProcessOutcome outcome;
    std::optional<ProcessEnd> ended_by_us;
    // Time spent waiting (not runnable) since the last progress.
    Clock::duration quiet_wait{0};
    auto last_sample = Clock::now();
    std::chrono::milliseconds last_progress_cpu{0};
    std::array<pollfd, 3> fds{pollfd{out, POLLIN, 0}, pollfd{err, POLLIN, 0}, pollfd{progress, POLLIN, 0}};
    int status = 0;
    bool reaped = false;
    std::chrono::milliseconds cpu{0};
    char buffer[65536];

    auto end_it = [&](ProcessEnd why) {
      if (ended_by_us) return;
      ended_by_us = why;
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
    };

    while (!reaped) {
      int open_fds = 0;
      for (auto& f : fds) open_fds += f.fd >= 0;
      int ready = open_fds > 0 ? ::poll(fds.data(), fds.size(), kSampleMs) : (::usleep(kSampleMs * 1000), 0);
      if (ready < 0 && errno != EINTR) ready = 0;
      bool progressed = false;
      for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
          fds[i].fd = -1;  // closed by the process; the caller closes our end
          continue;
        }
        if (i == 0) {
          progressed = true;
          if (ended_by_us) continue;
          if (outcome.output.size() + static_cast<size_t>(n) > bounds.max_output_bytes) {
            end_it(ProcessEnd::Output);
            continue;
          }
          outcome.output.append(buffer, static_cast<size_t>(n));
        } else if (i == 1) {
          size_t room = kMaxDiagnostics - std::min(kMaxDiagnostics, outcome.diagnostics.size());
          outcome.diagnostics.append(buffer, std::min(room, static_cast<size_t>(n)));
        } else {
          progressed = true;
        }
      }

      if (::waitpid(pid, &status, WNOHANG) == pid) {
        reaped = true;
        break;
      }
      if (ended_by_us) continue;  // killed; waiting for the kernel to reap it
      Sample s = sample(pid);
      const auto now = Clock::now();
      cpu = std::max(cpu, s.cpu);
      outcome.peak_memory_bytes = std::max(outcome.peak_memory_bytes, s.resident_bytes);
      if (!s.runnable) quiet_wait += now - last_sample;
      last_sample = now;
      if (progressed) {
        quiet_wait = Clock::duration::zero();
        last_progress_cpu = cpu;
      }
      if (s.resident_bytes > bounds.max_memory_bytes) end_it(ProcessEnd::Memory);
      else if (cpu - last_progress_cpu > bounds.max_quiet_cpu) end_it(ProcessEnd::Time);
      else if (quiet_wait > bounds.max_quiet_wall) end_it(ProcessEnd::Waiting);
    }
    // What it wrote before it ended, still in the pipes.
    for (int i = 0; i < 2 && !ended_by_us; ++i) {
      int fd = i == 0 ? out : err;
      int flags = ::fcntl(fd, F_GETFL);
      ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        if (i == 0) {
          if (outcome.output.size() + static_cast<size_t>(n) > bounds.max_output_bytes) {
            ended_by_us = ProcessEnd::Output;
            break;
          }
          outcome.output.append(buffer, static_cast<size_t>(n));
        } else {
          size_t room = kMaxDiagnostics - std::min(kMaxDiagnostics, outcome.diagnostics.size());
          outcome.diagnostics.append(buffer, std::min(room, static_cast<size_t>(n)));
        }
      }
    }
    if (ended_by_us) {
      outcome.end = *ended_by_us;
      if (outcome.end == ProcessEnd::Output) outcome.output.clear();
    } else if (WIFEXITED(status)) {
      outcome.end = ProcessEnd::Exited;
      outcome.exit_code = WEXITSTATUS(status);
    } else {
      outcome.end = ProcessEnd::Signalled;
      outcome.exit_code = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
    return outcome;
  }
};

}  // namespace

ProcessWatcher& system_process_watcher() {
  static LinuxProcessWatcher watcher;
  return watcher;
}

}  // namespace pellorin::platform
