#include "main/setup_host.h"

#include <glib.h>

#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include "desktop/main_thread.h"
#include "desktop/single_instance.h"
#include "desktop/web_view.h"

#ifdef PELLORIN_HAVE_DATABASE
#include "database/init.h"
#endif
#ifdef PELLORIN_HAVE_DELIVERY
#include "delivery/browser_attach_settings.h"
#endif
#ifdef PELLORIN_HAVE_AUTH_SERVER
#include "auth_server/auth_server.h"
#endif
#ifdef PELLORIN_HAVE_HOOK
#include "hook/app_handle_cell.h"
#endif

namespace pellorin::shell {

desktop::TrayDescription tray_description(const context::Icon& icon, const std::string& icon_directory) {
  using Entry = desktop::TrayMenuEntry;
  desktop::TrayDescription d;
  d.id = "main-tray";
  d.icon = icon;
  d.icon_directory = icon_directory;
  d.menu = {{Entry::Kind::Item, "show", "Show"},
            {Entry::Kind::Item, "hide", "Hide"},
            {Entry::Kind::Separator, "", ""},
            {Entry::Kind::Item, "quit", "Quit"}};
  // AppIndicator reports no left click: a middle click brings the window back.
  d.secondary_activation = "show";
  return d;
}

namespace {

class ProgramSetupHost : public SetupHost {
 public:
  explicit ProgramSetupHost(desktop::Application& app) : app_(app) {}

  dispatch::MainWindow* main_window() override { return app_.main_window(); }

  Result<void> set_window_shadow(bool enable) override {
    desktop::AppWindow* w = app_.window(context::kMainWindowLabel);
    if (w == nullptr) return fail("no window");
    return w->set_shadow(enable);
  }

  bool set_app_handle() override {
    // The selection capture's process-wide handle cell: its threads send their
    // events through it.
#ifdef PELLORIN_HAVE_HOOK
    return hook::set_app_handle(&app_);
#else
    return true;
#endif
  }

  Result<void> create_tray() override {
    PELLORIN_TRY(auto dir, desktop::runtime_directory());
    return app_.add_tray(tray_description(app_.context().default_window_icon, dir));
  }

  Result<std::string> data_directory() override { return app_.data_directory(); }

  Result<void> create_directory(const std::string& path) override { return desktop::create_private_directory(path); }

  Result<void> init_database(const std::string& path_text) override {
#ifdef PELLORIN_HAVE_DATABASE
    auto db = database::init_database(path_text);
    if (!db.ok()) return db.failure();
    database_.emplace(std::move(db).value());
#endif
    return ok();
  }

  void wake() override { desktop::post_to_main([] {}); }

  void wait(std::future<Result<void>>& done) override {
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) g_main_context_iteration(nullptr, TRUE);
  }

  void manage_database() override {
#ifdef PELLORIN_HAVE_DATABASE
    app_.state().manage(std::make_shared<database::Database>(std::move(*database_)));
#endif
  }

  void manage_browser_attach_settings() override {
#ifdef PELLORIN_HAVE_DELIVERY
    app_.state().manage(std::make_shared<delivery::BrowserAttachSettings>());
#endif
  }

  Result<void> spawn_auth_server() override {
#ifdef PELLORIN_HAVE_AUTH_SERVER
    // Detached: nobody waits for the server thread, stops it or learns how it ends.
    try {
      std::thread([app = &app_] { auth_server::run_auth_server_thread(*app, {}); }).detach();
    } catch (const std::system_error& e) {
      return fail(e.what());
    }
#endif
    return ok();
  }

 private:
  desktop::Application& app_;
#ifdef PELLORIN_HAVE_DATABASE
  std::optional<database::Database> database_;
#endif
};

}  // namespace

std::unique_ptr<SetupHost> make_setup_host(desktop::Application& app) {
  return std::make_unique<ProgramSetupHost>(app);
}

}  // namespace pellorin::shell
