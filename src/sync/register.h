#pragma once
// The four sync commands: sync_data, force_sync_local_changes, check_dirty_data
// and get_last_sync_time.

#include "dispatch/command_table.h"
#include "sync/sync_run.h"

namespace pellorin::sync {

// Fills in the bodies of the sync names. `env` gives the application's version;
// a device_id left empty reads the machine identifier (platform/machine_id.h).
void register_sync_commands(dispatch::CommandTable& table, SyncEnvironment env);
// The same with the machine identifier, the platform "linux" and the standard
// request limits.
void register_sync_commands(dispatch::CommandTable& table, std::string version);

}  // namespace pellorin::sync
