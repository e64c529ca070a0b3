#pragma once

#include "dispatch/command_table.h"

namespace pellorin::driver {

// Fills in the bodies of every command module this build has.
void register_driver_commands(dispatch::CommandTable& table);

}  // namespace pellorin::driver
