#pragma once
// setup_app: the one-time setup that runs on the main thread once the window
// "main" exists and before any call from the page is dispatched. The steps go
// through a SetupHost, so tests can run the order on fakes; the program's host
// is in setup_host.cpp.

#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "common/result.h"
#include "dispatch/app_handle.h"
#include "dispatch/task_runtime.h"

namespace pellorin::shell {

class SetupHost {
 public:
  virtual ~SetupHost() = default;
  virtual dispatch::MainWindow* main_window() = 0;
  virtual Result<void> set_window_shadow(bool enable) = 0;
  // False when the process-wide handle cell was set already.
  virtual bool set_app_handle() = 0;
  virtual Result<void> create_tray() = 0;
  virtual Result<std::string> data_directory() = 0;
  // With missing parents, private to the user; an existing folder is no error.
  virtual Result<void> create_directory(const std::string& path) = 0;
  // Runs on a worker of setup's temporary runtime while the main thread waits.
  virtual Result<void> init_database(const std::string& path_text) = 0;
  // How the main thread waits for it; the program's host keeps serving the page's
  // asset requests meanwhile (calls stay held until setup ends).
  virtual void wait(std::future<Result<void>>& done) { done.wait(); }
  // Called on the worker once the result of init_database is stored, so that a
  // wait() that sleeps between events wakes to find it.
  virtual void wake() {}
  // The temporary runtime of the database step.
  virtual std::unique_ptr<dispatch::TaskRuntime> make_runtime();
  virtual void manage_database() = 0;
  virtual void manage_browser_attach_settings() = 0;
  virtual Result<void> spawn_auth_server() = 0;
};

// The path rules of the data directory's platform: on Windows "\" joins and is
// turned into "/" in the database path text; elsewhere "/" joins and a
// backslash is an ordinary character of a name.
enum class PathRules { Posix, Windows };
inline constexpr PathRules kNativePathRules = PathRules::Posix;

std::string join_path(std::string_view dir, std::string_view name, PathRules rules = kNativePathRules);
// The database path text: lossy UTF-8; under Windows rules every "\" becomes "/".
std::string database_path_text(std::string_view path, PathRules rules = kNativePathRules);
// A path between double quotes with every backslash and quote escaped.
std::string quoted(std::string_view path);

// The fixed text of a temporary runtime that cannot run its task.
inline constexpr std::string_view kNoRuntimeText = "Failed to create the task runtime";

// The steps in order; a failure answers the fatal text (the caller writes it
// and ends the process with 101).
Result<void> setup_app(SetupHost& host, std::ostream& out, std::ostream& err);

}  // namespace pellorin::shell
