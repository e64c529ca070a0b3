// The global-shortcut plugin on the scripted hotkey service: reports to the
// page's channel, all-or-nothing registration, refusals and release.

#include "desktop/plugins/global_shortcut_plugin.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_global_shortcut.h"
#include "plugin_call.h"

using namespace pellorin;
using namespace pellorin::desktop;
using namespace pellorin::desktop::plugins;
using namespace pellorin::desktop::testing;

namespace {

class GlobalShortcutPluginTest : public ::testing::Test {
 protected:
  std::string call(const std::string& command, const std::string& args) {
    Answer a;
    commands.call(plugin_call("global-shortcut", command, args), a.reply());
    return a.get();
  }

  platform::FakeGlobalShortcuts* keys = nullptr;
  int openings = 0;
  bool open_fails = false;
  Channels channels;
  GlobalShortcutCommands commands{
      [this]() -> Result<std::unique_ptr<platform::GlobalShortcuts>> {
        ++openings;
        if (open_fails) return fail("cannot open the X display for global shortcuts");
        auto fake = std::make_unique<platform::FakeGlobalShortcuts>();
        keys = fake.get();
        return std::unique_ptr<platform::GlobalShortcuts>(std::move(fake));
      },
      channels.sender()};
};

TEST_F(GlobalShortcutPluginTest, ReportsGoToTheChannelWithTextIdAndState) {
  ASSERT_EQ(call("register", R"({"shortcuts":["Ctrl+Shift+K"],"handler":"__CHANNEL__:5"})"), "ok:null");
  EXPECT_EQ(call("is_registered", R"({"shortcut":"ctrl+shift+k"})"), "ok:true");
  ASSERT_TRUE(keys->play("Ctrl+Shift+K", platform::ShortcutState::Pressed));
  ASSERT_TRUE(keys->play("Ctrl+Shift+K", platform::ShortcutState::Released));
  uint32_t id = platform::parse_shortcut("Ctrl+Shift+K")->id();
  std::string prefix = R"({"id":)" + std::to_string(id) + R"(,"shortcut":"Ctrl+Shift+K","state":)";
  EXPECT_EQ(channels.wait(5, 2), (std::vector<std::string>{prefix + R"("Pressed"})", prefix + R"("Released"})"}));

  ASSERT_EQ(call("unregister", R"({"shortcuts":["Ctrl+Shift+K"]})"), "ok:null");
  EXPECT_EQ(call("is_registered", R"({"shortcut":"Ctrl+Shift+K"})"), "ok:false");
  EXPECT_FALSE(keys->play("Ctrl+Shift+K", platform::ShortcutState::Pressed));
  EXPECT_EQ(channels.of(5).size(), 2u);
}

TEST_F(GlobalShortcutPluginTest, RefusalsLeaveNothingRegistered) {
  ASSERT_EQ(call("register", R"({"shortcuts":["Alt+F5"],"handler":"__CHANNEL__:1"})"), "ok:null");
  keys->hold_elsewhere("Ctrl+Alt+J");
  struct Row {
    std::string shortcuts, answer;
  } rows[] = {
      // Held by this program already, under another spelling.
      {R"(["Ctrl+Q","alt+f5"])", "err:shortcut \"alt+f5\" is already registered"},
      {R"(["Ctrl+Q","Ctrl+Alt+J"])", "err:shortcut \"Ctrl+Alt+J\" is already held by another application"},
      {R"(["Ctrl+Q","Ctrl+Shift"])", "err:" + platform::parse_shortcut("Ctrl+Shift").error()},
      // The program's own paste and send keys, under any spelling.
      {R"(["Ctrl+Q","control+v"])", "err:shortcut \"control+v\" is a keystroke the program sends itself"},
      {R"(["Ctrl+Q","Return"])", "err:shortcut \"Return\" is a keystroke the program sends itself"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shortcuts);
    EXPECT_EQ(call("register", R"({"shortcuts":)" + row.shortcuts + R"(,"handler":"__CHANNEL__:2"})"), row.answer);
    // The combination the call grabbed first went again.
    EXPECT_EQ(call("is_registered", R"({"shortcut":"Ctrl+Q"})"), "ok:false");
  }
  EXPECT_EQ(call("is_registered", R"({"shortcut":"Alt+F5"})"), "ok:true");
  EXPECT_EQ(call("unregister", R"({"shortcuts":["Ctrl+Q"]})"), "err:shortcut \"Ctrl+Q\" is not registered");
}

TEST_F(GlobalShortcutPluginTest, ArgumentFaultsHaveTexts) {
  struct Row {
    std::string command, args, answer;
  } rows[] = {
      {"register", R"({"shortcuts":["Ctrl+K"]})",
       "err:invalid args `handler` for command `plugin:global-shortcut|register`: command plugin:global-shortcut|register missing required key handler"},
      {"register", R"({"shortcuts":["Ctrl+K"],"handler":7})",
       "err:invalid args `handler` for command `plugin:global-shortcut|register`: expected a channel, found integer `7`"},
      {"register", R"({"shortcuts":"Ctrl+K","handler":"__CHANNEL__:1"})",
       "err:invalid args `shortcuts` for command `plugin:global-shortcut|register`: expected a sequence, found string \"Ctrl+K\""},
      {"is_registered", R"({"shortcut":"Ctrl+Nothing"})", "err:" + platform::parse_shortcut("Ctrl+Nothing").error()},
      {"register_all", "{}", "err:Command plugin:global-shortcut|register_all not found"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command + " " + row.args);
    EXPECT_EQ(call(row.command, row.args), row.answer);
  }
}

TEST_F(GlobalShortcutPluginTest, AServiceThatCannotOpenIsTriedAgain) {
  open_fails = true;
  EXPECT_EQ(call("is_registered", R"({"shortcut":"Ctrl+K"})"), "err:cannot open the X display for global shortcuts");
  open_fails = false;
  EXPECT_EQ(call("is_registered", R"({"shortcut":"Ctrl+K"})"), "ok:false");
  EXPECT_EQ(call("is_registered", R"({"shortcut":"Ctrl+J"})"), "ok:false");
  EXPECT_EQ(openings, 2);
}

}  // namespace
