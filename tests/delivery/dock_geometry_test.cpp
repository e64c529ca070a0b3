#include "delivery/dock_geometry.h"

#include <gtest/gtest.h>

namespace pellorin::delivery {
namespace {

using platform::ScreenRect;

TEST(DockGeometry, KeepsThePanelInsideTheWorkAreaOfItsMonitor) {
  // Two monitors side by side; the left one has a 40 px panel at its bottom.
  const std::vector<ScreenRect> two = {{0, 0, 1920, 1040}, {1920, 0, 3200, 1024}};
  struct Row {
    const char* what;
    ScreenRect panel, expected;
  } rows[] = {
      {"inside: unchanged", {900, 50, 1250, 650}, {900, 50, 1250, 650}},
      {"below the bottom: moved up", {900, 610, 1250, 1210}, {900, 440, 1250, 1040}},
      {"taller than the area: shortened", {900, 100, 1250, 1300}, {900, 0, 1250, 1040}},
      {"above the top: moved down", {900, -30, 1250, 570}, {900, 0, 1250, 600}},
      {"over the left monitor's right edge: the larger part decides", {1700, 50, 2050, 650}, {1570, 50, 1920, 650}},
      {"at the second monitor's left edge: stays there", {1920, 50, 2270, 650}, {1920, 50, 2270, 650}},
      {"on the second monitor, below its shorter area", {2000, 700, 2350, 1300}, {2000, 424, 2350, 1024}},
      {"right of every monitor: into the nearest", {3300, 100, 3650, 700}, {2850, 100, 3200, 700}},
      {"left of every monitor", {-500, 100, -150, 700}, {0, 100, 350, 700}},
  };
  for (const auto& r : rows) EXPECT_EQ(keep_within_work_area(r.panel, two), r.expected) << r.what;
}

TEST(DockGeometry, EdgeCases) {
  const ScreenRect panel{900, 610, 1250, 1210};
  EXPECT_EQ(keep_within_work_area(panel, {}), panel) << "nothing known: unchanged";
  EXPECT_EQ(keep_within_work_area(panel, {{0, 0, 0, 0}}), panel) << "an empty area is no area";
  // Wider than its area: it keeps its width and starts at the area's left edge.
  EXPECT_EQ(keep_within_work_area({100, 0, 700, 600}, {{0, 0, 500, 1000}}), (ScreenRect{0, 0, 600, 600}));
  // A work area that does not start at the screen's corner (a panel on the left and on top).
  EXPECT_EQ(keep_within_work_area({10, 5, 360, 605}, {{64, 32, 1920, 1080}}), (ScreenRect{64, 32, 414, 632}));
}

}  // namespace
}  // namespace pellorin::delivery
