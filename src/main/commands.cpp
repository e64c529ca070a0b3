// One line per command module, each present once its module is part of the build.
#include "main/commands.h"

#ifdef PELLORIN_HAVE_LIBRARY
#include "library/register.h"
#endif
#ifdef PELLORIN_HAVE_DELIVERY
#include "delivery/register.h"
#endif

namespace pellorin::shell {

void register_commands(dispatch::CommandTable& table) {
#ifdef PELLORIN_HAVE_LIBRARY
  library::register_library_commands(table);
#endif
#ifdef PELLORIN_HAVE_DELIVERY
  // The delivery module's X11 services: its developer adds their construction here.
  // delivery::register_delivery_commands(table, services);
#endif
}

}  // namespace pellorin::shell
