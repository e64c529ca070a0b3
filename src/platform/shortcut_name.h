#pragma once
// The text form of a system-wide hotkey, read into a combination of modifiers and
// one main key. Texts are names joined by "+" ("Ctrl+Shift+K", "Alt+F5",
// "Shift+!"), read without regard to letter case. Besides the names the
// recorders write ("Ctrl", "Shift", "Alt", "Meta", upper-case key values such as
// "K", "ENTER", "ARROWUP", "!") the reader takes the usual other spellings:
// "Control", "CmdOrCtrl", "Option", "Super", "Cmd", "KeyK", "Digit1", "Return",
// "Esc", "Up", "Num5", ... Pure code: no OS call.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pellorin::platform {

// Modifier bits of a combination. Super is the Windows key: "Meta" names it too.
enum Modifier : uint8_t {
  kShift = 1 << 0,
  kControl = 1 << 1,
  kAlt = 1 << 2,
  kSuper = 1 << 3,
};

// The main key: letters, digits and the named keys as the web's KeyboardEvent.code
// names them, and the shifted characters of a US keyboard by their own names
// ("!" is Exclam, "?" is Question), so that each is found on whatever key the
// keyboard layout puts it; the modifiers stay as written.
#define PELLORIN_SHORTCUT_KEYS(X)                                                      \
  X(KeyA) X(KeyB) X(KeyC) X(KeyD) X(KeyE) X(KeyF) X(KeyG) X(KeyH) X(KeyI) X(KeyJ)     \
  X(KeyK) X(KeyL) X(KeyM) X(KeyN) X(KeyO) X(KeyP) X(KeyQ) X(KeyR) X(KeyS) X(KeyT)     \
  X(KeyU) X(KeyV) X(KeyW) X(KeyX) X(KeyY) X(KeyZ)                                     \
  X(Digit0) X(Digit1) X(Digit2) X(Digit3) X(Digit4) X(Digit5) X(Digit6) X(Digit7)     \
  X(Digit8) X(Digit9)                                                                 \
  X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12)          \
  X(F13) X(F14) X(F15) X(F16) X(F17) X(F18) X(F19) X(F20) X(F21) X(F22) X(F23) X(F24) \
  X(Enter) X(Space) X(Tab) X(Escape) X(Backspace) X(Delete) X(Insert) X(Home) X(End)  \
  X(PageUp) X(PageDown) X(ArrowUp) X(ArrowDown) X(ArrowLeft) X(ArrowRight)            \
  X(Minus) X(Equal) X(BracketLeft) X(BracketRight) X(Backslash) X(Semicolon)          \
  X(Quote) X(Backquote) X(Comma) X(Period) X(Slash)                                   \
  X(Exclam) X(At) X(NumberSign) X(Dollar) X(Percent) X(Caret) X(Ampersand)            \
  X(Asterisk) X(ParenLeft) X(ParenRight) X(Underscore) X(Plus) X(BraceLeft)           \
  X(BraceRight) X(Bar) X(Colon) X(DoubleQuote) X(Tilde) X(Less) X(Greater) X(Question) \
  X(CapsLock) X(NumLock) X(ScrollLock) X(PrintScreen) X(Pause) X(ContextMenu)         \
  X(Numpad0) X(Numpad1) X(Numpad2) X(Numpad3) X(Numpad4) X(Numpad5) X(Numpad6)        \
  X(Numpad7) X(Numpad8) X(Numpad9) X(NumpadAdd) X(NumpadSubtract)                     \
  X(NumpadMultiply) X(NumpadDivide) X(NumpadDecimal) X(NumpadEnter) X(NumpadEqual)    \
  X(AudioVolumeUp) X(AudioVolumeDown) X(AudioVolumeMute) X(MediaPlayPause)            \
  X(MediaStop) X(MediaTrackNext) X(MediaTrackPrevious)

enum class Key : uint8_t {
#define PELLORIN_SHORTCUT_KEY_ENUM(name) name,
  PELLORIN_SHORTCUT_KEYS(PELLORIN_SHORTCUT_KEY_ENUM)
#undef PELLORIN_SHORTCUT_KEY_ENUM
};

struct Shortcut {
  uint8_t modifiers = 0;  // Modifier bits
  Key key = Key::KeyA;
  bool operator==(const Shortcut&) const = default;

  // One number per combination, the same for every text that names it: the
  // identifier that hotkey reports carry.
  uint32_t id() const { return (uint32_t{modifiers} << 8) | static_cast<uint32_t>(key); }
};

// Reads a shortcut text. Fails with a text for an empty text, a name it does not
// know, a text of modifiers only, or more than one main key.
Result<Shortcut> parse_shortcut(std::string_view text);

// The canonical name of a key ("KeyK", "F5", "ArrowUp"), as the enum spells it.
std::string_view key_name(Key key);

// The one text of a combination: "Ctrl", "Shift", "Alt", "Meta" in this order,
// then the key as the recorders write it ("Q", "1", "F5", "ENTER", "+", " ";
// "NUMPAD5" for the keypad). Two texts name one combination exactly when this
// text is the same for both. The page keeps the same form (shell/hotkeys.js);
// tests/shared/shortcut_texts.json holds both sides to it.
std::string shortcut_text(const Shortcut& shortcut);

// The keystrokes the program sends itself when it pastes, copies and sends
// (Ctrl+V, Ctrl+C, Enter, Ctrl+Enter, Shift+Insert). A hotkey on one of them
// would catch the program's own keys instead of the chat.
bool is_sent_by_program(const Shortcut& shortcut);

}  // namespace pellorin::platform
