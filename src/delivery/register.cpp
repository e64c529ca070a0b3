#include "delivery/register.h"

#include "delivery/command_groups.h"

namespace pellorin::delivery {

void register_delivery_commands(dispatch::CommandTable& table, std::shared_ptr<DeliveryServices> services) {
  register_window_commands(table, services);
  register_clipboard_commands(table, services);
  register_file_commands(table, services);
}

}  // namespace pellorin::delivery
