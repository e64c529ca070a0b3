// The system's process watcher against small shell programs: how each ends.
#include <gtest/gtest.h>

#include "platform/watched_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

using namespace pellorin::platform;
using namespace std::chrono_literals;
using pellorin::Result;

namespace {

ProcessRequest request_of(std::vector<std::string> argv, int input_fd = -1, ProcessBounds bounds = {}) {
  ProcessRequest r;
  r.argv = std::move(argv);
  r.input_fd = input_fd;
  r.bounds = bounds;
  return r;
}

}  // namespace

TEST(ProcessWatcher, EndsEachWayItShould) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    ProcessBounds bounds;
    ProcessEnd end;
    int exit_code;
    const char* output;
  };
  ProcessBounds small;
  small.max_memory_bytes = 64ull << 20;
  small.max_quiet_cpu = 1s;
  small.max_quiet_wall = 2s;
  small.max_output_bytes = 1 << 20;
  ProcessBounds patient = small;
  patient.max_quiet_wall = 600s;
  // Seconds of work without a word: only the time it waits on something
  // counts on the clock, never the time it runs or waits for a processor.
  ProcessBounds busy = small;
  busy.max_quiet_cpu = 600s;
  busy.max_quiet_wall = 1s;
  const Case cases[] = {
      {"exits with its answer", {"/bin/sh", "-c", "printf 'rows\\n[]'; echo note >&2; exit 3"}, small,
       ProcessEnd::Exited, 3, "rows\n[]"},
      {"spins without progress", {"/bin/sh", "-c", "while :; do :; done"}, patient, ProcessEnd::Time, 0, ""},
      {"waits without progress", {"/bin/sleep", "600"}, small, ProcessEnd::Waiting, 0, ""},
      {"works long without progress", {"/bin/sh", "-c", "i=0; while [ $i -lt 2000000 ]; do i=$((i+1)); done; printf done"},
       busy, ProcessEnd::Exited, 0, "done"},
      {"grows past the memory bound", {"/bin/sh", "-c", "x=aaaaaaaa; while :; do x=$x$x; echo . >&3; done"},
       patient, ProcessEnd::Memory, 0, ""},
      {"writes past the output bound", {"/usr/bin/yes"}, patient, ProcessEnd::Output, 0, ""},
      {"crashes", {"/bin/sh", "-c", "kill -SEGV $$"}, small, ProcessEnd::Signalled, 11, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = system_process_watcher().run(request_of(c.argv, -1, c.bounds));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->end, c.end);
    EXPECT_EQ(r->exit_code, c.exit_code);
    EXPECT_EQ(r->output, c.output);
    if (c.end == ProcessEnd::Memory) {
      EXPECT_GT(r->peak_memory_bytes, c.bounds.max_memory_bytes);
    }
  }
}

TEST(ProcessWatcher, ReadsTheGivenInputAndFailsForAMissingProgram) {
  FILE* f = std::tmpfile();
  std::fputs("the file's bytes", f);
  std::fflush(f);
  std::rewind(f);
  auto r = system_process_watcher().run(request_of({"/bin/cat"}, fileno(f), {}));
  std::fclose(f);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->end, ProcessEnd::Exited);
  EXPECT_EQ(r->output, "the file's bytes");

  auto missing = system_process_watcher().run(request_of({"/nonexistent/reader"}, -1, {}));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to start /nonexistent/reader: No such file or directory");
}

namespace {

bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = all.rfind(')');
  return close != std::string::npos && all.compare(close + 2, 1, "Z") != 0;
}

}  // namespace

TEST(ProcessWatcher, EndsInTimeHoweverMuchItTellsAndLeavesNothingOfItsGroup) {
  ProcessBounds bounds;
  bounds.max_total_wall = 1s;
  auto told = system_process_watcher().run(
      request_of({"/bin/sh", "-c", "while :; do echo . >&3; sleep 0.05; done"}, -1, bounds));
  ASSERT_TRUE(told.ok()) << told.error();
  EXPECT_EQ(told->end, ProcessEnd::Total);

  // A child it leaves behind in its group ends with it.
  auto left = system_process_watcher().run(request_of({"/bin/sh", "-c", "sleep 600 & echo $!"}, -1, {}));
  ASSERT_TRUE(left.ok()) << left.error();
  EXPECT_EQ(left->end, ProcessEnd::Exited);
  const pid_t child = static_cast<pid_t>(std::stol(left->output));
  while (alive(child)) std::this_thread::sleep_for(10ms);  // the kill is sent; the wait follows it
  SUCCEED();
}

TEST(ProcessWatcher, AProcessStartedAheadOfItsWorkIsBoundByItsWaitUntilTheWorkComes) {
  // Before its work comes, neither the total time nor the time spent waiting
  // ends it: only the wait for the work (and its memory).
  ProcessBounds bounds;
  bounds.max_total_wall = 100ms;
  bounds.max_quiet_wall = 100ms;
  bounds.max_wait_for_work = 1500ms;
  auto handed = std::make_shared<std::atomic<bool>>(false);
  ProcessRequest request = request_of({"/bin/sleep", "600"}, -1, bounds);
  request.work_handed_over = handed;
  auto unused = system_process_watcher().run(request);
  ASSERT_TRUE(unused.ok()) << unused.error();
  EXPECT_EQ(unused->end, ProcessEnd::Unused);

  // Once the work is handed over, the other bounds hold.
  request.bounds.max_wait_for_work = 600s;
  request.bounds.max_quiet_wall = 600s;
  std::thread hand([&] {
    std::this_thread::sleep_for(200ms);
    handed->store(true);
  });
  auto working = system_process_watcher().run(request);
  hand.join();
  ASSERT_TRUE(working.ok()) << working.error();
  EXPECT_EQ(working->end, ProcessEnd::Total);
}

TEST(ProcessWatcher, StartsConfinedWithNoneOfTheProgramsRights) {
  ::setenv("PELLORIN_WATCHER_TEST_SECRET", "1", 1);
  ProcessRequest request =
      request_of({"/bin/sh", "-c", "env; id -u; id -G; grep -E '^(NoNewPrivs|CapEff)' /proc/self/status"});
  request.confined = true;
  request.environment = {"ONLY=this"};
  auto r = system_process_watcher().run(request);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->end, ProcessEnd::Exited);
  EXPECT_EQ(r->output.find("PELLORIN_WATCHER_TEST_SECRET"), std::string::npos) << r->output;
  EXPECT_NE(r->output.find("ONLY=this"), std::string::npos) << r->output;
  EXPECT_NE(r->output.find("NoNewPrivs:\t1"), std::string::npos) << r->output;
  if (::geteuid() == 0) {
    EXPECT_NE(r->output.find("\n65534\n65534\n"), std::string::npos) << r->output;
    EXPECT_NE(r->output.find("CapEff:\t0000000000000000"), std::string::npos) << r->output;
  }
}

TEST(ProcessWatcher, TheQuitEndsWhatRunsAndStartsNothingMore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a process of its own: the quit is for good.
  EXPECT_EXIT(
      {
        const std::string fifo = std::filesystem::temp_directory_path() /
                                 ("pellorin-quit-" + std::to_string(::getpid()));
        ::mkfifo(fifo.c_str(), 0600);
        std::optional<Result<ProcessOutcome>> outcome;
        std::thread running([&] {
          outcome.emplace(system_process_watcher().run(
              request_of({"/bin/sh", "-c", "echo running > " + fifo + "; exec sleep 600"}, -1, {})));
        });
        // Once it runs (it has written), the quit comes.
        std::ifstream(fifo).get();
        ::unlink(fifo.c_str());
        end_watched_processes();
        running.join();
        auto next = system_process_watcher().run(request_of({"/bin/true"}, -1, {}));
        bool ended = outcome->ok() && (*outcome)->end == ProcessEnd::Quit;
        bool refused = !next.ok() && next.error() == "Not started /bin/true: the program is quitting";
        std::exit(ended && refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
