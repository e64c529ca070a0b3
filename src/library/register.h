#pragma once
// The 31 phrase library commands: categories, groups, phrases, their order,
// users, recent GIFs and the library file.

#include "dispatch/command_table.h"

namespace pellorin::library {

// Fills in the bodies of the library's names in the command table.
void register_library_commands(dispatch::CommandTable& table);

}  // namespace pellorin::library
