#include "desktop/resize_edges.h"

#include <algorithm>

namespace pellorin::desktop {

std::optional<ResizeEdge> resize_edge_at(double x, double y, int width, int height, int border, int corner) {
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  // In a small window no band or corner takes more than half of it.
  border = std::min({border, width / 2, height / 2});
  const int corner_x = std::min(corner, width / 2), corner_y = std::min(corner, height / 2);
  const bool left = x < border, right = x >= width - border;
  const bool top = y < border, bottom = y >= height - border;
  if (!left && !right && !top && !bottom) return std::nullopt;
  // Near a corner along either edge: the corner.
  const bool near_left = x < corner_x, near_right = x >= width - corner_x;
  const bool near_top = y < corner_y, near_bottom = y >= height - corner_y;
  if ((top && near_left) || (left && near_top)) return ResizeEdge::NorthWest;
  if ((top && near_right) || (right && near_top)) return ResizeEdge::NorthEast;
  if ((bottom && near_left) || (left && near_bottom)) return ResizeEdge::SouthWest;
  if ((bottom && near_right) || (right && near_bottom)) return ResizeEdge::SouthEast;
  if (top) return ResizeEdge::North;
  if (bottom) return ResizeEdge::South;
  return left ? ResizeEdge::West : ResizeEdge::East;
}

std::vector<BorderPiece> resize_border(int width, int height, int border, int corner) {
  using E = ResizeEdge;
  const int b = std::min({border, width / 2, height / 2});
  const int cw = std::min(corner, width / 2), ch = std::min(corner, height / 2);
  std::vector<BorderPiece> out = {
      {E::NorthWest, 0, 0, cw, b},          {E::NorthWest, 0, b, b, ch - b},
      {E::NorthEast, width - cw, 0, cw, b}, {E::NorthEast, width - b, b, b, ch - b},
      {E::SouthWest, 0, height - b, cw, b}, {E::SouthWest, 0, height - ch, b, ch - b},
      {E::SouthEast, width - cw, height - b, cw, b}, {E::SouthEast, width - b, height - ch, b, ch - b},
      {E::North, cw, 0, width - 2 * cw, b}, {E::South, cw, height - b, width - 2 * cw, b},
      {E::West, 0, ch, b, height - 2 * ch}, {E::East, width - b, ch, b, height - 2 * ch},
  };
  for (auto& p : out) {
    p.width = std::max(0, p.width);
    p.height = std::max(0, p.height);
  }
  return out;
}

}  // namespace pellorin::desktop
