#include <gtest/gtest.h>

#include "dispatch/fake_app_handle.h"
#include "main/shell_handlers.h"

using namespace pellorin;
using namespace pellorin::shell;
using desktop::TrayIconEvent;

TEST(ShellHandlers, TrayIconOnlyActsOnALeftRelease) {
  struct Case {
    TrayIconEvent event;
    bool brings_back;
  };
  const Case cases[] = {
      {{"main-tray", TrayIconEvent::Kind::Click, desktop::MouseButton::Left, desktop::ButtonState::Up}, true},
      {{"main-tray", TrayIconEvent::Kind::Click, desktop::MouseButton::Left, desktop::ButtonState::Down}, false},
      {{"main-tray", TrayIconEvent::Kind::Click, desktop::MouseButton::Right, desktop::ButtonState::Up}, false},
      {{"main-tray", TrayIconEvent::Kind::DoubleClick, desktop::MouseButton::Left, desktop::ButtonState::Up}, false},
      {{"main-tray", TrayIconEvent::Kind::Enter, desktop::MouseButton::Left, desktop::ButtonState::Up}, false},
  };
  for (const auto& c : cases) {
    dispatch::FakeAppHandle app;
    app.window().set_visible(false);
    app.window().set_minimized(true);
    on_tray_icon_event(app, c.event);
    EXPECT_EQ(app.window().visible_now(), c.brings_back);
    EXPECT_EQ(!app.window().minimized_now(), c.brings_back);
    EXPECT_EQ(app.window().focus_calls(), c.brings_back ? 1 : 0);
  }
}

TEST(ShellHandlers, MenuEntries) {
  dispatch::FakeAppHandle app;
  int exit_code = -1;
  auto exit = [&](int code) { exit_code = code; };
  on_tray_menu_event(app, {"hide"}, exit);
  EXPECT_FALSE(app.window().visible_now());
  on_tray_menu_event(app, {"show"}, exit);
  EXPECT_TRUE(app.window().visible_now());
  EXPECT_EQ(app.window().focus_calls(), 1);
  on_tray_menu_event(app, {"other"}, exit);
  EXPECT_EQ(exit_code, -1);
  on_tray_menu_event(app, {"quit"}, exit);
  EXPECT_EQ(exit_code, 0);
  app.set_has_main_window(false);
  on_tray_menu_event(app, {"show"}, exit);  // nothing to act on, nothing breaks
}

TEST(ShellHandlers, CloseRequestHidesOnlyWhileATrayShowsTheIcon) {
  struct Row {
    desktop::WindowEvent::Kind kind;
    bool tray_shown;
    bool kept, visible;
  } rows[] = {
      {desktop::WindowEvent::Kind::CloseRequested, true, true, false},
      // No tray, no way back to a hidden window: the close goes through and the program ends.
      {desktop::WindowEvent::Kind::CloseRequested, false, false, true},
      {desktop::WindowEvent::Kind::Moved, true, false, true},
      {desktop::WindowEvent::Kind::Moved, false, false, true},
  };
  for (const auto& r : rows) {
    dispatch::FakeAppHandle app;
    desktop::WindowEvent e;
    e.kind = r.kind;
    on_window_event(app.window(), e, r.tray_shown);
    EXPECT_EQ(e.prevent_close, r.kept) << int(r.kind) << " " << r.tray_shown;
    EXPECT_EQ(app.window().visible_now(), r.visible) << int(r.kind) << " " << r.tray_shown;
  }
}

TEST(ShellHandlers, SecondStartShowsOnlyWhenHidden) {
  dispatch::FakeAppHandle app;
  on_second_instance(app, {"--flag1"}, "/");
  EXPECT_EQ(app.window().calls(), (std::vector<std::string>{"is_minimized", "is_visible", "set_focus"}));

  app.window().clear_calls();
  app.window().set_visible(false);
  app.window().fail_on("is_minimized", "no");
  on_second_instance(app, {}, "/");
  EXPECT_TRUE(app.window().visible_now());
  EXPECT_EQ(app.window().focus_calls(), 2);
}
