#include "platform/x11/selection_platform_x11.h"

#include "platform/x11/accessibility_x11.h"
#include "platform/x11/gtk_clipboard.h"
#include "platform/x11/gtk_selection_store.h"
#include "platform/x11/main_loop.h"
#include "platform/x11/mouse_capture_x11.h"
#include "platform/x11/selection_owners_x11.h"
#include "platform/x11/x11_keyboard.h"
#include "platform/x11/x11_windows.h"

namespace pellorin::platform::x11 {

Result<SelectionPlatform> open_x11_selection_platform() {
  SelectionPlatform p;
  PELLORIN_TRY(p.windows, X11WindowSystem::open());
  p.mouse = std::make_shared<X11MouseCapture>();
  if (auto keyboard = X11Keyboard::open(); keyboard.ok()) p.keyboard = *keyboard;
  p.clipboard = std::make_shared<GtkSystemClipboard>(std::chrono::milliseconds(500));
  p.accessible = open_accessible_text();
  if (auto owners = open_selection_owners(); owners.ok()) p.owners = *owners;
  if (auto classes = open_window_classes(); classes.ok()) p.classes = *classes;
  p.store = std::make_shared<GtkClipboardStore>();
  p.post_to_main = post_to_main_loop;
  return p;
}

}  // namespace pellorin::platform::x11
