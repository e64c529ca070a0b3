// The program's Ctrl+V against a user's Control key going up in the middle of
// it, on a real X server (run under scripts/with-display.sh). The user is a
// second XTest client: the server keeps one key and modifier state for both,
// as it does for a physical keyboard and the program's simulated one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/x11/x11_keyboard.h"
// After GoogleTest: Xlib's macros (Bool, None) would break its templates.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace pellorin::platform::x11 {
namespace {

struct Desk {
  Display* user = XOpenDisplay(nullptr);
  Display* view = XOpenDisplay(nullptr);
  Window window = 0;

  Desk() {
    // Out of the window manager's hands: its map is the server's own, at
    // once. A managed window waits for the window manager to map it, and a
    // window manager still starting (its check window already set) can leave
    // that request unanswered for good.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    window = XCreateWindow(view, DefaultRootWindow(view), 0, 0, 100, 100, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect, &attributes);
    XSelectInput(view, window, KeyPressMask | StructureNotifyMask);
    XMapWindow(view, window);
    for (XEvent e;;) {  // mapped, so that it can take the focus
      XNextEvent(view, &e);
      if (e.type == MapNotify) break;
    }
    XSetInputFocus(view, window, RevertToParent, CurrentTime);
    XSync(view, False);
  }
  ~Desk() {
    XCloseDisplay(user);
    XCloseDisplay(view);
  }
  void key(KeySym sym, bool press) {
    XTestFakeKeyEvent(user, XKeysymToKeycode(user, sym), press, CurrentTime);
    XSync(user, False);
  }
  // The key presses the window received: "v+ctrl" or "v".
  std::vector<std::string> presses() {
    XSync(view, False);
    std::vector<std::string> out;
    for (XEvent e; XPending(view);) {
      XNextEvent(view, &e);
      if (e.type != KeyPress) continue;
      const KeySym sym = XLookupKeysym(&e.xkey, 0);
      if (sym != XK_v) continue;
      out.push_back(e.xkey.state & ControlMask ? "v+ctrl" : "v");
    }
    return out;
  }
  bool any_key_down() {
    char keys[32];
    XQueryKeymap(view, keys);
    for (char byte : keys)
      if (byte) return true;
    return false;
  }
};

using platform::KeyStroke;
using platform::SimulatedKey;

TEST(X11Keyboard, CtrlVKeepsItsCtrlWhenTheUsersControlGoesUpMidway) {
  ASSERT_NE(getenv("DISPLAY"), nullptr);
  auto keyboard = X11Keyboard::open();
  ASSERT_TRUE(keyboard.ok()) << keyboard.error();
  struct Case {
    const char* name;
    KeySym users_control;
  };
  const Case cases[] = {{"left Control let go last", XK_Control_L}, {"right Control let go last", XK_Control_R}};
  const KeyStroke ctrl_down[] = {{SimulatedKey::Control, true}};
  const KeyStroke v_and_ctrl_up[] = {{SimulatedKey::V, true}, {SimulatedKey::V, false}, {SimulatedKey::Control, false}};
  for (const auto& c : cases) {
    Desk desk;
    // A hotkey's chord: Control and Alt down, Alt let go first.
    desk.key(c.users_control, true);
    desk.key(XK_Alt_L, true);
    desk.key(XK_Alt_L, false);
    ASSERT_TRUE((*keyboard)->send(ctrl_down).ok());
    desk.key(c.users_control, false);  // between the program's Ctrl and its V
    ASSERT_TRUE((*keyboard)->send(v_and_ctrl_up).ok());
    EXPECT_EQ(desk.presses(), std::vector<std::string>{"v+ctrl"}) << c.name;
    EXPECT_FALSE(desk.any_key_down()) << c.name;
  }
  // With nothing held, the whole chord as the program sends it.
  Desk desk;
  ASSERT_TRUE((*keyboard)->send(platform::kCtrlV).ok());
  EXPECT_EQ(desk.presses(), std::vector<std::string>{"v+ctrl"});
  EXPECT_FALSE(desk.any_key_down());
}

}  // namespace
}  // namespace pellorin::platform::x11
