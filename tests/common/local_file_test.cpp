#include "common/local_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
