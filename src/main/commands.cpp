// One line per command module, each present once its module is part of the build.
#include "main/commands.h"

#ifdef PELLORIN_HAVE_LIBRARY
#include "library/register.h"
#endif
#ifdef PELLORIN_HAVE_DELIVERY
#include <cstdio>

#include "delivery/register.h"
#include "platform/x11/x11_platform.h"
#endif
#ifdef PELLORIN_HAVE_HOOK
#include "delivery/delivery_lock.h"
#include "hook/register.h"
#include "platform/x11/selection_platform_x11.h"
#endif
#ifdef PELLORIN_HAVE_SYNC
#include "context/app_config.h"
#include "sync/register.h"
#endif

namespace pellorin::shell {

void register_commands(dispatch::CommandTable& table) {
#ifdef PELLORIN_HAVE_LIBRARY
  library::register_library_commands(table);
#endif
#ifdef PELLORIN_HAVE_SYNC
  sync::register_sync_commands(table, context::build_app_configuration().version);
#endif
#ifdef PELLORIN_HAVE_DELIVERY
  if (auto x11 = platform::x11::open_x11_platform()) {
    auto services = delivery::make_delivery_services(x11->windows, x11->keyboard, x11->clipboard, x11->file_manager,
                                                     delivery::DeliveryLock::program_lock());
    services->fields = x11->focused_fields;
    delivery::register_delivery_commands(table, std::move(services));
  } else {
    std::fprintf(stderr, "Window delivery unavailable: %s\n", x11.error().c_str());
  }
#endif
#ifdef PELLORIN_HAVE_HOOK
  // The X11 services open at the first selection_start, once GTK runs.
  auto open_selection_services = []() -> Result<hook::CaptureServices> {
    PELLORIN_TRY(auto x11, platform::x11::open_x11_selection_platform());
    return hook::capture_services(x11, delivery::DeliveryLock::program_lock());
  };
  hook::register_selection_commands(table, std::make_shared<hook::SelectionCapture>(open_selection_services));
#endif
}

}  // namespace pellorin::shell
