#pragma once
// The "window-state" plugin: the size, position, position before maximizing,
// and the maximized, visible, decorated and fullscreen states of each window,
// kept in ".window-state.json" in the data directory. Restored when "main" has
// been created, saved when the event loop ends (SIGTERM and SIGINT end it in an
// orderly way, and so does the tray's Quit). A saved "visible" false never hides
// the window at start, and a position that lies off every monitor is brought
// back onto one.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/application.h"

namespace pellorin::desktop::plugins {

inline constexpr const char* kWindowStateFile = ".window-state.json";

enum StateFlags : uint32_t {
  kStateSize = 1,
  kStatePosition = 2,
  kStateMaximized = 4,
  kStateVisible = 8,
  kStateDecorations = 16,
  kStateFullscreen = 32,
  kStateAll = 63,
};

// Sizes and positions in physical pixels.
struct WindowState {
  int32_t width = 0, height = 0;
  int32_t x = 0, y = 0;
  int32_t prev_x = 0, prev_y = 0;
  bool maximized = false, visible = true, decorated = true, fullscreen = false;
  bool operator==(const WindowState&) const = default;
};
using WindowStates = std::map<std::string, WindowState>;

std::string encode_window_states(const WindowStates& states);
// Members that are missing or of the wrong kind keep their defaults.
Result<WindowStates> decode_window_states(std::string_view text);

struct Rect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};
// The rectangle where it stands when a large enough piece of it (50 x 50, or
// all of it when smaller) lies on one monitor; otherwise moved onto the first
// monitor (the primary) as near as it fits. No monitors: unchanged.
Rect bring_onto_monitors(Rect window, const std::vector<Rect>& monitors);

// Keeps the states of the tracked windows and their file. Main thread, except
// save(), which may be called from any thread.
class WindowStateKeeper {
 public:
  WindowStateKeeper(std::string file_path, uint32_t flags);

  const std::string& file_path() const { return file_path_; }
  // Reads the file; an unreadable or broken file is reported and ignored.
  void load();
  // Follows the window's geometry from now on and applies its saved state.
  void track_and_restore(AppWindow& window);
  Result<void> restore(AppWindow& window, uint32_t flags);
  // Takes the current state of the tracked windows and writes the file.
  Result<void> save(uint32_t flags);

 private:
  struct Tracked;
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  void capture(Tracked& t);

  std::string file_path_;
  uint32_t flags_;
  std::mutex mutex_;  // guards states_ and the file between the main thread and save() callers
  WindowStates states_;
  std::vector<std::unique_ptr<Tracked>> tracked_;
};

// The keeper of the running application (managed state), for the tray's Quit
// and the updater, which save before the process ends.
Result<void> save_window_state(Application& app);

Plugin window_state_plugin(uint32_t flags = kStateAll);

}  // namespace pellorin::desktop::plugins
