// The driver executable itself: start-up failure, one answer line per input
// line in input order, diagnostics allowed between them.
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct DriverRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

DriverRun run_driver(const std::vector<std::string>& args, const std::string& input) {
  // A driver that exits before it has read its input (an unopenable database)
  // must fail the write, not end this test with SIGPIPE.
  static const bool pipe_signal_ignored = (signal(SIGPIPE, SIG_IGN), true);
  (void)pipe_signal_ignored;
  int in[2], out[2], err[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);
  std::string exe = std::string(PELLORIN_BINARY_DIR) + "/pellorin-invoke";
  std::vector<char*> argv{exe.data()};
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  DriverRun run;
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << exe;
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return run;
  }
  std::thread writer([&] {
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(in[1]);
  });
  std::thread err_reader([&] { run.err = read_all(err[0]); });
  run.out = read_all(out[0]);
  err_reader.join();
  writer.join();
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The answer lines among the driver's standard output.
std::vector<std::string> answers(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream s(out);
  for (std::string line; std::getline(s, line);) {
    if (line.rfind("{\"ok\":", 0) == 0 || line.rfind("{\"err\":", 0) == 0) lines.push_back(line);
  }
  return lines;
}

std::filesystem::path fresh_dir(const std::string& name) {
  auto dir = std::filesystem::path(testing::TempDir()) / ("pellorin-invoke-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(PellorinInvoke, UnopenableDatabaseExits101) {
  auto dir = fresh_dir("bad");
  std::ofstream(dir / "not-a-folder") << "x";
  DriverRun run = run_driver({(dir / "not-a-folder" / "pellorin.db").string()}, "{\"cmd\":\"get_all_groups\"}\n");
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_NE(run.err.find("Failed to initialize database: "), std::string::npos) << run.err;
  EXPECT_TRUE(answers(run.out).empty());

  std::ofstream(dir / "garbage.db") << std::string(4096, 'G');
  run = run_driver({(dir / "garbage.db").string()}, "");
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_NE(run.err.find("Failed to initialize database: "), std::string::npos) << run.err;
}

TEST(PellorinInvoke, AnswersEveryLineInOrder) {
  auto dir = fresh_dir("ok");
  std::string db = (dir / "sub" / "pellorin.db").string();
  std::string input =
      "{\"cmd\":\"get_all_categories\"}\n"
      "{\"cmd\":\"Get_All_Groups\",\"args\":{}}\n"
      "this is not json\n"
      "{\"cmd\":\"get_social_apps\"}\n";
  DriverRun run = run_driver({db}, input);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  auto lines = answers(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
#ifdef PELLORIN_HAVE_LIBRARY
  EXPECT_EQ(lines[0].rfind("{\"ok\":[", 0), 0u) << lines[0];
#else
  EXPECT_EQ(lines[0], "{\"err\":\"Command get_all_categories not found\"}");
#endif
  EXPECT_EQ(lines[1], "{\"err\":\"Command Get_All_Groups not found\"}");
  EXPECT_EQ(lines[2].rfind("{\"err\":\"", 0), 0u);
  // The window and clipboard commands are not part of the headless driver.
  EXPECT_EQ(lines[3], "{\"err\":\"Command get_social_apps not found\"}");
  EXPECT_TRUE(std::filesystem::exists(db));

  // The second start opens the same file again.
  run = run_driver({db}, "{\"cmd\":\"nope\"}\n");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(answers(run.out), (std::vector<std::string>{"{\"err\":\"Command nope not found\"}"}));
}

TEST(PellorinInvoke, WantsExactlyOneArgument) {
  EXPECT_EQ(run_driver({}, "").exit_code, 2);
  EXPECT_EQ(run_driver({"a", "b"}, "").exit_code, 2);
}

}  // namespace
