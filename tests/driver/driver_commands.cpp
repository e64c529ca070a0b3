// The command modules the driver wires up. Each module that lands adds its one
// registration line here (and its library in CMakeLists.txt); a module that is
// not built is left out, and its names answer "Command {name} not found".
#include "driver_commands.h"

#if defined(PELLORIN_HAVE_LIBRARY) && __has_include("library/register.h")
#include "library/register.h"
#define PELLORIN_DRIVER_LIBRARY 1
#endif

#if defined(PELLORIN_HAVE_SYNC) && __has_include("sync/register.h")
#include "context/app_config.h"
#include "sync/register.h"
#define PELLORIN_DRIVER_SYNC 1
#endif

namespace pellorin::driver {

void register_driver_commands(dispatch::CommandTable& table) {
  // ---- command modules: one line each ----
#ifdef PELLORIN_DRIVER_LIBRARY
  library::register_library_commands(table);
#endif
#ifdef PELLORIN_DRIVER_SYNC
  sync::register_sync_commands(table, context::build_app_configuration().version);
#endif
  // ---- end of command modules ----
}

}  // namespace pellorin::driver
