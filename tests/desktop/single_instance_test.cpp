#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/single_instance.h"

using namespace pellorin::desktop;
namespace fs = std::filesystem;

namespace {

struct SingleInstanceTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/pellorin-si-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override {
    SingleInstance::release();
    fs::remove_all(dir);
  }
};

// Runs the second start in a child process, as the program does: its exit code.
int second_start_in_child(const std::string& dir, std::chrono::milliseconds patience) {
  pid_t pid = fork();
  if (pid == 0) {
    auto r = SingleInstance::acquire(dir, "org.test.app", SecondStart{{"prog", "--flag1"}, "/work"}, [](SecondStart) {},
                                     patience);
    _exit(!r.ok() ? 1 : *r == SingleInstance::Outcome::HandedOver ? 0 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WEXITSTATUS(status);
}

}  // namespace

TEST_F(SingleInstanceTest, SecondStartHandsOverItsArguments) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<SecondStart> got;
  auto r = SingleInstance::acquire(dir, "org.test.app", SecondStart{{"prog"}, "/"}, [&](SecondStart s) {
    std::lock_guard lock(m);
    got = std::move(s);
    cv.notify_all();
  });
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, SingleInstance::Outcome::Primary);
  EXPECT_EQ(second_start_in_child(dir, std::chrono::milliseconds(2000)), 0);
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return got.has_value(); }));
  EXPECT_EQ(got->cwd, "/work");
  EXPECT_EQ(got->args, (std::vector<std::string>{"prog", "--flag1"}));
}

TEST_F(SingleInstanceTest, IdleConnectionsNeverMakeASecondStartFail) {
  std::atomic<int> handed{0};
  auto r = SingleInstance::acquire(dir, "org.test.app", SecondStart{{"prog"}, "/"}, [&](SecondStart) { ++handed; });
  ASSERT_TRUE(r.ok()) << r.error();
  // Connections that say nothing and stay open.
  std::vector<int> idle;
  for (int i = 0; i < 5; ++i) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, (dir + "/org.test.app.sock").c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    idle.push_back(fd);
  }
  // A patience shorter than the time the idle connections are given.
  EXPECT_EQ(second_start_in_child(dir, std::chrono::milliseconds(1500)), 0);
  for (int i = 0; i < 500 && handed.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(handed.load(), 1);
  for (int fd : idle) close(fd);
}

TEST_F(SingleInstanceTest, AStaleSocketOfAKilledInstanceIsTakenOver) {
  // A killed instance leaves its socket file but no lock holder.
  std::string sock = dir + "/org.test.app.sock";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, sock.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(fd);
  auto r = SingleInstance::acquire(dir, "org.test.app", SecondStart{}, [](SecondStart) {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, SingleInstance::Outcome::Primary);
}

TEST_F(SingleInstanceTest, ALockHeldWithoutAnAnswerFailsInTime) {
  // Another process holds the lock but never listens.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pid_t holder = fork();
  if (holder == 0) {
    int lock = open((dir + "/org.test.app.lock").c_str(), O_RDWR | O_CREAT, 0600);
    flock(lock, LOCK_EX);
    (void)!write(p[1], "x", 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(p[0], &c, 1), 1);
  EXPECT_EQ(second_start_in_child(dir, std::chrono::milliseconds(300)), 1);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(p[0]);
  close(p[1]);
}

TEST(RuntimeDirectory, FallsBackToAPrivateTmpFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  std::string keep = saved ? saved : "";
  unsetenv("XDG_RUNTIME_DIR");
  auto dir = runtime_directory();
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, "/tmp/pellorin-" + std::to_string(getuid()));
  EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);
  if (saved) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}
