#pragma once
// Keystrokes through XTest on a connection of their own. A batch is checked
// with XSync under an error trap; one that fails releases what it pressed.

#include <memory>

#include "platform/keyboard.h"
#include "platform/x11/x11_connection.h"

namespace pellorin::platform::x11 {

class X11Keyboard : public Keyboard {
 public:
  // Fails when the server has no XTest.
  static Result<std::shared_ptr<X11Keyboard>> open();
  explicit X11Keyboard(std::unique_ptr<Connection> connection);

  Result<void> wait_keys_released(std::chrono::milliseconds limit) override;
  Result<void> send(std::span<const KeyStroke> strokes) override;

 private:
  bool any_key_held();
  unsigned keycode(const KeyStroke& stroke);
  unsigned free_control_keycode();

  std::unique_ptr<Connection> x_;
  // The Control key the last Control press went to; its release goes there too.
  unsigned control_ = 0;
};

}  // namespace pellorin::platform::x11
