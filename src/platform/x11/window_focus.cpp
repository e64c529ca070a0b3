#include "platform/window_focus.h"

#include <X11/Xlib.h>

#include <mutex>

namespace pellorin::platform {

namespace {
std::mutex display_mutex;  // guards display
Display* display = nullptr;
}  // namespace

Result<void> activate_window(uint64_t native_window, uint32_t timestamp) {
  std::lock_guard lock(display_mutex);
  if (display == nullptr) display = XOpenDisplay(nullptr);
  if (display == nullptr) return fail("cannot open the X display");
  Window root = DefaultRootWindow(display);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.serial = 0;
  e.xclient.send_event = True;
  e.xclient.display = display;
  e.xclient.window = static_cast<Window>(native_window);
  e.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // source indication: a pager, which the window manager obeys
  e.xclient.data.l[1] = timestamp;
  e.xclient.data.l[2] = 0;
  if (!XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e))
    return fail("the focus request could not be sent");
  XFlush(display);
  return ok();
}

}  // namespace pellorin::platform
