#pragma once
// The owners of PRIMARY and CLIPBOARD through XFixes selection notifications,
// on a connection and thread of their own, with the server time of each
// change; and the class of a window (WM_CLASS).

#include <memory>

#include "platform/selection_sources.h"

namespace pellorin::platform::x11 {

// Fails when the server has no XFixes.
Result<std::shared_ptr<SelectionOwners>> open_selection_owners();
Result<std::shared_ptr<WindowClasses>> open_window_classes();

}  // namespace pellorin::platform::x11
