#pragma once
// A helper program started for one piece of work and watched while it runs:
// ended past a bound on its memory, when it goes too long without telling of
// progress, past a total time however much it tells, or when it writes more
// than its caller takes. The caller gets what it wrote and how it ended; once
// run() returns the process is gone, and all of its memory with it. A process
// may be started ahead of its work, which its caller hands over later
// (ProcessRequest::work_handed_over): until then only its wait for the work
// and its memory are bounded.
//
// Every process the watcher starts ends with the program, whichever way the
// program ends: the system ends it when the program's process goes (a crash or
// a kill -9 included), and end_watched_processes() ends it on the quit path.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace pellorin::platform {

struct ProcessBounds {
  // Resident memory of the process; past it, the process is ended.
  uint64_t max_memory_bytes = 1024ull * 1024 * 1024;
  // Processor time it may spend without telling of progress: a load on the
  // machine makes the wait longer, not the work less.
  std::chrono::milliseconds max_quiet_cpu{30000};
  // Time on the clock spent waiting (neither running nor waiting for a
  // processor) without progress, for a process that waits on something (a
  // file system that hangs) and so spends no processor time. Time it waits
  // for a processor on a busy machine does not count.
  std::chrono::milliseconds max_quiet_wall{120000};
  // Time on the clock from its start, however much it tells of progress.
  std::chrono::milliseconds max_total_wall{300000};
  // What it may write on its standard output.
  uint64_t max_output_bytes = 64ull * 1024 * 1024;
  // For a process started ahead of its work (ProcessRequest::work_handed_over):
  // how long it may wait for the work. Until the work is handed over, only
  // this and the memory bound hold; the quiet and total times count from the
  // handover.
  std::chrono::milliseconds max_wait_for_work{60000};
};

// How the process ended.
enum class ProcessEnd {
  Exited,      // on its own; exit_code says how
  Memory,      // past max_memory_bytes
  Time,        // past max_quiet_cpu
  Waiting,     // past max_quiet_wall
  Output,      // past max_output_bytes
  Total,       // past max_total_wall
  Quit,        // by end_watched_processes(): the program quits
  Unused,      // started ahead of its work, which did not come within max_wait_for_work
  Signalled,   // by a signal that was not ours (a crash)
};

struct ProcessOutcome {
  ProcessEnd end = ProcessEnd::Exited;
  int exit_code = 0;           // for Exited
  std::string output;          // its standard output
  std::string diagnostics;     // its standard error, the first 64 KB
  uint64_t peak_memory_bytes = 0;  // the highest resident memory seen
};

struct ProcessRequest {
  std::vector<std::string> argv;  // argv[0] is the executable's path
  // The descriptor the process reads as its standard input (a file the caller
  // opened), or -1 for none. It stays the caller's to close.
  int input_fd = -1;
  ProcessBounds bounds;
  // Started with none of the program's rights: no environment but
  // `environment`, no new privileges (a set-user-ID file gains nothing), and
  // where the program runs as root, as the unprivileged user nobody with no
  // groups and no capabilities. The process itself then shuts the rest with
  // confine_this_process() (process_confinement.h) before it reads its input.
  bool confined = false;
  std::vector<std::string> environment;  // for a confined process only, "NAME=value"
  // For a process started before its work is there (a reader made ready
  // while the user picks its file), which then comes over its input: the
  // caller sets it once the work is handed over. Null for a process whose
  // work is there from its start.
  std::shared_ptr<const std::atomic<bool>> work_handed_over;
};

// Starts and watches helper processes. The process tells of progress by
// writing anything to descriptor 3; anything it writes to its standard output
// counts as progress too.
class ProcessWatcher {
 public:
  virtual ~ProcessWatcher() = default;
  // Runs the process to its end, on the calling thread. Fails only when the
  // process cannot be started.
  virtual Result<ProcessOutcome> run(const ProcessRequest& request) = 0;
};

// The watcher of this system (linux/): memory read from /proc as the process's
// resident set, processor time and state from its /proc stat, every 10 ms.
ProcessWatcher& system_process_watcher();

// Ends every process the system watcher runs, with all of its process group,
// and refuses to start another: for the program's quit path. Each run() then
// returns ProcessEnd::Quit.
void end_watched_processes();

}  // namespace pellorin::platform
