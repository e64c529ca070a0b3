// The program's entry: the application context on a thread of its own with an
// 8 MiB stack, then the application with its plugins and the program's handlers.

#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <optional>

#include "context/app_context.h"
#include "desktop/application.h"
#include "desktop/main_thread.h"
#include "desktop/plugins/app.h"
#include "desktop/plugins/autostart.h"
#include "desktop/plugins/dialog.h"
#include "desktop/plugins/fs.h"
#include "desktop/plugins/global_shortcut_plugin.h"
#include "desktop/plugins/http_plugin.h"
#include "desktop/plugins/machine_id.h"
#include "desktop/plugins/opener.h"
#include "desktop/plugins/os.h"
#include "desktop/plugins/secrets.h"
#include "desktop/plugins/shell.h"
#include "desktop/plugins/updater_plugin.h"
#include "desktop/plugins/window_state.h"
#include "desktop/single_instance.h"
#include "dispatch/command_table.h"
#include "main/commands.h"
#include "main/setup_host.h"
#include "main/shell_handlers.h"

using namespace pellorin;

namespace {

struct ContextSlot {
  std::optional<context::AppContext> context;
};

void* build_context(void* slot) {
  try {
    static_cast<ContextSlot*>(slot)->context = context::build_app_context();
  } catch (...) {
  }
  return nullptr;
}

context::AppContext build_context_on_big_stack() {
  ContextSlot slot;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int err = pthread_create(&thread, &attr, build_context, &slot);
  pthread_attr_destroy(&attr);
  if (err != 0) desktop::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  pthread_setname_np(thread, "generated-ctx");
  pthread_join(thread, nullptr);
  if (!slot.context) desktop::fatal("the generated application context failed during its creation");
  return std::move(*slot.context);
}

std::string working_directory() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) != nullptr ? buf : "";
}

// The single-instance plugin: first, before any window or tray exists.
desktop::Plugin single_instance_plugin(int argc, char** argv) {
  desktop::SecondStart self{std::vector<std::string>(argv, argv + argc), working_directory()};
  return desktop::Plugin{
      "single-instance",
      [self](desktop::Application& app) -> Result<void> {
        auto dir = desktop::runtime_directory();
        if (!dir.ok()) {
          std::cerr << "Single instance: " << dir.error() << std::endl;
          std::_Exit(1);
        }
        auto outcome = desktop::SingleInstance::acquire(
            *dir, app.context().config.identifier, self, [&app](desktop::SecondStart start) {
              desktop::post_to_main([&app, start = std::move(start)] {
                shell::on_second_instance(app, start.args, start.cwd);
              });
            });
        if (!outcome.ok()) {
          std::cerr << "Single instance: " << outcome.error() << std::endl;
          std::_Exit(1);
        }
        if (*outcome == desktop::SingleInstance::Outcome::HandedOver) std::_Exit(0);
        return ok();
      },
      nullptr, nullptr};
}

}  // namespace

int main(int argc, char** argv) {
  desktop::Builder builder;
  builder.plugin(single_instance_plugin(argc, argv));
  // The plugins in their order; process, clipboard-manager and clipboard join
  // where their places are marked.
  auto picked = std::make_shared<desktop::plugins::PickedPaths>();
  builder.plugin(desktop::plugins::dialog_plugin(picked));
  // process
  builder.plugin(desktop::plugins::updater_plugin());
  builder.plugin(desktop::plugins::autostart_plugin(desktop::plugins::kLaunchArguments));
  builder.plugin(desktop::plugins::shell_plugin());
  builder.plugin(desktop::plugins::fs_plugin(picked));
  // clipboard-manager
  builder.plugin(desktop::plugins::global_shortcut_plugin());
  builder.plugin(desktop::plugins::window_state_plugin(desktop::plugins::kStateAll));
  builder.plugin(desktop::plugins::machine_id_plugin());
  builder.plugin(desktop::plugins::http_plugin());
  builder.plugin(desktop::plugins::os_plugin());
  // clipboard
  builder.plugin(desktop::plugins::opener_plugin());
  // The framework's app module, and the program's own secret store.
  builder.plugin(desktop::plugins::app_plugin());
  builder.plugin(desktop::plugins::secrets_plugin());

  builder.setup = [](desktop::Application& app) -> Result<void> {
    auto host = shell::make_setup_host(app);
    return shell::setup_app(*host, std::cout, std::cerr);
  };
  builder.tray_icon_handlers.push_back(
      [](desktop::Application& app, const desktop::TrayIconEvent& e) { shell::on_tray_icon_event(app, e); });
  builder.menu_handlers.push_back([](desktop::Application& app, const desktop::MenuEvent& e) {
    shell::on_tray_menu_event(app, e, [&app](int code) { app.exit(code); });
  });
  builder.window_handlers.push_back([](desktop::Application& app, desktop::AppWindow& w, desktop::WindowEvent& e) {
    shell::on_window_event(w, e, app.tray_shown());
  });

  static dispatch::CommandTable table;
  shell::register_commands(table);
  builder.command_handler = [](desktop::Application& app, std::string name, dispatch::CallArgs args,
                               dispatch::Reply reply) {
    static dispatch::Dispatcher dispatcher(table, app, app.runtime());
    return dispatcher.invoke_dispatch(std::move(name), std::move(args), std::move(reply));
  };

  desktop::Application::run(std::move(builder), build_context_on_big_stack());
}
