// The owning process's executable as /proc shows it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/x11/x11_windows.h"
#include "renamed_program.h"

namespace pellorin::platform::x11 {
namespace {

TEST(ProcessLookup, ExecutableNameWithoutItsFolderOrDeletedMark) {
  // A copy of sleep, removed while it runs: /proc marks it " (deleted)".
  const auto dir = std::filesystem::temp_directory_path() / ("pellorin-lookup-" + std::to_string(::getpid()));
  test_support::RenamedProgram program("/bin/sleep", dir, "Telegram", {"30"});
  const pid_t pid = program.pid();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(lookup_process(pid).file_name, "Telegram");
  std::filesystem::remove_all(dir);
  auto gone_file = lookup_process(pid);
  EXPECT_EQ(gone_file.failed, ProcessLookup::Failed::Nothing);
  EXPECT_EQ(gone_file.file_name, "Telegram");
  program.stop();

  auto gone = lookup_process(pid);
  EXPECT_EQ(gone.failed, ProcessLookup::Failed::Open);
  EXPECT_EQ(gone.open_error, "No such file or directory (os error 2)");
}

// Wine's loader runs every Windows program: the program is named by the
// Windows file that the first word of its command line names.
TEST(ProcessLookup, AProgramUnderWineByItsWindowsFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("pellorin-lookup-wine-" + std::to_string(::getpid()));
  struct Case {
    const char* executable;
    std::string first_word;
    const char* name;
  };
  const Case cases[] = {
      {"wine64-preloader", "C:\\Program Files\\WeChat\\WeChat.exe", "WeChat.exe"},
      {"wine-preloader", "/home/agent/.wine/drive_c/im/im.exe", "im.exe"},
      {"wine64", "", "wine64"},  // nothing named: the loader's own name
      {"wine", "C:\\im\\", "wine"},
  };
  for (const auto& c : cases) {
    test_support::RenamedProgram program("/bin/sleep", dir, c.executable, {"30"}, std::nullopt, c.first_word);
    ASSERT_GT(program.pid(), 0) << c.executable;
    EXPECT_EQ(lookup_process(program.pid()).file_name, c.name) << c.first_word;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pellorin::platform::x11
