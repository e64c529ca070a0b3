#pragma once
// The X11 desktop's services, opened together. Call after gtk_init, on any
// thread; the clipboard needs the GTK main loop running.

#include <memory>

#include "platform/clipboard.h"
#include "platform/file_manager.h"
#include "platform/focused_field.h"
#include "platform/keyboard.h"
#include "platform/windows.h"

namespace pellorin::platform::x11 {

struct X11Platform {
  std::shared_ptr<WindowSystem> windows;
  std::shared_ptr<Keyboard> keyboard;
  std::shared_ptr<Clipboard> clipboard;
  std::shared_ptr<FileManager> file_manager;
  // What has the focus in another program's window, over the accessibility bus.
  std::shared_ptr<FocusedFields> focused_fields;
};

Result<X11Platform> open_x11_platform();

}  // namespace pellorin::platform::x11
