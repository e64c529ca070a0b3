#include "delivery/dock_geometry.h"

#include <algorithm>
#include <cstdint>

namespace pellorin::delivery {
namespace {

using platform::ScreenRect;

int64_t overlap(int64_t lo_a, int64_t hi_a, int64_t lo_b, int64_t hi_b) {
  return std::max<int64_t>(0, std::min(hi_a, hi_b) - std::max(lo_a, lo_b));
}

int64_t gap(int64_t lo_a, int64_t hi_a, int64_t lo_b, int64_t hi_b) {
  if (hi_a <= lo_b) return lo_b - hi_a;
  if (hi_b <= lo_a) return lo_a - hi_b;
  return 0;
}

bool empty(const ScreenRect& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

ScreenRect keep_within_work_area(ScreenRect panel, const std::vector<ScreenRect>& work_areas) {
  const ScreenRect* best = nullptr;
  int64_t best_overlap = 0, best_gap = 0;
  for (const auto& area : work_areas) {
    if (empty(area)) continue;
    int64_t shared = overlap(panel.left, panel.right, area.left, area.right) *
                     overlap(panel.top, panel.bottom, area.top, area.bottom);
    int64_t dx = gap(panel.left, panel.right, area.left, area.right);
    int64_t dy = gap(panel.top, panel.bottom, area.top, area.bottom);
    int64_t distance = dx * dx + dy * dy;
    if (best == nullptr || shared > best_overlap || (shared == best_overlap && shared == 0 && distance < best_gap)) {
      best = &area;
      best_overlap = shared;
      best_gap = distance;
    }
  }
  if (best == nullptr) return panel;
  const ScreenRect& a = *best;
  const int64_t width = int64_t(panel.right) - panel.left;
  const int64_t height = std::min<int64_t>(int64_t(panel.bottom) - panel.top, int64_t(a.bottom) - a.top);
  const int64_t left = width >= int64_t(a.right) - a.left ? a.left : std::clamp<int64_t>(panel.left, a.left, a.right - width);
  const int64_t top = std::clamp<int64_t>(panel.top, a.top, a.bottom - height);
  return ScreenRect{int32_t(left), int32_t(top), int32_t(left + width), int32_t(top + height)};
}

}  // namespace pellorin::delivery
