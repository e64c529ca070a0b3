#include <gtest/gtest.h>

#include "delivery/im_recognition.h"
#include "delivery_fixture.h"

namespace pellorin::delivery {
namespace {

using testing::FakeDesk;

TEST(Recognition, ProcessNamesByTheTwoRules) {
  struct Row {
    const char* file_name;
    bool browsers;
    bool expected;
  } rows[] = {
      {"Telegram.exe", false, true},   {"ZALO.EXE", false, true},      {"potato.exe", false, true},
      {"LetstalkApplication.exe", false, true}, {"oldqq.exe", false, true},  // substring rule of Windows names
      {"telegram-desktop", false, true}, {"Telegram", false, true},   {"signal-desktop", false, true},
      {"Discord", false, true},        {"pipeline", false, false},     {"qqmusic", false, false},
      {"telegram-desktop.sh", false, false}, {"", false, false},       {"bash", false, false},
      {"msedge.exe", false, false},    {"msedge.exe", true, true},     {"chromium", false, false},
      {"chromium", true, true},        {"firefox-esr", true, true},    {"Chrome", true, true},
      {"chromium-wrapper", true, false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(is_im_process(r.file_name, r.browsers), r.expected) << r.file_name << " browsers=" << r.browsers;
}

TEST(Recognition, TitleIsCutAt255Utf16UnitsAndMadeValid) {
  EXPECT_EQ(window_title_text(std::string(300, 'a')), std::string(255, 'a'));
  // A pair that does not fit whole leaves a replacement character.
  const std::string emoji = "\xF0\x9F\x98\x80";
  EXPECT_EQ(window_title_text(std::string(254, 'a') + emoji), std::string(254, 'a') + "\xEF\xBF\xBD");
  EXPECT_EQ(window_title_text("ok\xFFok"), "ok\xEF\xBF\xBDok");
}

struct ForegroundCase {
  const char* name;
  std::function<void(FakeDesk&)> script;
  const char* expected;  // error text, or nullptr for success
};

TEST(Recognition, ForegroundCheckAnswersTheFirstFailedStep) {
  const ForegroundCase cases[] = {
      {"none", [](FakeDesk&) {}, "No foreground window found"},
      {"hidden", [](FakeDesk& d) { d.windows->put(1, {.visible = false}); }, "Foreground window is not visible"},
      {"dialog", [](FakeDesk& d) { d.windows->put(1, {.owner = 2}); }, "Foreground window is not a main window"},
      {"299 wide", [](FakeDesk& d) { d.windows->put(1, {.rect = {0, 0, 299, 500}}); },
       "Window width is too small to be considered an IM window"},
      {"300 wide", [](FakeDesk& d) { d.windows->put(1, {.rect = {0, 0, 300, 500}}); }, nullptr},
      {"untitled", [](FakeDesk& d) { d.windows->put(1, {.title = ""}); }, "Failed to get window title"},
      {"closed process", [](FakeDesk& d) { d.windows->put(1, {.open_error = "No such process (os error 3)"}); },
       "Failed to open process: No such process (os error 3)"},
      {"unreadable image", [](FakeDesk& d) { d.windows->put(1, {.image_error = true}); }, "Failed to get process name"},
      {"terminal", [](FakeDesk& d) { d.windows->put(1, {.file_name = "xterm"}); },
       "Active window is not an IM application or supported browser"},
      {"browser, setting off", [](FakeDesk& d) { d.windows->put(1, {.file_name = "msedge.exe"}); },
       "Active window is not an IM application or supported browser"},
      {"browser, setting on",
       [](FakeDesk& d) {
         d.windows->put(1, {.file_name = "chromium"});
         d.settings->include_browsers = true;
       },
       nullptr},
  };
  for (const auto& c : cases) {
    FakeDesk desk;
    c.script(desk);
    if (desk.windows->exists(1)) desk.windows->set_foreground(1);
    auto answer = desk.call("get_active_im_window");
    if (c.expected) {
      ASSERT_FALSE(answer.ok()) << c.name;
      EXPECT_EQ(answer.error(), c.expected) << c.name;
    } else {
      ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error();
    }
  }
}

TEST(Recognition, ActiveWindowAnswersItsRecord) {
  FakeDesk desk;
  desk.windows->put(656, {.title = "Chat \"one\"", .file_name = "Telegram.exe"});
  desk.windows->set_foreground(656);
  auto answer = desk.call("get_active_im_window");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, R"({"title":"Chat \"one\"","process_name":"Telegram.exe","hwnd":656})");
}

TEST(Recognition, SocialAppsListsOpenImWindowsInOrder) {
  FakeDesk desk;
  desk.windows->put(5, {.title = "Slack", .file_name = "slack"});
  desk.windows->put(6, {.title = "narrow", .rect = {0, 0, 100, 100}, .file_name = "qq.exe"});
  desk.windows->put(7, {.title = "", .file_name = "qq.exe"});
  desk.windows->put(8, {.title = "locked", .open_error = "Permission denied (os error 13)"});
  desk.windows->put(9, {.title = "Terminal", .file_name = "xterm"});
  desk.windows->put(10, {.title = "dialog", .owner = 5, .file_name = "slack"});
  desk.windows->put(11, {.title = "Web", .file_name = "firefox-esr"});
  auto answer = desk.call("get_social_apps");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, R"([{"title":"Slack","process_name":"slack","hwnd":5},)"
                     R"({"title":"narrow","process_name":"qq.exe","hwnd":6}])");

  ASSERT_TRUE(desk.call("set_attach_to_browser", {{"include_browsers", true}}).ok());
  answer = desk.call("get_social_apps");
  EXPECT_NE(answer->find(R"("hwnd":11)"), std::string::npos);

  FakeDesk empty;
  EXPECT_EQ(*empty.call("get_social_apps"), "[]");
}

TEST(Recognition, BrowserSettingStartsFalseAndKeepsTheLastValue) {
  FakeDesk desk;
  EXPECT_EQ(*desk.call("get_attach_to_browser"), "false");
  EXPECT_EQ(*desk.call("set_attach_to_browser", {{"include_browsers", true}}), "null");
  EXPECT_EQ(*desk.call("get_attach_to_browser"), "true");
  EXPECT_FALSE(desk.call("set_attach_to_browser", {{"include_browsers", "yes"}}).ok());
  EXPECT_EQ(*desk.call("get_attach_to_browser"), "true");

  FakeDesk bare(false);
  EXPECT_EQ(bare.call("get_attach_to_browser").error(), "Browser attach settings not initialized");
  EXPECT_EQ(bare.call("set_attach_to_browser", {{"include_browsers", true}}).error(),
            "Browser attach settings not initialized");
}

}  // namespace
}  // namespace pellorin::delivery
