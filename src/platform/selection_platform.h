#pragma once
// The services the selection capture works with, opened together by the
// desktop's implementation (x11/selection_platform_x11.h). A service this
// desktop cannot offer is left empty.

#include <functional>
#include <memory>

#include "platform/clipboard.h"
#include "platform/keyboard.h"
#include "platform/mouse_capture.h"
#include "platform/selection_sources.h"
#include "platform/windows.h"

namespace pellorin::platform {

struct SelectionPlatform {
  std::shared_ptr<MouseCapture> mouse;
  std::shared_ptr<WindowSystem> windows;
  std::shared_ptr<Keyboard> keyboard;
  std::shared_ptr<Clipboard> clipboard;
  std::shared_ptr<AccessibleText> accessible;
  std::shared_ptr<SelectionOwners> owners;
  std::shared_ptr<WindowClasses> classes;
  std::shared_ptr<ClipboardStore> store;
  // Runs work on the main loop's thread.
  std::function<void(std::function<void()>)> post_to_main;
};

}  // namespace pellorin::platform
