#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <system_error>

#include "dispatch/fake_app_handle.h"
#include "main/setup.h"

using namespace pellorin;
using namespace pellorin::shell;

namespace {

// Records each step; one step can be made to fail.
struct RecordingHost : SetupHost {
  dispatch::FakeMainWindow window;
  bool has_window = true;
  std::string failing;  // the step that fails, by name
  std::vector<std::string> steps;
  std::string db_path;

  Result<void> step(const std::string& name) {
    steps.push_back(name);
    if (name == failing) return fail("boom");
    return ok();
  }
  dispatch::MainWindow* main_window() override { return has_window ? &window : nullptr; }
  Result<void> set_window_shadow(bool) override { return step("shadow"); }
  bool set_app_handle() override { return step("app_handle").ok(); }
  Result<void> create_tray() override { return step("tray"); }
  Result<std::string> data_directory() override {
    PELLORIN_TRY_VOID(step("data_directory"));
    return std::string("/home/u/.local/share/org.quembrel.pellorin");
  }
  Result<void> create_directory(const std::string&) override { return step("create_directory"); }
  Result<void> init_database(const std::string& path) override {
    db_path = path;
    return step("init_database");
  }
  void manage_database() override { steps.push_back("manage_database"); }
  void manage_browser_attach_settings() override { steps.push_back("manage_browser_attach_settings"); }
  Result<void> spawn_auth_server() override { return step("auth_server"); }
};

}  // namespace

TEST(Setup, StepsAndLinesInOrder) {
  RecordingHost host;
  std::ostringstream out, err;
  ASSERT_TRUE(setup_app(host, out, err).ok());
  EXPECT_EQ(host.steps, (std::vector<std::string>{"shadow", "app_handle", "tray", "data_directory", "create_directory",
                                                  "init_database", "manage_database",
                                                  "manage_browser_attach_settings", "auth_server"}));
  EXPECT_EQ(out.str(),
            "App data directory: \"/home/u/.local/share/org.quembrel.pellorin\"\n"
            "Database path: \"/home/u/.local/share/org.quembrel.pellorin/pellorin.db\"\n"
            "Database path string: /home/u/.local/share/org.quembrel.pellorin/pellorin.db\n"
            "Database initialized successfully\n"
            "Setting up auth callback server...\n");
  EXPECT_EQ(host.db_path, "/home/u/.local/share/org.quembrel.pellorin/pellorin.db");
  EXPECT_EQ(err.str(), "");
}

TEST(Setup, EachFailureStopsWithItsText) {
  const std::pair<const char*, const char*> cases[] = {
      {"shadow", "Failed to set window shadow: boom"},
      {"app_handle", "Failed to set app handle"},
      {"tray", "Failed to create tray menu: boom"},
      {"data_directory", "Failed to get app data directory: boom"},
      {"create_directory", "Failed to create app data directory: boom"},
      {"init_database", "Database initialization failed: boom"},
      {"auth_server", "failed to spawn thread: boom"},
  };
  for (auto [step, text] : cases) {
    SCOPED_TRACE(step);
    RecordingHost host;
    host.failing = step;
    std::ostringstream out, err;
    auto r = setup_app(host, out, err);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), text);
    EXPECT_EQ(host.steps.back(), step);  // nothing after the failing step
    if (std::string(step) == "init_database") {
      EXPECT_EQ(err.str(), "Failed to initialize database: boom\n");
      EXPECT_EQ(out.str().find("Database initialized successfully"), std::string::npos);
    }
  }
  RecordingHost no_window;
  no_window.has_window = false;
  std::ostringstream out, err;
  EXPECT_FALSE(setup_app(no_window, out, err).ok());
  EXPECT_TRUE(no_window.steps.empty());
}

TEST(Setup, DatabasePathText) {
  const std::string windows_dir = "C:\\Users\\user\\AppData\\Roaming\\org.quembrel.pellorin";
  const std::string joined = join_path(windows_dir, "pellorin.db", PathRules::Windows);
  EXPECT_EQ(joined, windows_dir + "\\pellorin.db");
  EXPECT_EQ(database_path_text(joined, PathRules::Windows),
            "C:/Users/user/AppData/Roaming/org.quembrel.pellorin/pellorin.db");
  EXPECT_EQ(shell::quoted(joined), "\"C:\\\\Users\\\\user\\\\AppData\\\\Roaming\\\\org.quembrel.pellorin\\\\pellorin.db\"");
  // Here a backslash is an ordinary character of a folder name and stays.
  EXPECT_EQ(database_path_text(join_path("/home/a\\b", "pellorin.db")), "/home/a\\b/pellorin.db");
  EXPECT_EQ(database_path_text("/home/\xff/pellorin.db"), "/home/\xEF\xBF\xBD/pellorin.db");
}

namespace {

// Sleeps in wait() until wake(), as the program's host sleeps until the next
// event of its loop; records whether the result was there at the wake-up.
struct SleepingHost : RecordingHost {
  std::mutex mutex;
  std::condition_variable woken;
  bool awake = false;
  std::future<Result<void>>* done = nullptr;
  bool ready_at_wake = false;

  void wait(std::future<Result<void>>& f) override {
    std::unique_lock lock(mutex);
    done = &f;
    woken.wait(lock, [&] { return awake; });
  }
  void wake() override {
    std::lock_guard lock(mutex);
    ready_at_wake = done != nullptr && done->wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    awake = true;
    woken.notify_all();
  }
  Result<void> init_database(const std::string& path) override {
    // The main thread is asleep in wait() before the result comes.
    for (;;) {
      std::lock_guard lock(mutex);
      if (done != nullptr) break;
    }
    return RecordingHost::init_database(path);
  }
};

}  // namespace

TEST(Setup, TheWaitIsWokenOnlyOnceTheDatabaseResultIsStored) {
  SleepingHost host;
  std::ostringstream out, err;
  ASSERT_TRUE(setup_app(host, out, err).ok());
  EXPECT_TRUE(host.ready_at_wake);
}

TEST(Setup, ARuntimeWithoutWorkersStopsSetupInsteadOfWaiting) {
  struct NoThreads : RecordingHost {
    std::unique_ptr<dispatch::TaskRuntime> make_runtime() override {
      return std::make_unique<dispatch::TaskRuntime>(2, [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      });
    }
  } host;
  std::ostringstream out, err;
  testing::internal::CaptureStderr();
  auto r = setup_app(host, out, err);
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to create the task runtime: no worker thread could be started");
  EXPECT_EQ(host.steps.back(), "create_directory");  // the database step never ran
}
