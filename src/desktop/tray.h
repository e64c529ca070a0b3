#pragma once
// The tray icon: an Ayatana AppIndicator (StatusNotifierItem) with its menu.
// AppIndicator reports no clicks on the icon itself; its secondary activation
// (a middle click) activates the menu entry named for it. Whether a panel
// shows the icon at all is watched, since without one there is no way back to
// a hidden window.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "context/assets.h"
#include "desktop/events.h"

namespace pellorin::desktop {

struct TrayMenuEntry {
  enum class Kind { Item, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string label;
};

struct TrayDescription {
  std::string id;                      // "main-tray"
  context::Icon icon;                  // written out as a PNG for the indicator
  std::string icon_directory;          // where that PNG goes (private to the user)
  std::vector<TrayMenuEntry> menu;
  std::string secondary_activation;    // the menu entry a middle click activates
};

class Tray {
 public:
  // Main thread. Menu activations go to `on_menu`.
  static Result<std::unique_ptr<Tray>> create(const TrayDescription& description,
                                              std::function<void(const MenuEvent&)> on_menu);
  virtual ~Tray() = default;
  // Whether a tray host (a panel showing StatusNotifier items) is there now.
  // Main thread.
  virtual bool shown() const = 0;
};

// Writes RGBA pixels as a PNG file.
Result<void> write_icon_png(const context::Icon& icon, const std::string& path);

}  // namespace pellorin::desktop
