#pragma once
// What a window on the desktop is to Pellorin: a top-level window with an id, a
// title, a rectangle on screen, an owner, a process that made it, and a way to
// bring it to the front. The X11 implementation lives in x11/, a scripted
// desktop for tests in fake/.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace pellorin::platform {

// The window's id as the page sees it (`hwnd`): on X11 the client window's XID.
using WindowId = uint64_t;

// Screen coordinates in physical pixels of the window's visible outer edge.
struct ScreenRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};

// The owning process of a window. Looking it up has two steps that can fail
// separately: opening the process, and reading its executable.
struct ProcessLookup {
  enum class Failed { Nothing, Open, Image };
  Failed failed = Failed::Nothing;
  // The system's error text when opening failed.
  std::string open_error;
  int64_t pid = 0;
  // The executable's file name, without its folder. For a program run under
  // Wine this is the Windows file name of its command line ("WeChat.exe").
  std::string file_name;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // The active window, or none.
  virtual std::optional<WindowId> foreground_window() = 0;
  // Every top-level window, in the system's order.
  virtual std::vector<WindowId> top_level_windows() = 0;
  virtual bool exists(WindowId window) = 0;
  // Mapped, viewable and not hidden (minimised).
  virtual bool is_visible(WindowId window) = 0;
  // The window it is a dialog of (transient for), if any.
  virtual std::optional<WindowId> owner(WindowId window) = 0;
  // The visible outer rectangle; fails for a window that does not exist.
  virtual Result<ScreenRect> rect(WindowId window) = 0;
  // The title as UTF-8 bytes as the window states it; empty when it has none.
  virtual std::string title(WindowId window) = 0;
  virtual ProcessLookup owning_process(WindowId window) = 0;
  // Asks for the window to become active and waits at most `limit` for it to
  // be; fails when it did not become active in time.
  virtual Result<void> activate(WindowId window, std::chrono::milliseconds limit) = 0;
  // The usable part of each monitor: the monitor less the panels and docks
  // that reserve room on it. Empty when the desktop does not tell.
  virtual std::vector<ScreenRect> work_areas() { return {}; }
};

}  // namespace pellorin::platform
