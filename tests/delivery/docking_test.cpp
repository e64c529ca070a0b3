#include <gtest/gtest.h>

#include "delivery_fixture.h"

namespace pellorin::delivery {
namespace {

using testing::FakeDesk;

TEST(Docking, AttachPutsMainAtTheTargetsRightEdgeAndKeepsItsSize) {
  FakeDesk desk;
  desk.windows->put(42, {.rect = {100, 50, 900, 650}});
  desk.app.window().set_visible(false);
  EXPECT_EQ(*desk.call("attach_to_window", {{"hwnd", 42}}), "null");
  EXPECT_EQ(desk.app.window().calls(), (std::vector<std::string>{"set_position 900 50", "show", "set_focus"}));
  EXPECT_EQ(desk.app.window().size_now(), (dispatch::PhysicalSize{400, 600}));
}

TEST(Docking, AttachBesideAnotherProgramsActiveWindowLeavesItTheKeyboard) {
  FakeDesk desk;
  desk.windows->put(42, {.rect = {100, 50, 900, 650}, .pid = 7, .file_name = "telegram-desktop"});
  desk.windows->set_foreground(42);
  EXPECT_EQ(*desk.call("attach_to_window", {{"hwnd", 42}}), "null");
  EXPECT_EQ(desk.app.window().calls(), (std::vector<std::string>{"set_position 900 50", "show", "raise"}));
  desk.app.window().fail_on("raise", "not shown");
  EXPECT_EQ(desk.call("attach_to_window", {{"hwnd", 42}}).error(), "Failed to focus window: not shown");
}

TEST(Docking, ClosedTargetIsRefusedBeforeTheMainWindowMoves) {
  FakeDesk desk;
  EXPECT_EQ(desk.call("attach_to_window", {{"hwnd", 42}}).error(), "Failed to get window rectangle");
  EXPECT_EQ(desk.call("get_window_rect", {{"hwnd", 42}}).error(), "Failed to get window rectangle");
  EXPECT_TRUE(desk.app.window().calls().empty());
}

TEST(Docking, AttachFailuresNameTheirStep) {
  FakeDesk desk;
  desk.windows->put(42, {});
  desk.app.window().fail_on("show", "not realised");
  EXPECT_EQ(desk.call("attach_to_window", {{"hwnd", 42}}).error(), "Failed to show window: not realised");
  desk.app.set_has_main_window(false);
  EXPECT_EQ(desk.call("attach_to_window", {{"hwnd", 42}}).error(), "Failed to get main window");
  EXPECT_EQ(desk.call("detach_from_window").error(), "Failed to get main window");
  EXPECT_EQ(desk.call("set_current_window_position", {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}}).error(),
            "Failed to get main window");
}

TEST(Docking, WindowRectAndActiveWindow) {
  FakeDesk desk;
  desk.windows->put(42, {.rect = {-8, 50, 900, 650}});
  desk.windows->set_foreground(42);
  EXPECT_EQ(*desk.call("get_window_rect", {{"hwnd", 42}}), R"({"left":-8,"top":50,"right":900,"bottom":650})");
  EXPECT_EQ(*desk.call("is_window_active", {{"hwnd", 42}}), "true");
  EXPECT_EQ(*desk.call("is_window_active", {{"hwnd", 43}}), "false");
  EXPECT_EQ(*desk.call("is_window_active", {{"hwnd", 0}}), "false");
  desk.windows->set_foreground(std::nullopt);
  EXPECT_EQ(*desk.call("is_window_active", {{"hwnd", 0}}), "true");
  EXPECT_FALSE(desk.call("is_window_active", {{"hwnd", -1}}).ok());
  EXPECT_FALSE(desk.call("get_window_rect", {{"hwnd", 1.5}}).ok());
}

TEST(Docking, SetCurrentWindowPositionKeepsZeroDimensions) {
  struct Row {
    int32_t width, height;
    dispatch::PhysicalSize expected;
  } rows[] = {{0, 600, {400, 600}}, {0, 0, {400, 500}}, {300, 700, {300, 700}}, {350, 0, {350, 500}}};
  for (const auto& r : rows) {
    FakeDesk desk;
    desk.app.window().set_inner_size({400, 500});
    EXPECT_EQ(*desk.call("set_current_window_position",
                         {{"x", 900}, {"y", 50}, {"width", r.width}, {"height", r.height}}),
              "null");
    EXPECT_EQ(desk.app.window().position_now(), (dispatch::PhysicalPosition{900, 50}));
    EXPECT_EQ(desk.app.window().size_now(), r.expected) << r.width << "x" << r.height;
  }
}

TEST(Docking, ThePanelStaysInsideTheWorkAreaBesideAChatNearTheBottom) {
  // 1920 x 1080 with a 40 px panel at the bottom; the main window is at least 350 x 600.
  struct Row {
    const char* what;
    int32_t x, y, height;
    dispatch::PhysicalPosition at;
    dispatch::PhysicalSize size;
  } rows[] = {
      {"a short chat near the bottom: the panel of the smallest height moves up", 900, 800, 200, {900, 440}, {400, 200}},
      {"a chat reaching below the screen: shortened to the work area", 900, 0, 1200, {900, 0}, {400, 1040}},
      {"a chat inside: where it was asked", 900, 50, 700, {900, 50}, {400, 700}},
      {"a maximised chat: the panel comes in from the right edge", 1920, 0, 1040, {1520, 0}, {400, 1040}},
  };
  for (const auto& r : rows) {
    FakeDesk desk;
    desk.windows->set_work_areas({{0, 0, 1920, 1040}});
    desk.app.window().set_inner_size({400, 600});
    desk.app.window().set_min_size({350, 600});
    EXPECT_EQ(*desk.call("set_current_window_position", {{"x", r.x}, {"y", r.y}, {"width", 0}, {"height", r.height}}),
              "null");
    EXPECT_EQ(desk.app.window().position_now(), r.at) << r.what;
    EXPECT_EQ(desk.app.window().size_now(), r.size) << r.what;
  }
  FakeDesk desk;
  desk.windows->set_work_areas({{0, 0, 1920, 1040}});
  desk.windows->put(42, {.rect = {100, 900, 900, 1080}});
  EXPECT_EQ(*desk.call("attach_to_window", {{"hwnd", 42}}), "null");
  EXPECT_EQ(desk.app.window().position_now(), (dispatch::PhysicalPosition{900, 440}));
}

TEST(Docking, NegativeSizeIsRefusedBeforeAnythingMoves) {
  FakeDesk desk;
  EXPECT_EQ(desk.call("set_current_window_position", {{"x", 1}, {"y", 2}, {"width", -1}, {"height", 10}}).error(),
            "Failed to set window position: negative size");
  EXPECT_TRUE(desk.app.window().calls().empty());
}

TEST(Docking, WhatX11CannotHoldIsRefusedBeforeAnythingMoves) {
  struct Row {
    int32_t x, y, width, height;
    std::string text;  // empty: taken
  } rows[] = {
      {0, 0, 40000, 40000, "Failed to set window size: the size 40000 x 40000 is larger than 32767"},
      {0, 0, 32768, 0, "Failed to set window size: the size 32768 x 0 is larger than 32767"},
      {0, 0, 0, 2147483647, "Failed to set window size: the size 0 x 2147483647 is larger than 32767"},
      {40000, 0, 0, 0, "Failed to set window position: the position (40000, 0) is outside -32768..32767"},
      {0, -32769, 0, 0, "Failed to set window position: the position (0, -32769) is outside -32768..32767"},
      {-2147483647 - 1, 0, 0, 0,
       "Failed to set window position: the position (-2147483648, 0) is outside -32768..32767"},
      {32767, -32768, 32767, 32767, ""},
      {-5, 0, 350, 600, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
                 std::to_string(r.height));
    FakeDesk desk;
    auto a = desk.call("set_current_window_position",
                       {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}});
    if (r.text.empty()) {
      EXPECT_TRUE(a.ok()) << a.error();
      EXPECT_EQ(desk.app.window().position_now(), (dispatch::PhysicalPosition{r.x, r.y}));
    } else {
      EXPECT_EQ(a.error(), r.text);
      EXPECT_TRUE(desk.app.window().calls().empty());
    }
  }
}

TEST(Docking, DetachCentresOnTheCurrentMonitor) {
  struct Row {
    dispatch::PhysicalPosition monitor_at;
    dispatch::PhysicalSize window;
    dispatch::PhysicalPosition expected;
  } rows[] = {
      {{0, 0}, {400, 700}, {760, 190}},
      {{1920, 0}, {400, 700}, {2680, 190}},
      {{0, 0}, {2000, 700}, {-40, 190}},
      {{0, 0}, {401, 701}, {759, 189}},  // truncated toward zero
  };
  for (const auto& r : rows) {
    FakeDesk desk;
    desk.app.window().set_monitor(dispatch::Monitor{"m", r.monitor_at, {1920, 1080}, 1.0});
    desk.app.window().set_inner_size(r.window);
    EXPECT_EQ(*desk.call("detach_from_window"), "null");
    EXPECT_EQ(desk.app.window().position_now(), r.expected);
  }
  FakeDesk none;
  none.app.window().set_monitor(std::nullopt);
  EXPECT_EQ(none.call("detach_from_window").error(), "No monitor found");
  FakeDesk broken;
  broken.app.window().fail_on("current_monitor", "gone");
  EXPECT_EQ(broken.call("detach_from_window").error(), "Failed to get monitor info: gone");
}

}  // namespace
}  // namespace pellorin::delivery
