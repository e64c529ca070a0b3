#pragma once
// The program's handlers of tray icon events, tray menu events, window events
// and second starts. They act on the window "main" through the application
// handle; a failing window operation is skipped and the next step runs.

#include <functional>
#include <string>
#include <vector>

#include "desktop/events.h"
#include "dispatch/app_handle.h"

namespace pellorin::shell {

// Restore when minimized, show, focus.
void bring_window_back(dispatch::AppHandle& app);

// Only the release of a left click brings the window back.
void on_tray_icon_event(dispatch::AppHandle& app, const desktop::TrayIconEvent& event);
// "quit" calls `exit` with 0, "show" brings the window back, "hide" hides it.
void on_tray_menu_event(dispatch::AppHandle& app, const desktop::MenuEvent& event,
                        const std::function<void(int)>& exit);
// A close request hides the window and keeps it while a tray shows the
// program's icon, the way back to it. Without a tray it is let through, and
// the program ends as after the tray's Quit.
void on_window_event(dispatch::MainWindow& window, desktop::WindowEvent& event, bool tray_shown);
// The arguments and working directory are ignored: restore, show when hidden, focus.
void on_second_instance(dispatch::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace pellorin::shell
