// The owning process's executable as /proc shows it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/x11/x11_windows.h"

extern char** environ;

namespace pellorin::platform::x11 {
namespace {

TEST(ProcessLookup, ExecutableNameWithoutItsFolderOrDeletedMark) {
  // A copy of sleep, removed while it runs: /proc marks it " (deleted)".
  const auto dir = std::filesystem::temp_directory_path() / ("pellorin-lookup-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto copy = dir / "Telegram";
  std::filesystem::copy_file("/bin/sleep", copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  std::string path = copy.string(), seconds = "30";
  char* argv[] = {path.data(), seconds.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
  // Wait for the exec to have happened before the file goes.
  for (int i = 0; i < 500 && lookup_process(pid).file_name != "Telegram"; ++i) usleep(2000);
  EXPECT_EQ(lookup_process(pid).file_name, "Telegram");
  std::filesystem::remove_all(dir);
  auto gone_file = lookup_process(pid);
  EXPECT_EQ(gone_file.failed, ProcessLookup::Failed::Nothing);
  EXPECT_EQ(gone_file.file_name, "Telegram");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);

  auto gone = lookup_process(pid);
  EXPECT_EQ(gone.failed, ProcessLookup::Failed::Open);
  EXPECT_EQ(gone.open_error, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace pellorin::platform::x11
