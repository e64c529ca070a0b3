#pragma once
// A copy of a program under another file name, running: what /proc shows for
// a process depends on its executable's name (Wine's loader, an IM client's
// binary), so a test runs a copy of sleep, or of a clipboard tool, named as
// the case needs.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_path.h"

extern char** environ;

namespace pellorin::test_support {

class RenamedProgram {
 public:
  // Copies `program` to `folder`/`name` and starts it with `arguments` and
  // `environment` (none: this process's own), and `shown_name` as the first
  // word of its command line (none: the copy's path). pid() is 0 where it did
  // not start. The copy is running once this returns: /proc shows it as the
  // executable, and its environment.
  RenamedProgram(const std::filesystem::path& program, const std::filesystem::path& folder, const std::string& name,
                 std::vector<std::string> arguments, std::optional<std::vector<std::string>> environment = {},
                 std::optional<std::string> shown_name = {})
      : path_((folder / name).string()) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(program, path_, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    std::vector<char*> argv{shown_name ? shown_name->data() : path_.data()};
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (environment)
      for (auto& e : *environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, path_.c_str(), nullptr, nullptr, argv.data(), environment ? envp.data() : environ) != 0) {
      pid_ = 0;
      return;
    }
    // The exec is through once /proc shows the copy as the executable and the
    // new environment (the link changes a moment before). The limit only
    // catches a copy that never runs.
    const bool some_environment = environment ? !environment->empty() : environ[0] != nullptr;
    auto environment_shown = [&] {
      return !some_environment || std::ifstream("/proc/" + std::to_string(pid_) + "/environ").peek() != EOF;
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((platform::executable_path(pid_) != path_ || !environment_shown()) &&
           std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~RenamedProgram() { stop(); }
  RenamedProgram(const RenamedProgram&) = delete;
  RenamedProgram& operator=(const RenamedProgram&) = delete;

  // Ends the copy and waits for it; once this returns, /proc has no entry of it.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  pid_t pid() const { return pid_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  pid_t pid_ = 0;
};

}  // namespace pellorin::test_support
