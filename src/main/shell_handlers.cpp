#include "main/shell_handlers.h"

namespace pellorin::shell {

using desktop::MouseButton;
using desktop::TrayIconEvent;

void bring_window_back(dispatch::AppHandle& app) {
  dispatch::MainWindow* w = app.main_window();
  if (w == nullptr) return;
  if (auto minimized = w->is_minimized(); minimized.ok() && *minimized) (void)w->unminimize();
  (void)w->show();
  (void)w->set_focus();
}

void on_tray_icon_event(dispatch::AppHandle& app, const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::Click && event.button == MouseButton::Left &&
      event.state == desktop::ButtonState::Up)
    bring_window_back(app);
}

void on_tray_menu_event(dispatch::AppHandle& app, const desktop::MenuEvent& event,
                        const std::function<void(int)>& exit) {
  if (event.id == "quit") {
    exit(0);
  } else if (event.id == "show") {
    bring_window_back(app);
  } else if (event.id == "hide") {
    if (dispatch::MainWindow* w = app.main_window()) (void)w->hide();
  }
}

void on_window_event(dispatch::MainWindow& window, desktop::WindowEvent& event, bool tray_shown) {
  if (event.kind != desktop::WindowEvent::Kind::CloseRequested || !tray_shown) return;
  (void)window.hide();
  event.prevent_close = true;
}

void on_second_instance(dispatch::AppHandle& app, const std::vector<std::string>&, const std::string&) {
  dispatch::MainWindow* w = app.main_window();
  if (w == nullptr) return;
  if (auto minimized = w->is_minimized(); minimized.ok() && *minimized) (void)w->unminimize();
  if (auto visible = w->is_visible(); visible.ok() && !*visible) (void)w->show();
  (void)w->set_focus();
}

}  // namespace pellorin::shell
