#pragma once
// The desktop's windows through EWMH: the client list, the active window, the
// title, the frame extents (so a rectangle meets the visible edge), the
// activation message. A live window manager is told by
// _NET_SUPPORTING_WM_CHECK; without one, the input focus and the root's
// children stand in. The owning process comes from the X-Resource extension
// first (a sandboxed app reports a PID from inside its sandbox) and
// _NET_WM_PID second. The active window and a window's rectangle, which the
// page's docking asks every 50 ms, go over an XCB connection of their own
// with their requests sent together, so each costs one or two round trips to
// the server instead of up to five.

#include <xcb/xcb.h>

#include <memory>
#include <optional>

#include "platform/windows.h"
#include "platform/x11/x11_connection.h"

namespace pellorin::platform::x11 {

class X11WindowSystem : public WindowSystem {
 public:
  static Result<std::shared_ptr<X11WindowSystem>> open();
  explicit X11WindowSystem(std::unique_ptr<Connection> connection);
  ~X11WindowSystem() override;

  std::optional<WindowId> foreground_window() override;
  std::vector<WindowId> top_level_windows() override;
  bool exists(WindowId window) override;
  bool is_visible(WindowId window) override;
  std::optional<WindowId> owner(WindowId window) override;
  Result<ScreenRect> rect(WindowId window) override;
  std::string title(WindowId window) override;
  ProcessLookup owning_process(WindowId window) override;
  Result<void> activate(WindowId window, std::chrono::milliseconds limit) override;
  // RandR's monitors, each cut down to the window manager's work area of the
  // current desktop (_GTK_WORKAREAS_Dn where the window manager gives one per
  // monitor, else _NET_WORKAREA).
  std::vector<ScreenRect> work_areas() override;

 private:
  // Helpers called with the connection locked.
  bool window_manager_running();
  std::optional<WindowId> active_locked();
  std::optional<int64_t> pid_of(Window w);

  // The pipelined forms; none while the XCB connection could not be opened.
  // active_pipelined answers nothing when no window manager runs (the input
  // focus then stands in, through the Xlib connection).
  std::optional<std::optional<WindowId>> active_pipelined();
  std::optional<Result<ScreenRect>> rect_pipelined(WindowId window);

  std::unique_ptr<Connection> x_;
  std::optional<bool> has_monitor_list_;  // RandR 1.5, asked once; under the connection's lock
  xcb_connection_t* xcb_ = nullptr;  // thread-safe on its own
  Window root_ = 0;
  Atom wm_check_ = 0, active_window_ = 0, frame_extents_ = 0, gtk_frame_extents_ = 0;
};

// The executable's file name for a process directory of /proc, or the
// errno of the failed step: opening /proc/PID, reading its exe link.
ProcessLookup lookup_process(int64_t pid);

}  // namespace pellorin::platform::x11
