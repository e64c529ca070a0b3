#pragma once
// The framework's application: GTK on its X11 backend, the window "main" with
// its web view and bridge, plugins, tray, managed state and the task runtime.
// It implements the dispatch layer's application handle. main/ fills a Builder
// with plugins and the program's handlers, then runs it with the context.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "desktop/bridge.h"
#include "desktop/events.h"
#include "desktop/tray.h"
#include "desktop/window.h"
#include "dispatch/app_handle.h"
#include "dispatch/task_runtime.h"

namespace pellorin::desktop {

class Application;

// A plugin: set up in registration order before any window exists (a failure
// ends the run), optionally answering "plugin:<name>|…" commands, and told when
// the event loop ends in an orderly way.
struct Plugin {
  std::string name;
  std::function<Result<void>(Application&)> init;
  std::function<void(Application&, PluginCall, dispatch::Reply)> commands;
  std::function<void(Application&)> on_exit;
};

using CommandHandler = std::function<bool(Application&, std::string name, dispatch::CallArgs, dispatch::Reply)>;

struct Builder {
  std::vector<Plugin> plugins;
  std::function<Result<void>(Application&)> setup;
  std::vector<std::function<void(Application&, const TrayIconEvent&)>> tray_icon_handlers;
  std::vector<std::function<void(Application&, const MenuEvent&)>> menu_handlers;
  std::vector<std::function<void(Application&, AppWindow&, WindowEvent&)>> window_handlers;
  CommandHandler command_handler;

  Builder& plugin(Plugin p) { plugins.push_back(std::move(p)); return *this; }
};

class Application : public dispatch::AppHandle {
 public:
  // Runs the application: never returns; the process ends with the loop's exit
  // code, or with 101 after a fatal error's text on standard error.
  [[noreturn]] static void run(Builder builder, context::AppContext context);

  const context::AppContext& context() const { return context_; }
  dispatch::TaskRuntime& runtime() { return *runtime_; }
  Bridge& bridge() { return *bridge_; }
  AppWindow* window(const std::string& label);
  // The data directory, resolved once on first use (main thread). Only setup
  // stops the program when it cannot be resolved, with its own text; the
  // window-state plugin and the web view then do without it.
  const Result<std::string>& data_directory();

  // Builds the tray and keeps it until the process ends. Main thread.
  Result<void> add_tray(const TrayDescription& description);
  // Whether a panel shows a tray icon of the program now. Main thread.
  bool tray_shown() const;

  // Ends the event loop; run() then tells the plugins and exits with the code.
  void exit(int code);
  // Ends the event loop as exit() does, then starts the same executable again
  // with the same arguments in this process's place, once this instance has
  // let go of its single-instance lock.
  void restart();

  // dispatch::AppHandle
  void emit(std::string_view event, std::string payload_json) override;
  void emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
  dispatch::MainWindow* main_window() override;
  dispatch::ManagedState& state() override { return state_; }

 private:
  explicit Application(Builder builder, context::AppContext context);
  Result<void> create_main_window();
  void on_tray_menu(const MenuEvent& e);
  void on_window_event(AppWindow& w, WindowEvent& e);
  // The web view was given up: the window shows the stopped panel instead.
  void show_stopped_view();

  Builder builder_;
  context::AppContext context_;
  dispatch::ManagedState state_;
  std::unique_ptr<dispatch::TaskRuntime> runtime_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<class WebView> web_view_;
  std::unique_ptr<AppWindow> window_;
  std::vector<std::unique_ptr<Tray>> trays_;
  int exit_code_ = 0;
  bool restart_ = false;
  std::optional<Result<std::string>> data_directory_;
};

// A fatal error: the text on standard error, then exit code 101.
[[noreturn]] void fatal(const std::string& text);

// $XDG_DATA_HOME (or ~/.local/share) joined with the identifier.
Result<std::string> app_data_directory(const std::string& identifier);

}  // namespace pellorin::desktop
