#pragma once
// The events that the framework hands to the program's handlers: tray icon
// events, menu events and window events. GTK-free, so handlers can be tested.

#include <string>

namespace pellorin::desktop {

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  std::string id;  // "main-tray"
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

struct MenuEvent {
  std::string id;
};

struct WindowEvent {
  enum class Kind { CloseRequested, Focused, Unfocused, Moved, Resized, Destroyed };
  Kind kind = Kind::CloseRequested;
  // Set by a handler of CloseRequested to keep the window.
  bool prevent_close = false;
};

}  // namespace pellorin::desktop
