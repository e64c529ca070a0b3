#pragma once
// Where the docked panel may stand: inside the work area (the monitor less the
// panels and docks that reserve space) of the monitor it lands on, so that no
// part of it is off the screen or under a panel.

#include <vector>

#include "platform/windows.h"

namespace pellorin::delivery {

// The panel's rectangle moved, and shortened where it is taller, so that it lies
// inside one work area: the one it overlaps most, or, when it overlaps none, the
// nearest one. A panel wider than that area keeps its width and stands at the
// area's left edge. No work areas: the panel as it is.
platform::ScreenRect keep_within_work_area(platform::ScreenRect panel,
                                           const std::vector<platform::ScreenRect>& work_areas);

}  // namespace pellorin::delivery
