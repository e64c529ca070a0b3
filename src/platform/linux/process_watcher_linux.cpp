// The Linux watcher: a fork and exec from a launcher thread of its own, into a
// process group of its own, pipes for the standard output, the standard error
// and the progress descriptor, and a poll loop that samples /proc/PID/statm
// and /proc/PID/stat every 10 ms.
//
// The memory bound is on the resident set, not on address space: JavaScriptCore
// reserves tens of gigabytes of address space up front (its Gigacage and JIT
// regions) that it never touches, so an address-space limit would end every
// reader at its start, while the resident set is what the machine pays.
//
// The child asks the system for SIGKILL when its parent goes. Linux sends it
// when the *thread* that forked the child ends, not the process: children are
// forked by one launcher thread that lives as long as the program, so the
// signal comes exactly when the program's process ends (its quit, a crash, a
// kill -9), never when a worker thread that asked for the read ends.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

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

// The unprivileged user a confined process runs as where the program is root.
constexpr uid_t kNobody = 65534;

// What the child does between fork and exec, all of it made ready before the
// fork: only system calls run in the child (a multithreaded program's child
// may take no lock, so no allocation and nothing of glibc's that locks).
struct ChildPlan {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int sources[4] = {-1, -1, -1, -1};  // become descriptors 0..3
  // The executable, opened by the program (for a confined process: the user
  // it becomes may have no way through the program's folders).
  int program = -1;
  int report = -1;  // written with errno where the start fails
  bool confined = false;
  pid_t parent = 0;
};

// Where the child keeps its report and the executable until the exec.
constexpr int kReportFd = 4;
constexpr int kProgramFd = 5;

[[noreturn]] void child_fails(int report, int error) {
  [[maybe_unused]] ssize_t n = ::write(report, &error, sizeof error);
  ::_exit(127);
}

[[noreturn]] void run_child(const ChildPlan& plan) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);  // the program ignores it; a helper must not
  if (::setpgid(0, 0) != 0) child_fails(plan.report, errno);
  // Out of the way of 0..5 first, so that no source is overwritten before it is
  // copied and none keeps its close-on-exec flag by being its own target.
  int moved[6];
  const int from[6] = {plan.sources[0], plan.sources[1], plan.sources[2], plan.sources[3], plan.report,
                       plan.program};
  for (int i = 0; i < 6; ++i) {
    moved[i] = from[i] < 0 ? -1 : ::fcntl(from[i], F_DUPFD_CLOEXEC, 10);
    if (from[i] >= 0 && moved[i] < 0) child_fails(plan.report, errno);
  }
  for (int i = 0; i < 4; ++i)
    if (::dup2(moved[i], i) < 0) child_fails(plan.report, errno);
  if (::dup3(moved[4], kReportFd, O_CLOEXEC) < 0) child_fails(plan.report, errno);
  if (moved[5] >= 0 && ::dup3(moved[5], kProgramFd, O_CLOEXEC) < 0) child_fails(kReportFd, errno);
  // Nothing else of the program's reaches the child, whatever its flags.
  if (::syscall(SYS_close_range, kProgramFd + 1, ~0U, 0) != 0) {
    struct rlimit files {};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t last = files.rlim_cur == RLIM_INFINITY || files.rlim_cur > 65536 ? 65536 : files.rlim_cur;
    for (rlim_t fd = kProgramFd + 1; fd < last; ++fd) ::close(static_cast<int>(fd));
  }
  if (plan.confined) {
    if (::geteuid() == 0) {
      // No capability left in the bounding set, then no groups and nobody's
      // ids: a change from root to another user clears the rest of the
      // capabilities. Raw system calls: glibc's would signal other threads.
      for (int cap = 0; ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) child_fails(kReportFd, errno);
      if (::syscall(SYS_setgroups, 0, nullptr) != 0) child_fails(kReportFd, errno);
      if (::syscall(SYS_setresgid, kNobody, kNobody, kNobody) != 0) child_fails(kReportFd, errno);
      if (::syscall(SYS_setresuid, kNobody, kNobody, kNobody) != 0) child_fails(kReportFd, errno);
      if (::geteuid() != kNobody) child_fails(kReportFd, EPERM);
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) child_fails(kReportFd, errno);
    if (::chdir("/") != 0) child_fails(kReportFd, errno);
  }
  // After the change of user, which clears it. The parent may have gone before
  // the signal was asked for: then the child ends at once by itself.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) child_fails(kReportFd, errno);
  if (::getppid() != plan.parent) ::_exit(127);
  if (plan.program >= 0) ::syscall(SYS_execveat, kProgramFd, "", plan.argv, plan.envp, AT_EMPTY_PATH);
  else ::execve(plan.path, plan.argv, plan.envp);
  child_fails(kReportFd, errno);
}

// Forks children on the one thread that lives as long as the program, for
// whichever thread asks; see the note at the top.
class Launcher {
 public:
  static Launcher& instance() {
    // Never destroyed: the thread waits on it until the process ends.
    static Launcher* launcher = new Launcher;
    return *launcher;
  }

  // The child's pid, or the errno of a fork or an exec that failed.
  std::pair<pid_t, int> launch(const ChildPlan& plan) {
    Job job{&plan};
    std::unique_lock lock(mutex_);
    jobs_.push_back(&job);
    wake_.notify_all();
    done_.wait(lock, [&] { return job.done; });
    return {job.pid, job.error};
  }

 private:
  struct Job {
    const ChildPlan* plan;
    pid_t pid = -1;
    int error = 0;
    bool done = false;
  };

  Launcher() { std::thread([this] { serve(); }).detach(); }

  void serve() {
    // The launcher's own signal mask stays as it was given; the child clears it.
    for (;;) {
      Job* job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !jobs_.empty(); });
        job = jobs_.front();
        jobs_.pop_front();
      }
      start(*job);
      std::lock_guard lock(mutex_);
      job->done = true;
      done_.notify_all();
    }
  }

  static void start(Job& job) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
      job.error = errno;
      return;
    }
    ChildPlan plan = *job.plan;
    plan.report = report[1];
    plan.parent = ::getpid();
    const pid_t pid = ::_Fork();
    if (pid == 0) run_child(plan);
    ::close(report[1]);
    if (pid < 0) {
      job.error = errno;
      ::close(report[0]);
      return;
    }
    // An exec that succeeds closes the report unwritten.
    int error = 0;
    ssize_t n;
    do n = ::read(report[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      job.error = error;
      return;
    }
    job.pid = pid;
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Job*> jobs_;
};

// The processes being watched, for the quit path.
class Running {
 public:
  static Running& instance() {
    static Running* running = new Running;
    return *running;
  }

  // Holds the lock across the start so that a quit never misses a process
  // that is being started; false once the program quits.
  template <class Start>
  bool start(Start&& start_it, std::shared_ptr<std::atomic<bool>> quit_flag) {
    std::lock_guard lock(mutex_);
    if (quitting_) return false;
    pid_t pid = start_it();
    if (pid > 0) processes_[pid] = std::move(quit_flag);
    return true;
  }

  void forget(pid_t pid) {
    std::lock_guard lock(mutex_);
    processes_.erase(pid);
  }

  void end_all() {
    std::lock_guard lock(mutex_);
    quitting_ = true;
    for (auto& [pid, flag] : processes_) {
      flag->store(true);
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
    }
  }

 private:
  std::mutex mutex_;
  bool quitting_ = false;
  std::map<pid_t, std::shared_ptr<std::atomic<bool>>> processes_;
};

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
    int input = request.input_fd;
    int null_input = -1;
    if (input < 0) {
      null_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      input = null_input;
    }
    auto close_all = [&] {
      close_fd(null_input);
      close_fd(out.read), close_fd(out.write), close_fd(err_pipe.read), close_fd(err_pipe.write);
      close_fd(progress_pipe.read), close_fd(progress_pipe.write);
    };
    if (input < 0) {
      const int error = errno;
      close_all();
      return fail(std::string("Failed to open /dev/null: ") + std::strerror(error));
    }

    std::vector<char*> argv;
    for (const auto& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (request.confined) {
      for (const auto& e : request.environment) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
    }
    ChildPlan plan;
    plan.path = argv[0];
    plan.argv = argv.data();
    plan.envp = request.confined ? envp.data() : environ;
    plan.sources[0] = input;
    plan.sources[1] = out.write;
    plan.sources[2] = err_pipe.write;
    plan.sources[3] = progress_pipe.write;
    plan.confined = request.confined;
    int program = -1;
    if (request.confined) {
      program = ::open(argv[0], O_PATH | O_CLOEXEC);
      if (program < 0) {
        const int error = errno;
        close_all();
        return fail("Failed to start " + request.argv[0] + ": " + std::strerror(error));
      }
      plan.program = program;
    }

    auto quit = std::make_shared<std::atomic<bool>>(false);
    pid_t pid = -1;
    int error = 0;
    const bool started_at_all = Running::instance().start(
        [&] {
          std::tie(pid, error) = Launcher::instance().launch(plan);
          return pid;
        },
        quit);
    close_fd(null_input);
    close_fd(program);
    close_fd(out.write);
    close_fd(err_pipe.write);
    close_fd(progress_pipe.write);
    if (!started_at_all || pid < 0) {
      close_fd(out.read), close_fd(err_pipe.read), close_fd(progress_pipe.read);
      if (!started_at_all) return fail("Not started " + request.argv[0] + ": the program is quitting");
      return fail("Failed to start " + request.argv[0] + ": " + std::strerror(error));
    }
    ProcessOutcome outcome = watch(pid, out.read, err_pipe.read, progress_pipe.read, request.bounds,
                                   request.work_handed_over.get(), *quit);
    Running::instance().forget(pid);
    close_fd(out.read), close_fd(err_pipe.read), close_fd(progress_pipe.read);
    return outcome;
  }

 private:
  // handed: for a process started ahead of its work, true once the work is
  // handed over (null: the work is there from the start).
  static ProcessOutcome watch(pid_t pid, int out, int err, int progress, const ProcessBounds& bounds,
                              const std::atomic<bool>* handed, const std::atomic<bool>& quit) {
    using Clock = std::chrono::steady_clock;
    // Its start, or once it waited for its work, the work's.
    auto started = Clock::now();
    bool working = handed == nullptr || handed->load();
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

      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
        // Whatever it left in its group goes with it, while the group's id
        // cannot yet be taken by another (the ended process is not reaped).
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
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
      // The work handed over: its clocks start now.
      const bool work_came = !working && handed->load();
      if (work_came) {
        working = true;
        started = now;
      }
      if (progressed || work_came) {
        quiet_wait = Clock::duration::zero();
        last_progress_cpu = cpu;
      }
      if (s.resident_bytes > bounds.max_memory_bytes) end_it(ProcessEnd::Memory);
      else if (!working) {
        if (now - started > bounds.max_wait_for_work) end_it(ProcessEnd::Unused);
      } else if (cpu - last_progress_cpu > bounds.max_quiet_cpu) end_it(ProcessEnd::Time);
      else if (quiet_wait > bounds.max_quiet_wall) end_it(ProcessEnd::Waiting);
      else if (now - started > bounds.max_total_wall) end_it(ProcessEnd::Total);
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
    if (quit.load() && !ended_by_us) {
      outcome.end = ProcessEnd::Quit;
    } else if (ended_by_us) {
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

void end_watched_processes() { Running::instance().end_all(); }

}  // namespace pellorin::platform
