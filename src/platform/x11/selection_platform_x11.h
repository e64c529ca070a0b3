#pragma once
// The selection capture's services on X11. Call on the main thread once GTK
// runs. Fails only when there is no X display; services the server lacks
// (RECORD, XFixes, XTest) are left empty, and a start of the capture then
// says why.

#include "platform/selection_platform.h"

namespace pellorin::platform::x11 {

Result<SelectionPlatform> open_x11_selection_platform();

}  // namespace pellorin::platform::x11
