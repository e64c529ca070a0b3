// The window-state file and where a restored window may stand.

#include <gtest/gtest.h>

#include "desktop/plugins/window_state.h"

using namespace pellorin;
using namespace pellorin::desktop::plugins;

TEST(WindowStateFile, RoundTripOfAllSixFlags) {
  WindowStates states;
  states["main"] = WindowState{350, 800, -1200, 40, -1300, 20, true, false, false, true};
  states["other"] = WindowState{};
  auto back = decode_window_states(encode_window_states(states));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, states);
}

TEST(WindowStateFile, BrokenOrPartialFiles) {
  struct Case {
    const char* text;
    bool ok;
    WindowState main;  // when ok and the label is present
  };
  WindowState defaults;
  WindowState sized = defaults;
  sized.width = 400;
  sized.height = 700;
  const Case cases[] = {
      {R"({"main":{"width":400,"height":700}})", true, sized},
      {R"({"main":{"width":"400","height":700,"visible":"no"}})", true, WindowState{0, 700, 0, 0, 0, 0, false, true, true, false}},
      {R"({"main":{"width":-5,"height":99999999999}})", true, WindowState{0, 0, 0, 0, 0, 0, false, true, true, false}},
      {R"({"main":{"x":10,"y":20}})", true, WindowState{0, 0, 10, 20, 10, 20, false, true, true, false}},
      // More than X11 holds: the size is not taken, the place is kept within range.
      {R"({"main":{"width":40000,"height":40000,"x":-90000,"y":90000}})", true,
       WindowState{0, 0, -32768, 32767, -32768, 32767, false, true, true, false}},
      {R"({"main":5})", true, defaults},
      {R"([1,2])", false, {}},
      {R"({"main":)", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = decode_window_states(c.text);
    ASSERT_EQ(r.ok(), c.ok);
    if (!c.ok) continue;
    auto it = r->find("main");
    WindowState got = it == r->end() ? WindowState{} : it->second;
    EXPECT_EQ(got, c.main);
  }
}

TEST(WindowStateRestore, PositionsOffEveryMonitorComeBack) {
  const std::vector<Rect> two = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Case {
    Rect saved;
    Rect placed;
  };
  const Case cases[] = {
      {{100, 100, 350, 800}, {100, 100, 350, 800}},        // on the first
      {{2000, 50, 350, 800}, {2000, 50, 350, 800}},        // on the second
      {{1800, 100, 350, 800}, {1800, 100, 350, 800}},      // across both
      {{-340, 100, 350, 800}, {0, 100, 350, 800}},         // only 10 px on screen
      {{4000, 2000, 350, 800}, {1570, 280, 350, 800}},     // far away: onto the primary, as near as it fits
      {{-5000, -5000, 350, 800}, {0, 0, 350, 800}},
      {{100, 1060, 350, 800}, {100, 280, 350, 800}},       // 20 px high piece: not enough
      {{100, 100, 3000, 2000}, {100, 100, 3000, 2000}},    // bigger than a monitor, but on it
      {{-4000, 100, 3000, 2000}, {0, 0, 3000, 2000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.saved.x) + "," + std::to_string(c.saved.y));
    EXPECT_EQ(bring_onto_monitors(c.saved, two), c.placed);
  }
  EXPECT_EQ(bring_onto_monitors(Rect{-9000, 0, 10, 10}, {}), (Rect{-9000, 0, 10, 10}));
}
