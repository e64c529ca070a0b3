#pragma once
// selection_start and selection_stop, filled into the command table over one
// SelectionCapture. Both run on the main thread.

#include <memory>

#include "dispatch/command_table.h"
#include "hook/capture.h"

namespace pellorin::hook {

void register_selection_commands(dispatch::CommandTable& table, std::shared_ptr<SelectionCapture> capture);

}  // namespace pellorin::hook
