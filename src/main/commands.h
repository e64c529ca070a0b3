#pragma once
// The wiring of the command modules: each fills in the bodies of its names.

#include "dispatch/app_handle.h"
#include "dispatch/command_table.h"

namespace pellorin::shell {

void register_commands(dispatch::CommandTable& table);

}  // namespace pellorin::shell
