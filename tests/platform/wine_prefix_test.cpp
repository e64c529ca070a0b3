// The Wine prefix of a running process, read from /proc as the clipboard's
// paste check reads it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process_path.h"
#include "renamed_program.h"

namespace pellorin::platform {
namespace {

TEST(WinePrefix, OfAWindowsProgramUnderWineOnly) {
  const auto dir = std::filesystem::temp_directory_path() / ("pellorin-wine-" + std::to_string(::getpid()));
  struct Case {
    const char* executable;
    std::vector<std::string> environment;
    std::optional<std::string> prefix;
  };
  const Case cases[] = {
      {"wine64-preloader", {"WINEPREFIX=/srv/im/", "HOME=/home/agent"}, "/srv/im"},
      {"wine-preloader", {"HOME=/home/agent"}, "/home/agent/.wine"},
      {"wine64", {"WINEPREFIX=", "HOME=/home/agent"}, "/home/agent/.wine"},
      {"telegram-desktop", {"WINEPREFIX=/srv/im", "HOME=/home/agent"}, std::nullopt},
  };
  for (const auto& c : cases) {
    test_support::RenamedProgram program("/bin/sleep", dir, c.executable, {"30"}, c.environment);
    const pid_t pid = program.pid();
    ASSERT_GT(pid, 0) << c.executable;
    EXPECT_EQ(wine_prefix_of(pid), c.prefix) << c.executable;
    program.stop();
    EXPECT_EQ(wine_prefix_of(pid), std::nullopt) << c.executable << " once gone";
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pellorin::platform
