#pragma once
// System-wide hotkeys: a combination registered here reports every press and
// release while any application has the keyboard focus. Texts are read by
// parse_shortcut (shortcut_name.h); two texts that name one combination are one
// registration. A held combination reports one press and one release.
//
// Reports arrive on the service's own listener thread: a handler posts its work
// elsewhere and returns quickly. A handler may call unregister (not the
// destructor) from inside a report.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/shortcut_name.h"

namespace pellorin::platform {

enum class ShortcutState { Pressed, Released };

// "Pressed" or "Released", as the page reads the state.
inline std::string_view shortcut_state_text(ShortcutState s) {
  return s == ShortcutState::Pressed ? "Pressed" : "Released";
}

struct ShortcutEvent {
  std::string shortcut;  // the text as it was registered
  uint32_t id = 0;       // Shortcut::id() of the combination
  ShortcutState state = ShortcutState::Pressed;
};

using ShortcutHandler = std::function<void(const ShortcutEvent&)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;

  // Grabs the combination. Fails with a text when the text cannot be read, when
  // this program holds the combination already (under any text) or when another
  // application holds it.
  virtual Result<void> register_shortcut(std::string_view text, ShortcutHandler handler) = 0;
  // Releases the combination; fails when the text cannot be read or names a
  // combination that is not registered. A stroke of the combination that
  // reached the grab before it went is still reported to its handler, press
  // and release: it was kept from every other window.
  virtual Result<void> unregister(std::string_view text) = 0;
  // Whether this program holds the combination; fails when the text cannot be read.
  virtual Result<bool> is_registered(std::string_view text) = 0;
};

// The X11 service (platform/x11/): a private connection to the display named by
// DISPLAY and a listener thread of its own. Fails when the display cannot be opened.
Result<std::unique_ptr<GlobalShortcuts>> open_x11_global_shortcuts();

}  // namespace pellorin::platform
