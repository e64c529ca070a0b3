#include "dispatch/fake_app_handle.h"

#include <gtest/gtest.h>

#include <thread>

namespace pellorin::dispatch {
namespace {

TEST(FakeAppHandle, RecordsEventsFromAnyThread) {
  FakeAppHandle app;
  std::thread t([&] { app.emit("auth-success", "{\"token\":\"t\"}"); });
  auto events = app.wait_for_events(1);
  t.join();
  app.emit_to("main", "selection://mouse-event", "null");
  events = app.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (EmittedEvent{"auth-success", std::nullopt, "{\"token\":\"t\"}"}));
  EXPECT_EQ(events[1], (EmittedEvent{"selection://mouse-event", "main", "null"}));
}

TEST(FakeAppHandle, ScriptedWindowRecordsCallsAndFailsOnRequest) {
  FakeAppHandle app;
  FakeMainWindow& w = app.window();
  w.set_outer_position({5, 6});
  ASSERT_NE(app.main_window(), nullptr);
  EXPECT_EQ(app.main_window()->outer_position().value(), (PhysicalPosition{5, 6}));
  EXPECT_TRUE(app.main_window()->set_position({10, 20}).ok());
  EXPECT_TRUE(app.main_window()->set_focus().ok());

  w.fail_on("set_position", "window gone");
  auto r = app.main_window()->set_position({1, 2});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "window gone");
  EXPECT_EQ(w.position_now(), (PhysicalPosition{10, 20}));  // a failing call changes nothing
  w.clear_failures();
  EXPECT_TRUE(app.main_window()->hide().ok());
  EXPECT_FALSE(w.visible_now());

  EXPECT_EQ(w.calls(), (std::vector<std::string>{"outer_position", "set_position 10 20", "set_focus",
                                                 "set_position 1 2", "hide"}));
  EXPECT_EQ(w.focus_calls(), 1);
  app.set_has_main_window(false);
  EXPECT_EQ(app.main_window(), nullptr);
}

}  // namespace
}  // namespace pellorin::dispatch
