#pragma once
// The frameless window's resize border: the web view covers the whole window,
// so a band a few pixels wide along its edges belongs to the window instead: a
// press there starts the window system's resize from that edge, one near a
// corner resizes from the corner. GTK-free, so it is tested without a display.

#include <optional>
#include <vector>

namespace pellorin::desktop {

enum class ResizeEdge { NorthWest, North, NorthEast, West, East, SouthWest, South, SouthEast };

// Logical pixels: the band along each edge that resizes, and how far along an
// edge from a corner the corner's diagonal resize reaches.
inline constexpr int kResizeBorder = 4;
inline constexpr int kResizeCorner = 16;

// The edge a point (x, y) inside a window of width x height lies on, or none
// when it is inside the border (or outside the window).
std::optional<ResizeEdge> resize_edge_at(double x, double y, int width, int height, int border = kResizeBorder,
                                         int corner = kResizeCorner);

// The border as twelve rectangles that cover exactly the points resize_edge_at
// gives an edge for, each with that edge: two pieces per corner, then the four
// edge bands, always in that order. In a window too small for them some are empty.
struct BorderPiece {
  ResizeEdge edge;
  int x, y, width, height;
};
std::vector<BorderPiece> resize_border(int width, int height, int border = kResizeBorder, int corner = kResizeCorner);

}  // namespace pellorin::desktop
