#include "platform/x11/x11_platform.h"

#include "platform/x11/accessibility_x11.h"
#include "platform/x11/dbus_file_manager.h"
#include "platform/x11/gtk_clipboard.h"
#include "platform/x11/x11_keyboard.h"
#include "platform/x11/x11_windows.h"

namespace pellorin::platform::x11 {

Result<X11Platform> open_x11_platform() {
  PELLORIN_TRY(auto windows, X11WindowSystem::open());
  PELLORIN_TRY(auto keyboard, X11Keyboard::open());
  return X11Platform{windows, keyboard, std::make_shared<GtkSystemClipboard>(), std::make_shared<DbusFileManager>(),
                     open_focused_fields()};
}

}  // namespace pellorin::platform::x11
