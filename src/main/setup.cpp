#include "main/setup.h"

#include <future>
#include <thread>

#include "context/assets.h"
#include "dispatch/task_runtime.h"

namespace pellorin::shell {

std::string join_path(std::string_view dir, std::string_view name, PathRules rules) {
  char sep = rules == PathRules::Windows ? '\\' : '/';
  std::string out(dir);
  if (!out.empty() && out.back() != sep && !(rules == PathRules::Windows && out.back() == '/')) out += sep;
  out += name;
  return out;
}

std::string database_path_text(std::string_view path, PathRules rules) {
  std::string text = context::lossy_utf8(path);
  if (rules == PathRules::Windows)
    for (char& c : text)
      if (c == '\\') c = '/';
  return text;
}

std::string quoted(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::unique_ptr<dispatch::TaskRuntime> SetupHost::make_runtime() {
  return std::make_unique<dispatch::TaskRuntime>(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {
Failure with_cause(std::string_view text, const std::string& cause) {
  return fail(std::string(text) + ": " + cause);
}
}  // namespace

Result<void> setup_app(SetupHost& host, std::ostream& out, std::ostream& err) {
  // 1. The window and its shadow.
  if (host.main_window() == nullptr) return fail("called `Option::unwrap()` on a `None` value");
  if (auto r = host.set_window_shadow(true); !r.ok()) return with_cause("Failed to set window shadow", r.error());
  // 2. The process-wide handle for the selection capture.
  if (!host.set_app_handle()) return fail("Failed to set app handle");
  // 3. The tray.
  if (auto r = host.create_tray(); !r.ok()) return with_cause("Failed to create tray menu", r.error());
  // 4, 5. The data directory.
  auto dir = host.data_directory();
  if (!dir.ok()) return with_cause("Failed to get app data directory", dir.error());
  out << "App data directory: " << quoted(*dir) << std::endl;
  if (auto r = host.create_directory(*dir); !r.ok()) return with_cause("Failed to create app data directory", r.error());
  // 6. The database path.
  std::string path = join_path(*dir, "pellorin.db");
  out << "Database path: " << quoted(path) << std::endl;
  std::string path_text = database_path_text(path);
  out << "Database path string: " << path_text << std::endl;
  // 7, 8. The database, opened on a temporary runtime while this thread waits.
  auto runtime = host.make_runtime();
  auto opened = std::make_shared<std::promise<Result<void>>>();
  auto done = opened->get_future();
  // The wake-up goes after the result is stored: a wait that sleeps until the
  // next event must find the result when it wakes.
  if (!runtime->spawn([&host, opened, path_text] {
        opened->set_value(host.init_database(path_text));
        host.wake();
      }))
    return with_cause(kNoRuntimeText, "no worker thread could be started");
  host.wait(done);
  Result<void> db = done.get();
  if (!db.ok()) {
    err << "Failed to initialize database: " << db.error() << std::endl;
    return fail("Database initialization failed: " + db.error());
  }
  out << "Database initialized successfully" << std::endl;
  // 9, 10. Managed state.
  host.manage_database();
  host.manage_browser_attach_settings();
  // 11, 12. The sign-in callback server on its own thread.
  if (auto r = host.spawn_auth_server(); !r.ok()) return with_cause("failed to spawn thread", r.error());
  out << "Setting up auth callback server..." << std::endl;
  // 13. The temporary runtime goes.
  runtime.reset();
  return ok();
}

}  // namespace pellorin::shell
