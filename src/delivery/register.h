#pragma once
// The 18 commands of IM window attachment and text delivery, filled into the
// command table over the given platform services.

#include <memory>

#include "delivery/services.h"
#include "dispatch/command_table.h"

namespace pellorin::delivery {

void register_delivery_commands(dispatch::CommandTable& table, std::shared_ptr<DeliveryServices> services);

}  // namespace pellorin::delivery
