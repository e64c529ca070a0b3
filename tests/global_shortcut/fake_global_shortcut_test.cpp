#include "platform/fake/fake_global_shortcut.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellorin::platform {
namespace {

TEST(FakeGlobalShortcuts, KeepsTheRegistrationRulesAndReportsWhatIsPlayed) {
  FakeGlobalShortcuts shortcuts;
  std::vector<std::string> seen;
  auto handler = [&](const ShortcutEvent& e) {
    seen.push_back(e.shortcut + " " + std::string(shortcut_state_text(e.state)));
  };
  ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+K", handler).ok());
  EXPECT_EQ(shortcuts.register_shortcut("control+keyk", handler).error(),
            "shortcut \"control+keyk\" is already registered");
  shortcuts.hold_elsewhere("Alt+X");
  EXPECT_EQ(shortcuts.register_shortcut("Alt+X", handler).error(),
            "shortcut \"Alt+X\" is already held by another application");
  EXPECT_TRUE(shortcuts.play("ctrl+k", ShortcutState::Pressed));
  EXPECT_TRUE(shortcuts.play("Ctrl+K", ShortcutState::Released));
  EXPECT_EQ(seen, (std::vector<std::string>{"Ctrl+K Pressed", "Ctrl+K Released"}));
  EXPECT_TRUE(*shortcuts.is_registered("CTRL+K"));
  ASSERT_TRUE(shortcuts.unregister("Ctrl+K").ok());
  EXPECT_FALSE(*shortcuts.is_registered("Ctrl+K"));
  EXPECT_FALSE(shortcuts.unregister("Ctrl+K").ok());
  EXPECT_FALSE(shortcuts.is_registered("Ctrl").ok());
}

}  // namespace
}  // namespace pellorin::platform
