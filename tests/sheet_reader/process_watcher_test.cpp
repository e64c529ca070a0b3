// The system's process watcher against small shell programs: how each ends.
#include <gtest/gtest.h>

#include "platform/watched_process.h"

using namespace pellorin::platform;
using namespace std::chrono_literals;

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
    auto r = system_process_watcher().run(ProcessRequest{c.argv, -1, c.bounds});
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
  auto r = system_process_watcher().run(ProcessRequest{{"/bin/cat"}, fileno(f), {}});
  std::fclose(f);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->end, ProcessEnd::Exited);
  EXPECT_EQ(r->output, "the file's bytes");

  auto missing = system_process_watcher().run(ProcessRequest{{"/nonexistent/reader"}, -1, {}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to start /nonexistent/reader: No such file or directory");
}
