#pragma once
// The application handle the capture threads send their events through: set
// once by setup, before any command runs, and only read afterwards.

#include "dispatch/app_handle.h"

namespace pellorin::hook {

// False when the cell holds a handle already (setup then stops the program
// with "Failed to set app handle").
bool set_app_handle(dispatch::AppHandle* app);
// The handle, or nullptr before setup.
dispatch::AppHandle* app_handle();

}  // namespace pellorin::hook
