#include "platform/shortcut_name.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "records/json_value.h"

namespace pellorin::platform {
namespace {

struct Good {
  const char* text;
  uint8_t modifiers;
  Key key;
};

TEST(ShortcutName, ReadsWhatTheRecordersWriteAndTheOtherSpellings) {
  const Good cases[] = {
      {"Ctrl+K", kControl, Key::KeyK},
      {"ctrl+shift+s", kControl | kShift, Key::KeyS},
      {"CONTROL+ALT+DELETE", kControl | kAlt, Key::Delete},
      {"Ctrl+Shift+Alt+Meta+1", kControl | kShift | kAlt | kSuper, Key::Digit1},
      {"Meta+A", kSuper, Key::KeyA},
      {"Super+A", kSuper, Key::KeyA},
      {"CmdOrCtrl+KeyQ", kControl, Key::KeyQ},
      {"Option+Digit7", kAlt, Key::Digit7},
      {"Alt+F1", kAlt, Key::F1},
      {"Alt+F24", kAlt, Key::F24},
      {"Ctrl+f12", kControl, Key::F12},
      {"Ctrl+F", kControl, Key::KeyF},
      {"Ctrl+ENTER", kControl, Key::Enter},
      {"Ctrl+Return", kControl, Key::Enter},
      {"Ctrl+ARROWUP", kControl, Key::ArrowUp},
      {"Ctrl+Esc", kControl, Key::Escape},
      {"Ctrl+PAGEDOWN", kControl, Key::PageDown},
      {"Ctrl+ ", kControl, Key::Space},
      {"Ctrl+Space", kControl, Key::Space},
      {"Shift+!", kShift, Key::Exclam},
      {"Shift+@", kShift, Key::At},
      {"Shift+)", kShift, Key::ParenRight},
      {"Ctrl+Shift+?", kControl | kShift, Key::Question},
      {"Ctrl+Shift+_", kControl | kShift, Key::Underscore},
      {"Ctrl+-", kControl, Key::Minus},
      {"Ctrl++", kControl, Key::Plus},
      {"Ctrl+Plus", kControl, Key::Plus},
      {"Ctrl+=", kControl, Key::Equal},
      {"Ctrl+Num5", kControl, Key::Numpad5},
      {"Ctrl+NumpadAdd", kControl, Key::NumpadAdd},
      {" Ctrl + K ", kControl, Key::KeyK},
      {"K", 0, Key::KeyK},  // a lone key: the phrase hotkeys may register one
      {"Ctrl+Ctrl+K", kControl, Key::KeyK},
  };
  for (const auto& c : cases) {
    auto parsed = parse_shortcut(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(key_name(parsed->key), key_name(c.key)) << c.text;
  }
}

TEST(ShortcutName, RefusesModifiersOnlyAndWhatItCannotRead) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "empty shortcut \"\""},
      {"   ", "empty shortcut \"   \""},
      {"Ctrl", "shortcut \"Ctrl\" has no main key"},
      {"Ctrl+Shift", "shortcut \"Ctrl+Shift\" has no main key"},
      {"Ctrl+Shift+Alt+Meta", "shortcut \"Ctrl+Shift+Alt+Meta\" has no main key"},
      {"Ctrl+A+B", "shortcut \"Ctrl+A+B\" has more than one main key"},
      {"Ctrl++K", "shortcut \"Ctrl++K\" has an empty name"},
      {"Ctrl+F25", "unknown key \"F25\" in shortcut \"Ctrl+F25\""},
      {"Ctrl+F0", "unknown key \"F0\" in shortcut \"Ctrl+F0\""},
      {"Ctrl+F01", "unknown key \"F01\" in shortcut \"Ctrl+F01\""},
      {"Hyper+K", "unknown key \"Hyper\" in shortcut \"Hyper+K\""},
      {"Ctrl+\xC3\x84", "unknown key \"\xC3\x84\" in shortcut \"Ctrl+\xC3\x84\""},
      {"Ctrl+KeyAB", "unknown key \"KeyAB\" in shortcut \"Ctrl+KeyAB\""},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = parse_shortcut(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error(), expected);
  }
}

TEST(ShortcutName, TextsThatNameOneCombinationShareAnIdentifier) {
  auto a = parse_shortcut("Ctrl+Shift+K");
  auto b = parse_shortcut("shift+control+KeyK");
  auto c = parse_shortcut("Ctrl+K");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(a->id(), b->id());
  EXPECT_NE(a->id(), c->id());
}

// The table that the page's hotkey texts are tested against too.
json::Value shared_shortcut_cases() {
  std::ifstream in(PELLORIN_SOURCE_DIR "/tests/shared/shortcut_texts.json");
  std::stringstream text;
  text << in.rdbuf();
  auto value = json::parse(text.str());
  EXPECT_TRUE(value.ok()) << value.error();
  return value.ok() ? *value : json::Value();
}

TEST(ShortcutName, SharedTableOfOneTextPerCombination) {
  const json::Value cases = shared_shortcut_cases();
  ASSERT_TRUE(cases.is_object());
  for (const auto& row : cases.find("texts")->as_array()) {
    const std::string& text = row.find("text")->as_string();
    const json::Value* canonical = row.find("canonical");
    auto parsed = parse_shortcut(text);
    if (canonical->is_null()) {
      EXPECT_FALSE(parsed.ok()) << text;
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
    EXPECT_EQ(shortcut_text(*parsed), canonical->as_string()) << text;
    // The canonical text reads back as the same combination.
    auto again = parse_shortcut(shortcut_text(*parsed));
    ASSERT_TRUE(again.ok()) << text;
    EXPECT_EQ(*again, *parsed) << text;
  }
  for (const char* list : {"sent_by_program", "not_sent_by_program"}) {
    for (const auto& text : cases.find(list)->as_array()) {
      auto parsed = parse_shortcut(text.as_string());
      ASSERT_TRUE(parsed.ok()) << text.as_string();
      EXPECT_EQ(is_sent_by_program(*parsed), std::string_view(list) == "sent_by_program") << text.as_string();
    }
  }
}

TEST(ShortcutName, EveryKeyHasACanonicalTextThatReadsBack) {
  for (int k = 0; k <= static_cast<int>(Key::MediaTrackPrevious); ++k) {
    const Shortcut s{kControl | kShift, static_cast<Key>(k)};
    auto again = parse_shortcut(shortcut_text(s));
    ASSERT_TRUE(again.ok()) << shortcut_text(s);
    EXPECT_EQ(*again, s) << shortcut_text(s);
  }
}

}  // namespace
}  // namespace pellorin::platform
