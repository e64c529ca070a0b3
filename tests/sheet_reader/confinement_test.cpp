// The reader's confinement and its limits, through the real path of a read
// (read_sheet_rows and the system's watcher) with a stand-in reader that acts
// as a file that had taken the reader over would (confined_stand_in.cpp).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "common/local_file.h"
#include "records/json_value.h"
#include "sheet_reader/sheet_rows.h"

using namespace pellorin;
using namespace pellorin::sheet_reader;
using namespace std::chrono_literals;

namespace {

const std::string kStandIn = PELLORIN_BINARY_DIR "/tests/confined_stand_in";
const std::string kHangingFs = PELLORIN_BINARY_DIR "/tests/hanging_fs";

class ConfinementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("pellorin-confinement-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string file(const std::string& name, const std::string& bytes) {
    auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path dir_;
};

// A listener on loopback that nothing should reach.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), size) == 0 && ::listen(fd, 4) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0)
      port = ntohs(at.sin_port);
  }
  ~Listener() { ::close(fd); }
  bool reached() const {
    int peer = ::accept(fd, nullptr, nullptr);
    if (peer >= 0) ::close(peer);
    return peer >= 0;
  }
};

}  // namespace

TEST_F(ConfinementTest, AFileThatTakesTheReaderOverCanDoNothing) {
  Listener listener;
  ASSERT_GT(listener.port, 0);
  // A descriptor of the program's that is left open across an exec.
  const int inherited = ::open("/dev/null", O_RDONLY);
  // From a folder that only the program's user may pass (a build under /root).
  const auto own = dir_ / "own";
  std::filesystem::create_directories(own);
  std::filesystem::permissions(own, std::filesystem::perms::owner_all);
  std::filesystem::copy_file(kStandIn, own / "stand-in");
  const std::string stand_in = (own / "stand-in").string();
  const std::string acts = file("acts.xlsx", "acts " + std::to_string(listener.port));
  // Started for the file, and started ahead of it (warm) then given it.
  for (bool warm : {false, true}) {
  SCOPED_TRACE(warm ? "warm" : "started for the file");
  if (warm) warm_sheet_reader(stand_in, platform::system_process_watcher());
  auto r = read_sheet_rows(acts, stand_in, platform::system_process_watcher());
  ASSERT_TRUE(r.ok()) << r.error();
  auto* rows = std::get_if<SheetRows>(&*r);
  ASSERT_NE(rows, nullptr) << answer_json(*r);
  auto parsed = json::parse(rows->json);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  std::map<std::string, std::string> could;
  for (const auto& row : parsed->as_array()) could[row.as_array()[0].as_string()] = row.as_array()[1].as_string();

  const std::string refused = "refused: Operation not permitted";
  const std::string user = ::geteuid() == 0 ? "65534 groups 0" : std::to_string(::getuid());
  const std::map<std::string, std::string> expected = {
      {"open a file", refused},
      {"open a folder", refused},
      {"connect to loopback", refused},
      {"fork", refused},
      {"clone a process", refused},
      // So that glibc falls back to clone, whose flags the filter reads.
      {"clone3", "refused: Function not implemented"},
      {"signal its parent", refused},
      {"signal its group", refused},
      {"ptrace its parent", refused},
      {"open its parent's memory", refused},
      {"read its parent's memory", refused},
      {"run a program", refused},
      {"environment", "empty"},
      {"descriptors past 3", "none"},
      // What the reader needs still works.
      {"start a thread", "done"},
      {"wait for a signal to itself", "done"},
  };
  for (const auto& [act, outcome] : expected) EXPECT_EQ(could[act], outcome) << act;
  if (::geteuid() == 0) EXPECT_EQ(could["user"], user);
  else EXPECT_TRUE(could["user"].starts_with(user + " ")) << could["user"];
  EXPECT_FALSE(listener.reached());
  }
  ::close(inherited);
}

TEST_F(ConfinementTest, AReadEndsInTimeHoweverMuchItTellsOfProgress) {
  SheetLimits limits;
  limits.max_total_wall = 1s;
  auto r = read_sheet_rows(file("progress.xlsx", "progress"), kStandIn, platform::system_process_watcher(), limits);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(answer_json(*r), R"({"refused":"total","limit":1})");
}

namespace {

// A watcher whose run waits until it is let go, and says when it has begun.
class HeldWatcher : public platform::ProcessWatcher {
 public:
  Result<platform::ProcessOutcome> run(const platform::ProcessRequest&) override {
    std::unique_lock lock(mutex_);
    running_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    platform::ProcessOutcome o;
    o.output = "rows\n[[\"a\"]]";
    return o;
  }
  void wait_running() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return running_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false, released_ = false;
};

}  // namespace

TEST_F(ConfinementTest, OneSheetIsReadAtATimeAndASecondIsRefusedAtOnce) {
  std::string path = file("s.xlsx", "PK");
  HeldWatcher held;
  std::optional<Result<SheetAnswer>> first;
  std::thread reading([&] { first.emplace(read_sheet_rows(path, kStandIn, held)); });
  held.wait_running();
  HeldWatcher other;
  other.release();
  auto second = read_sheet_rows(path, kStandIn, other);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(answer_json(*second), R"({"refused":"busy","limit":0})");
  held.release();
  reading.join();
  ASSERT_TRUE(first->ok()) << first->error();
  EXPECT_EQ(answer_json(**first), R"({"rows":[["a"]]})");
  // Once the first has ended, the next is read.
  auto third = read_sheet_rows(path, kStandIn, other);
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_EQ(answer_json(*third), R"({"rows":[["a"]]})");
}

namespace {

// The system's watcher, keeping count of the readers it starts, of how many
// run at once and of how each ended, and telling whether the last one started
// has been handed its file.
class CountingWatcher : public platform::ProcessWatcher {
 public:
  Result<platform::ProcessOutcome> run(const platform::ProcessRequest& request) override {
    {
      std::lock_guard lock(mutex_);
      ++started_;
      most_ = std::max(most_, ++running_);
      handed_ = request.work_handed_over;
      changed_.notify_all();
    }
    auto outcome = platform::system_process_watcher().run(request);
    std::lock_guard lock(mutex_);
    --running_;
    ends_.push_back(outcome.ok() ? outcome->end : platform::ProcessEnd::Signalled);
    changed_.notify_all();
    return outcome;
  }
  // Until `done` holds of (started, ended).
  void wait_until(const std::function<bool(int, const std::vector<platform::ProcessEnd>&)>& done) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done(started_, ends_); });
  }
  void wait_handed() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (handed_ && handed_->load()) return;
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  int most() {
    std::lock_guard lock(mutex_);
    return most_;
  }
  std::vector<platform::ProcessEnd> ends() {
    std::lock_guard lock(mutex_);
    return ends_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0, running_ = 0, most_ = 0;
  std::vector<platform::ProcessEnd> ends_;
  std::shared_ptr<const std::atomic<bool>> handed_;
};

}  // namespace

TEST_F(ConfinementTest, AReaderWarmedWhileTheDialogShowsIsTheOneReaderAndReadsThePickedFile) {
  CountingWatcher watcher;
  const std::string hello = file("hello.xlsx", "echo hello");
  // Warmed twice (two dialogs): one reader, which reads the file then picked.
  warm_sheet_reader(kStandIn, watcher);
  warm_sheet_reader(kStandIn, watcher);
  watcher.wait_until([](int started, const auto&) { return started == 1; });
  auto r = read_sheet_rows(hello, kStandIn, watcher);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(answer_json(*r), R"({"rows":[["hello"]]})");
  EXPECT_EQ(watcher.started(), 1);

  // While it reads, a warm-up starts nothing and a second read is refused.
  SheetLimits limits;
  limits.max_total_wall = 1s;
  warm_sheet_reader(kStandIn, watcher, limits);
  watcher.wait_until([](int started, const auto&) { return started == 2; });
  std::optional<Result<SheetAnswer>> first;
  std::thread reading([&] { first.emplace(read_sheet_rows(file("progress.xlsx", "progress"), kStandIn, watcher, limits)); });
  watcher.wait_handed();
  warm_sheet_reader(kStandIn, watcher, limits);
  auto second = read_sheet_rows(hello, kStandIn, watcher, limits);
  reading.join();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(answer_json(*second), R"({"refused":"busy","limit":0})");
  // The warm reader's limits hold from the moment it has the file.
  ASSERT_TRUE(first->ok()) << first->error();
  EXPECT_EQ(answer_json(**first), R"({"refused":"total","limit":1})");
  EXPECT_EQ(watcher.started(), 2);
  EXPECT_EQ(watcher.most(), 1);
}

TEST_F(ConfinementTest, AWarmReaderThatNoReadTakesEnds) {
  using platform::ProcessEnd;
  CountingWatcher watcher;
  const std::string hello = file("hello.xlsx", "echo hello");
  auto ended = [&](size_t n) {
    watcher.wait_until([n](int, const auto& ends) { return ends.size() == n; });
  };
  // A reader that has just ended is the one reader until it is wholly gone:
  // warmed again until the next starts.
  auto warm = [&](int n, const SheetLimits& limits) {
    while (watcher.started() < n) {
      warm_sheet_reader(kStandIn, watcher, limits);
      std::this_thread::sleep_for(5ms);
    }
  };
  // By itself, once it has waited its time for a file.
  SheetLimits brief;
  brief.max_wait_for_file = 300ms;
  warm(1, brief);
  ended(1);
  // Called off (the dialog was cancelled): its input closes and it ends.
  warm(2, {});
  end_warm_sheet_reader();
  ended(2);
  EXPECT_EQ(watcher.ends(), (std::vector<ProcessEnd>{ProcessEnd::Unused, ProcessEnd::Exited}));

  // Warmed with other limits than the read's: it ends before the read's own
  // reader starts, and the read is whole.
  warm(3, brief);
  auto r = read_sheet_rows(hello, kStandIn, watcher);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(answer_json(*r), R"({"rows":[["hello"]]})");
  EXPECT_EQ(watcher.started(), 4);
  EXPECT_EQ(watcher.most(), 1);
  // After a reader called off, a read starts its own.
  warm(5, {});
  end_warm_sheet_reader();
  r = read_sheet_rows(hello, kStandIn, watcher);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(answer_json(*r), R"({"rows":[["hello"]]})");
  EXPECT_EQ(watcher.started(), 6);
  EXPECT_EQ(watcher.most(), 1);
}

namespace {

bool mounted_at(const std::string& point) {
  std::ifstream mounts("/proc/self/mounts");
  for (std::string line; std::getline(mounts, line);)
    if (line.find(" " + point + " ") != std::string::npos) return true;
  return false;
}

}  // namespace

TEST_F(ConfinementTest, AnOpenThatNeverAnswersFailsInTime) {
  if (!std::filesystem::exists(kHangingFs)) GTEST_SKIP() << "hanging_fs was not built (no fuse3 to build it with)";
  if (int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC); fuse < 0) {
    GTEST_SKIP() << "/dev/fuse cannot be opened here: " << std::strerror(errno);
  } else {
    ::close(fuse);
  }
  const std::string point = (dir_ / "mnt").string();
  std::filesystem::create_directories(point);
  pid_t fs = ::fork();
  if (fs == 0) {
    ::execl(kHangingFs.c_str(), kHangingFs.c_str(), point.c_str(), nullptr);
    ::_exit(127);
  }
  ASSERT_GT(fs, 0);
  // Until it is mounted, or the file system has given up.
  bool gone = false;
  while (!mounted_at(point) && !gone) {
    gone = ::waitpid(fs, nullptr, WNOHANG) == fs;
    std::this_thread::sleep_for(20ms);
  }
  if (gone) GTEST_SKIP() << "a FUSE file system cannot be mounted here";

  const std::string sheet = point + "/sheet.xlsx";
  auto r = read_sheet_rows(sheet, kStandIn, platform::system_process_watcher());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to read " + sheet + ": " + std::string(kFileReadLateText));
  auto bytes = read_regular_file(sheet, {}, 200ms);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), kFileReadLateText);

  // Ending the file system ends the opens still waiting on it.
  ::kill(fs, SIGKILL);
  ::waitpid(fs, nullptr, 0);
  std::system(("fusermount3 -u -z '" + point + "' 2>/dev/null || umount -l '" + point + "'").c_str());
}
