#include "platform/x11/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <thread>
#include <vector>

namespace pellorin::platform::x11 {

Result<std::shared_ptr<X11Keyboard>> X11Keyboard::open() {
  PELLORIN_TRY(auto c, Connection::open());
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(c->display(), &event_base, &error_base, &major, &minor))
    return fail("the X server offers no XTest");
  return std::make_shared<X11Keyboard>(std::move(c));
}

X11Keyboard::X11Keyboard(std::unique_ptr<Connection> connection) : x_(std::move(connection)) {}

// The server keeps one modifier state for all keyboards: a Control key that
// the user lets go of clears Control, even while the program holds the same
// key down for its Ctrl+V, and the V then types a bare "v". A Control key
// that the user does not hold is not cleared by the other one going up, so the
// program presses the one that is up now (the right one, unless the user holds
// it), and lets go of the same one.
unsigned X11Keyboard::free_control_keycode() {
  char keys[32];
  XQueryKeymap(x_->display(), keys);
  auto down = [&](unsigned code) { return code != 0 && (keys[code / 8] >> (code % 8)) & 1; };
  const unsigned right = XKeysymToKeycode(x_->display(), XK_Control_R);
  const unsigned left = XKeysymToKeycode(x_->display(), XK_Control_L);
  if (right != 0 && (!down(right) || down(left))) return right;
  return left;
}

unsigned X11Keyboard::keycode(const KeyStroke& stroke) {
  KeySym sym = XK_Return;
  switch (stroke.key) {
    case SimulatedKey::Control:
      if (stroke.press) control_ = free_control_keycode();
      return control_ ? control_ : XKeysymToKeycode(x_->display(), XK_Control_L);
    case SimulatedKey::C: sym = XK_c; break;
    case SimulatedKey::V: sym = XK_v; break;
    case SimulatedKey::Enter: sym = XK_Return; break;
  }
  return XKeysymToKeycode(x_->display(), sym);
}

bool X11Keyboard::any_key_held() {
  // The keys down now, as the server keeps them (the locks count only while
  // their key is down, like any other key).
  char keys[32];
  XQueryKeymap(x_->display(), keys);
  for (char byte : keys)
    if (byte) return true;
  return false;
}

Result<void> X11Keyboard::wait_keys_released(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    {
      auto lock = x_->lock();
      if (!any_key_held()) return ok();
    }
    if (std::chrono::steady_clock::now() >= deadline) return fail("a key is still held");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Result<void> X11Keyboard::send(std::span<const KeyStroke> strokes) {
  auto lock = x_->lock();
  Display* d = x_->display();
  x_->begin_trap();
  std::vector<unsigned> pressed;
  bool failed = false;
  for (const auto& s : strokes) {
    const unsigned code = keycode(s);
    if (code == 0 || !XTestFakeKeyEvent(d, code, s.press ? True : False, CurrentTime)) {
      failed = true;
      break;
    }
    if (s.press) pressed.push_back(code);
    else std::erase(pressed, code);
  }
  if (x_->end_trap()) failed = true;
  if (!failed) return ok();
  // Nothing may stay held down after a failed batch.
  x_->begin_trap();
  for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
  x_->end_trap();
  return fail("the key batch was refused");
}

}  // namespace pellorin::platform::x11
