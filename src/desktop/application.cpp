#include "desktop/application.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "common/own_arguments.h"
#include "context/settings.h"
#include "desktop/main_thread.h"
#include "desktop/single_instance.h"
#include "desktop/stopped_view.h"
#include "desktop/web_view.h"
#include "desktop/window_plugin.h"
#include "platform/watched_process.h"
#include "platform/x11/gtk_clipboard.h"

namespace pellorin::desktop {

namespace {

// The events that tell the page its window moved or was resized.
constexpr std::string_view kWindowMovedEvent = "window://moved";
constexpr std::string_view kWindowResizedEvent = "window://resized";

}  // namespace

void fatal(const std::string& text) {
  std::cerr << text << std::endl;
  std::fflush(stdout);
  std::_Exit(101);
}

Result<std::string> app_data_directory(const std::string& identifier) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/" + identifier;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/" + identifier;
  return fail("unknown path");
}

Application::Application(Builder builder, context::AppContext context)
    : builder_(std::move(builder)), context_(std::move(context)) {}

const Result<std::string>& Application::data_directory() {
  if (!data_directory_) data_directory_.emplace(app_data_directory(context_.config.identifier));
  return *data_directory_;
}

AppWindow* Application::window(const std::string& label) {
  return window_ && window_->label() == label ? window_.get() : nullptr;
}

dispatch::MainWindow* Application::main_window() { return window(context::kMainWindowLabel); }

void Application::emit(std::string_view event, std::string payload_json) {
  bridge_->emit(std::string(event), std::move(payload_json));
}

void Application::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  bridge_->emit(std::string(event), std::move(payload_json), std::string(label));
}

Result<void> Application::add_tray(const TrayDescription& description) {
  PELLORIN_TRY(auto tray, Tray::create(description, [this](const MenuEvent& e) { on_tray_menu(e); }));
  trays_.push_back(std::move(tray));
  return ok();
}

bool Application::tray_shown() const {
  for (const auto& tray : trays_)
    if (tray->shown()) return true;
  return false;
}

void Application::on_tray_menu(const MenuEvent& e) {
  for (auto& h : builder_.menu_handlers) h(*this, e);
}

void Application::on_window_event(AppWindow& w, WindowEvent& e) {
  for (auto& h : builder_.window_handlers) h(*this, w, e);
  // The window's own events for its page, in physical pixels: where it was
  // put and what size it was given, by the program or by anyone else.
  if (e.kind == WindowEvent::Kind::Moved) {
    if (auto at = w.outer_position(); at.ok())
      emit_to(w.label(), kWindowMovedEvent,
              "{\"x\":" + std::to_string(at->x) + ",\"y\":" + std::to_string(at->y) + "}");
  } else if (e.kind == WindowEvent::Kind::Resized) {
    if (auto size = w.inner_size(); size.ok())
      emit_to(w.label(), kWindowResizedEvent,
              "{\"width\":" + std::to_string(size->width) + ",\"height\":" + std::to_string(size->height) + "}");
  }
  // A close that nobody kept ends the program: it has no other window.
  if (e.kind == WindowEvent::Kind::CloseRequested && !e.prevent_close) {
    e.prevent_close = true;
    (void)w.hide();
    exit(0);
  }
}

namespace {

// Queues work for the running event loop, even when called on the main thread:
// unlike post_to_main it never runs the work at once, so work queued before
// gtk_main() (an early Quit, say) runs inside the loop and not before it.
void queue_on_loop(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

void Application::exit(int code) {
  exit_code_ = code;
  // A sheet being read ends now, not when its worker thread gives up on it.
  platform::end_watched_processes();
  queue_on_loop([] { gtk_main_quit(); });
}

void Application::restart() {
  restart_ = true;
  exit(0);
}

void Application::show_stopped_view() {
  if (!window_) return;
  window_->replace_child(stopped_view_panel(
      stopped_view_texts(messages_locale()),
      [this] {
        std::cout << "Restarting Pellorin" << std::endl;
        restart();
      },
      [this] { exit(0); }));
}

namespace {

// This image gives way to a new one of the same executable, with the same
// arguments and the same process id. The single-instance lock goes first, so
// that the new image becomes the instance instead of handing over to this one.
[[noreturn]] void start_again() {
  SingleInstance::release();
  std::vector<std::string> args = own_arguments();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  ::execv("/proc/self/exe", argv.data());
  std::cerr << "Failed to restart Pellorin: " << std::strerror(errno) << std::endl;
  std::_Exit(1);
}

}  // namespace

Result<void> Application::create_main_window() {
  const context::WindowConfiguration* config = context_.config.window(context::kMainWindowLabel);
  if (config == nullptr) return fail("no window \"main\" is configured");
  WebViewOptions options;
  // Without a data directory the page's storage lives in memory until setup
  // stops the program with "Failed to get app data directory".
  if (const auto& dir = data_directory(); dir.ok()) options.data_directory = *dir;
  options.start_path = config->url;
  options.automation = context::automation_mode();
  options.product_name = context_.config.product_name;
  options.version = context_.config.version;
  web_view_ = std::make_unique<WebView>(options, *context_.assets, *bridge_, [this] {
    // The page or the automation session closed the view: end in an orderly way.
    exit(0);
  });
  WebView* view = web_view_.get();
  view->set_on_stopped([this] { show_stopped_view(); });
  window_ = std::make_unique<AppWindow>(
      *config, view->widget(), [this](AppWindow& w, WindowEvent& e) { on_window_event(w, e); },
      [view](bool transparent) { view->set_transparent(transparent); });
  if (!context_.default_window_icon.rgba.empty()) {
    const auto& icon = context_.default_window_icon;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                 icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(window_->gtk_window(), pixbuf);
    g_object_unref(pixbuf);
  }
  view->load_start_page();
  return ok();
}

void Application::run(Builder builder, context::AppContext context) {
  // Moving, keeping above and docking need X11: under Wayland GTK goes through XWayland.
  gdk_set_allowed_backends("x11");
  // Measured here: the DMA-BUF renderer starts slower and takes more memory.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  if (!gtk_init_check(nullptr, nullptr)) fatal("error while running application: cannot open the X display");
  mark_main_thread();

  // Leaked on purpose: it lives until the process ends, and nothing joins its threads.
  auto* app = new Application(std::move(builder), std::move(context));
  for (auto& p : app->builder_.plugins) {
    if (!p.init) continue;
    if (auto r = p.init(*app); !r.ok()) fatal("error while running application: " + r.error());
  }

  app->runtime_ = std::make_unique<dispatch::TaskRuntime>(std::max(4u, std::thread::hardware_concurrency()));
  app->bridge_ = std::make_unique<Bridge>(*app->context_.permissions, context::kMainWindowLabel,
                                          [](std::function<void()> work) { post_to_main(std::move(work)); });
  app->bridge_->set_command_handler([app](std::string name, dispatch::CallArgs args, dispatch::Reply reply) {
    return app->builder_.command_handler && app->builder_.command_handler(*app, std::move(name), std::move(args), reply);
  });
  app->bridge_->add_plugin("window", [app](PluginCall call, dispatch::Reply reply) {
    window_plugin(*app, std::move(call), std::move(reply));
  });
  for (auto& p : app->builder_.plugins) {
    if (!p.commands) continue;
    auto commands = p.commands;
    app->bridge_->add_plugin(p.name, [app, commands](PluginCall call, dispatch::Reply reply) {
      commands(*app, std::move(call), std::move(reply));
    });
  }

  // When the loop is ready: the window, then setup.
  queue_on_loop([app] {
    // No call from the page is dispatched before setup has returned.
    app->bridge_->hold_calls();
    if (auto r = app->create_main_window(); !r.ok()) fatal("Failed to setup app: " + r.error());
    if (app->builder_.setup) {
      if (auto r = app->builder_.setup(*app); !r.ok()) fatal(r.error());
    }
    app->bridge_->release_calls();
  });
  gtk_main();

  platform::x11::hand_clipboard_to_manager();
  for (auto& p : app->builder_.plugins)
    if (p.on_exit) p.on_exit(*app);
  std::fflush(stdout);
  std::fflush(stderr);
  if (app->restart_) start_again();
  std::_Exit(app->exit_code_);
}

}  // namespace pellorin::desktop
