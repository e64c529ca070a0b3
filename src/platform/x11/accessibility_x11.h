#pragma once
// The accessibility tree over the AT-SPI bus, spoken to directly with GDBus on
// private connections: every call has its own time limit and nothing aborts
// the process when there is no bus (libatspi would). The connections are
// checked before use: a session bus named in the environment (never
// autolaunched), then the accessibility bus it names.

#include <memory>

#include "platform/focused_field.h"
#include "platform/selection_sources.h"

namespace pellorin::platform::x11 {

std::shared_ptr<AccessibleText> open_accessible_text();
// What has the focus in another program's window, for the delivery's check.
std::shared_ptr<FocusedFields> open_focused_fields();

}  // namespace pellorin::platform::x11
