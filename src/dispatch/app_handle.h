#pragma once
// The running application as command modules see it: send an event to the page,
// reach the main window, look up managed state. The desktop framework implements
// it; tests use FakeAppHandle (fake_app_handle.h). Every method may be called
// from any thread; window operations are carried out on the main thread and
// their result handed back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "dispatch/managed_state.h"

namespace pellorin::dispatch {

// Physical pixels: GTK's logical pixels times the window's scale factor.
struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

// X11 holds a window's position in 16 signed bits and its size up to 32767,
// and the web view cannot draw beyond that either: a window asked to be
// larger ends its web process.
constexpr int32_t kLargestWindowCoordinate = 32767;
constexpr int32_t kSmallestWindowCoordinate = -32768;

struct Monitor {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
};

// The operations on the window "main" that commands use.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual Result<void> set_position(PhysicalPosition position) = 0;
  virtual Result<void> set_size(PhysicalSize size) = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
  // The smallest inner size the window can be given.
  virtual Result<PhysicalSize> min_size() = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> minimize() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> set_focus() = 0;
  // Puts the shown window above the others without giving it the keyboard
  // focus.
  virtual Result<void> raise() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<std::optional<Monitor>> current_monitor() = 0;
  virtual Result<double> scale_factor() = 0;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // An event to every listener of the page. The payload is compact JSON text.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // An event addressed to a window label; it also reaches listeners that named
  // no target.
  virtual void emit_to(std::string_view label, std::string_view event, std::string payload_json) = 0;

  // The window "main", or nullptr where it does not exist (yet).
  virtual MainWindow* main_window() = 0;

  virtual ManagedState& state() = 0;
};

}  // namespace pellorin::dispatch
