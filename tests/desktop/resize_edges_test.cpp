#include "desktop/resize_edges.h"

#include <gtest/gtest.h>

namespace pellorin::desktop {
namespace {

TEST(ResizeEdges, TheBorderOfA350By600Window) {
  using E = ResizeEdge;
  struct Row {
    double x, y;
    std::optional<ResizeEdge> edge;
  } rows[] = {
      {175, 300, std::nullopt},  // inside: the page's
      {4, 300, std::nullopt},    // just inside the 4 px band
      {0, 300, E::West},         {3.9, 300, E::West},      {349, 300, E::East},      {346, 300, E::East},
      {345, 300, std::nullopt},  {175, 0, E::North},       {175, 599, E::South},     {175, 596, E::South},
      {0, 0, E::NorthWest},      {349, 0, E::NorthEast},   {0, 599, E::SouthWest},   {349, 599, E::SouthEast},
      // Along an edge within 16 px of a corner: the corner.
      {15, 0, E::NorthWest},     {16, 0, E::North},        {349, 15, E::NorthEast},  {349, 16, E::East},
      {2, 590, E::SouthWest},    {340, 598, E::SouthEast},
      // Outside the window: nothing.
      {-1, 300, std::nullopt},   {350, 300, std::nullopt}, {175, 600, std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(resize_edge_at(r.x, r.y, 350, 600), r.edge) << r.x << "," << r.y;
}

// The rectangles given to the window system are the hit test: every point of
// the window lies in at most one piece, and in one exactly when it has an edge.
TEST(ResizeEdges, TheBorderPiecesCoverExactlyTheEdgePoints) {
  for (auto [w, h] : {std::pair{350, 600}, std::pair{1920, 1080}, std::pair{20, 12}}) {
    const auto pieces = resize_border(w, h);
    int mismatches = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::optional<ResizeEdge> found;
        int hits = 0;
        for (const auto& p : pieces)
          if (x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height) ++hits, found = p.edge;
        if (hits > 1 || found != resize_edge_at(x, y, w, h)) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0) << w << "x" << h;
  }
}

}  // namespace
}  // namespace pellorin::desktop
