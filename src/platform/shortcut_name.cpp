#include "platform/shortcut_name.h"

#include <optional>
#include <vector>

namespace pellorin::platform {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<uint8_t> modifier_named(std::string_view name) {
  struct Entry {
    std::string_view name;
    uint8_t bit;
  };
  static constexpr Entry table[] = {
      {"ctrl", kControl},   {"control", kControl},        {"cmdorctrl", kControl},
      {"cmdorcontrol", kControl}, {"commandorctrl", kControl}, {"commandorcontrol", kControl},
      {"shift", kShift},    {"alt", kAlt},                {"option", kAlt},
      {"meta", kSuper},     {"super", kSuper},            {"cmd", kSuper},
      {"command", kSuper},
  };
  for (const auto& e : table)
    if (e.name == name) return e.bit;
  return std::nullopt;
}

Key offset(Key first, int n) { return static_cast<Key>(static_cast<int>(first) + n); }

std::optional<Key> character_key(char c) {
  if (c >= 'a' && c <= 'z') return offset(Key::KeyA, c - 'a');
  if (c >= '0' && c <= '9') return offset(Key::Digit0, c - '0');
  switch (c) {
    case '-': return Key::Minus;
    case '=': return Key::Equal;
    case '[': return Key::BracketLeft;
    case ']': return Key::BracketRight;
    case '\\': return Key::Backslash;
    case ';': return Key::Semicolon;
    case '\'': return Key::Quote;
    case '`': return Key::Backquote;
    case ',': return Key::Comma;
    case '.': return Key::Period;
    case '/': return Key::Slash;
    case '!': return Key::Exclam;
    case '@': return Key::At;
    case '#': return Key::NumberSign;
    case '$': return Key::Dollar;
    case '%': return Key::Percent;
    case '^': return Key::Caret;
    case '&': return Key::Ampersand;
    case '*': return Key::Asterisk;
    case '(': return Key::ParenLeft;
    case ')': return Key::ParenRight;
    case '_': return Key::Underscore;
    case '+': return Key::Plus;
    case '{': return Key::BraceLeft;
    case '}': return Key::BraceRight;
    case '|': return Key::Bar;
    case ':': return Key::Colon;
    case '"': return Key::DoubleQuote;
    case '~': return Key::Tilde;
    case '<': return Key::Less;
    case '>': return Key::Greater;
    case '?': return Key::Question;
    case ' ': return Key::Space;
    default: return std::nullopt;
  }
}

// A number from 'lo' to 'hi' written in decimal, nothing else.
std::optional<int> small_number(std::string_view s, int lo, int hi) {
  if (s.empty() || s.size() > 2 || (s.size() == 2 && s[0] == '0')) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < lo || n > hi) return std::nullopt;
  return n;
}

std::optional<Key> named_key(std::string_view name) {
  struct Entry {
    std::string_view name;
    Key key;
  };
  static constexpr Entry table[] = {
      {"enter", Key::Enter}, {"return", Key::Enter}, {"space", Key::Space},
      {"tab", Key::Tab}, {"escape", Key::Escape}, {"esc", Key::Escape},
      {"backspace", Key::Backspace}, {"delete", Key::Delete}, {"del", Key::Delete},
      {"insert", Key::Insert}, {"home", Key::Home}, {"end", Key::End},
      {"pageup", Key::PageUp}, {"pagedown", Key::PageDown},
      {"arrowup", Key::ArrowUp}, {"up", Key::ArrowUp},
      {"arrowdown", Key::ArrowDown}, {"down", Key::ArrowDown},
      {"arrowleft", Key::ArrowLeft}, {"left", Key::ArrowLeft},
      {"arrowright", Key::ArrowRight}, {"right", Key::ArrowRight},
      {"minus", Key::Minus}, {"equal", Key::Equal}, {"plus", Key::Plus},
      {"bracketleft", Key::BracketLeft}, {"bracketright", Key::BracketRight},
      {"backslash", Key::Backslash}, {"semicolon", Key::Semicolon}, {"quote", Key::Quote},
      {"backquote", Key::Backquote}, {"comma", Key::Comma}, {"period", Key::Period},
      {"slash", Key::Slash}, {"capslock", Key::CapsLock}, {"numlock", Key::NumLock},
      {"scrolllock", Key::ScrollLock}, {"printscreen", Key::PrintScreen},
      {"pause", Key::Pause}, {"contextmenu", Key::ContextMenu},
      {"numadd", Key::NumpadAdd}, {"numpadadd", Key::NumpadAdd},
      {"numsubtract", Key::NumpadSubtract}, {"numpadsubtract", Key::NumpadSubtract},
      {"nummultiply", Key::NumpadMultiply}, {"numpadmultiply", Key::NumpadMultiply},
      {"numdivide", Key::NumpadDivide}, {"numpaddivide", Key::NumpadDivide},
      {"numdecimal", Key::NumpadDecimal}, {"numpaddecimal", Key::NumpadDecimal},
      {"numenter", Key::NumpadEnter}, {"numpadenter", Key::NumpadEnter},
      {"numequal", Key::NumpadEqual}, {"numpadequal", Key::NumpadEqual},
      {"audiovolumeup", Key::AudioVolumeUp}, {"audiovolumedown", Key::AudioVolumeDown},
      {"audiovolumemute", Key::AudioVolumeMute}, {"mediaplaypause", Key::MediaPlayPause},
      {"mediastop", Key::MediaStop}, {"mediatracknext", Key::MediaTrackNext},
      {"mediatrackprevious", Key::MediaTrackPrevious},
  };
  for (const auto& e : table)
    if (e.name == name) return e.key;
  return std::nullopt;
}

// A main key name, already in lower case.
std::optional<Key> main_key(std::string_view name) {
  if (name.size() == 1) return character_key(name[0]);
  if (auto k = named_key(name)) return k;
  if (name.size() == 4 && name.substr(0, 3) == "key" && name[3] >= 'a' && name[3] <= 'z')
    return offset(Key::KeyA, name[3] - 'a');
  if (name.substr(0, 5) == "digit")
    if (auto n = small_number(name.substr(5), 0, 9)) return offset(Key::Digit0, *n);
  if (name[0] == 'f')
    if (auto n = small_number(name.substr(1), 1, 24)) return offset(Key::F1, *n - 1);
  for (std::string_view prefix : {"numpad", "num"})
    if (name.substr(0, prefix.size()) == prefix)
      if (auto n = small_number(name.substr(prefix.size()), 0, 9)) return offset(Key::Numpad0, *n);
  return std::nullopt;
}

// Splits at "+"; a "+" at the very end after a separator is the key itself.
std::vector<std::string_view> split_names(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.size() >= 2 && parts[parts.size() - 1].empty() && parts[parts.size() - 2].empty()) {
    parts.pop_back();
    parts.back() = "+";
  }
  return parts;
}

}  // namespace

Result<Shortcut> parse_shortcut(std::string_view text) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  if (trim(text).empty()) return fail("empty shortcut " + quoted);
  Shortcut shortcut;
  std::optional<Key> key;
  for (std::string_view raw : split_names(text)) {
    std::string_view part = trim(raw);
    if (part.empty() && !raw.empty()) part = " ";  // the recorders write the space bar so
    if (part.empty()) return fail("shortcut " + quoted + " has an empty name");
    const std::string name = lower(part);
    if (auto bit = modifier_named(name)) {
      shortcut.modifiers |= *bit;
      continue;
    }
    auto k = main_key(name);
    if (!k) return fail("unknown key \"" + std::string(part) + "\" in shortcut " + quoted);
    if (key) return fail("shortcut " + quoted + " has more than one main key");
    key = k;
  }
  if (!key) return fail("shortcut " + quoted + " has no main key");
  shortcut.key = *key;
  return shortcut;
}

std::string shortcut_text(const Shortcut& shortcut) {
  std::string out;
  if (shortcut.modifiers & kControl) out += "Ctrl+";
  if (shortcut.modifiers & kShift) out += "Shift+";
  if (shortcut.modifiers & kAlt) out += "Alt+";
  if (shortcut.modifiers & kSuper) out += "Meta+";
  // A key that one character names is written as that character.
  for (int c = 0x20; c < 0x7F; ++c) {
    if (c >= 'A' && c <= 'Z') continue;
    if (character_key(static_cast<char>(c)) == shortcut.key) {
      char shown = static_cast<char>(c);
      if (shown >= 'a' && shown <= 'z') shown = static_cast<char>(shown - 'a' + 'A');
      return out + shown;
    }
  }
  for (char c : key_name(shortcut.key)) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

bool is_sent_by_program(const Shortcut& shortcut) {
  const Shortcut sent[] = {{kControl, Key::KeyV}, {kControl, Key::KeyC}, {0, Key::Enter},
                           {kControl, Key::Enter}, {kShift, Key::Insert}};
  for (const auto& s : sent)
    if (s == shortcut) return true;
  return false;
}

std::string_view key_name(Key key) {
  static constexpr std::string_view names[] = {
#define PELLORIN_SHORTCUT_KEY_NAME(name) #name,
      PELLORIN_SHORTCUT_KEYS(PELLORIN_SHORTCUT_KEY_NAME)
#undef PELLORIN_SHORTCUT_KEY_NAME
  };
  return names[static_cast<size_t>(key)];
}

}  // namespace pellorin::platform
