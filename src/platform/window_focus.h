#pragma once
// Asking the window manager to give one of our own top-level windows the
// keyboard focus, by its native window id. Window managers may refuse a plain
// focus request from an application; a pager-level request (the EWMH
// _NET_ACTIVE_WINDOW message with source indication 2) is honoured by the ones
// in use here.

#include <cstdint>

#include "common/result.h"

namespace pellorin::platform {

// `native_window` is the X11 window id; `timestamp` the time of the user action
// that asked for it, or 0 for now.
Result<void> activate_window(uint64_t native_window, uint32_t timestamp);

}  // namespace pellorin::platform
