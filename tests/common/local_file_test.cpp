#include "common/local_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace pellorin;

namespace {

TEST(LocalFile, OnlyARegularFileIsReadAndNothingElseIsWaitedOn) {
  char tmpl[] = "/tmp/pellorin-local-file-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(tmpl);
  std::ofstream(dir / "a.txt") << "hello";
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Row {
    std::string path;
    std::string outcome;  // the content, or the failure text
  };
  const Row rows[] = {
      {(dir / "a.txt").string(), "hello"},
      {(dir / "a.txt").string() + std::string("\0.bak", 5), std::string(kNulInPathText)},
      {(dir / "pipe").string(), "Invalid argument (os error 22)"},
      {dir.string(), "Is a directory (os error 21)"},
      {(dir / "missing").string(), "No such file or directory (os error 2)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto r = read_regular_file(row.path);
    EXPECT_EQ(r.ok() ? r.value() : r.error(), row.outcome);
  }
  auto capped = read_regular_file((dir / "a.txt").string(), FileCap{4, "too large"});
  ASSERT_FALSE(capped.ok());
  EXPECT_EQ(capped.error(), "too large");
  std::filesystem::remove_all(dir);
}

TEST(LocalFile, WorkPastTheLimitIsGivenUpOn) {
  auto late = within<int>(std::chrono::milliseconds(50), [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return Result<int>(1);
  }, "too late");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "too late");
  auto in_time = within<int>(std::chrono::seconds(5), [] { return Result<int>(7); }, "too late");
  ASSERT_TRUE(in_time.ok());
  EXPECT_EQ(*in_time, 7);
}

// Whether a descriptor of this process is open on `path`.
bool open_here(const std::filesystem::path& path) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code e2;
    if (std::filesystem::read_symlink(fd.path(), e2) == path) return true;
  }
  return false;
}

// A read still going at its limit ends there: a file of 1 GiB (sparse, so it
// takes no disk) is read for a few milliseconds only, not to its end.
TEST(LocalFile, AReadStillGoingAtTheLimitEndsThere) {
  char tmpl[] = "/tmp/pellorin-local-file-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(tmpl);
  const auto big = dir / "big.json";
  std::ofstream(big).close();
  std::filesystem::resize_file(big, uint64_t{1} << 30);
  auto late = read_regular_file(big.string(), {}, std::chrono::milliseconds(5));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), kFileReadLateText);
  for (int i = 0; i < 3000 && open_here(big); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(open_here(big)) << "the read goes on";
  // The reader let go before it held anywhere near the whole file.
  rusage usage{};
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 512L * 1024) << "peak KiB";

  std::atomic<bool> stop{true};
  auto stopped = read_regular_file_now(big.string(), {}, &stop);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), kFileReadLateText);
  std::filesystem::remove_all(dir);
}

}  // namespace
