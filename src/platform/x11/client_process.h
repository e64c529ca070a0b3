#pragma once
// The process behind a window, as the X server knows it: through the
// X-Resource extension, the process that holds the connection which made the
// window (one process may hold several connections). Both ends of a paste
// use it: the window a phrase is sent to, and the window that fetched the
// clipboard.

#include <cstdint>
#include <optional>

#include <X11/Xlib.h>

namespace pellorin::platform::x11 {

// None when the server has no X-Resource extension, the window is 0 or gone,
// or the server cannot tell. Wherever the extension is there and the window
// is not 0, one round trip: once it is back, the server has handled every
// request sent before it. The caller traps X errors (a window gone) and holds
// the connection.
std::optional<std::int64_t> client_process(Display* display, Window window);

}  // namespace pellorin::platform::x11
