// The Wine prefix of a running process, read from /proc as the clipboard's
// paste check reads it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/process_path.h"

namespace pellorin::platform {
namespace {

TEST(WinePrefix, OfAWindowsProgramUnderWineOnly) {
  const auto dir = std::filesystem::temp_directory_path() / ("pellorin-wine-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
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
    const auto copy = dir / c.executable;
    std::filesystem::copy_file("/bin/sleep", copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    std::string path = copy.string(), seconds = "30";
    char* argv[] = {path.data(), seconds.data(), nullptr};
    std::vector<std::string> env = c.environment;
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // The exec is through once /proc shows the copy as the executable and
    // the new environment (the link changes a moment before).
    auto environment_shown = [&] { return std::ifstream("/proc/" + std::to_string(pid) + "/environ").peek() != EOF; };
    for (int i = 0; i < 500 && (executable_path(pid) != path || !environment_shown()); ++i) usleep(2000);
    EXPECT_EQ(wine_prefix_of(pid), c.prefix) << c.executable;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(wine_prefix_of(pid), std::nullopt) << c.executable << " once gone";
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pellorin::platform
