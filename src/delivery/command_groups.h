#pragma once
// The command groups that register_delivery_commands fills in.

#include <memory>
#include <string>

#include "common/result.h"

#include "delivery/services.h"
#include "dispatch/command_table.h"

namespace pellorin::delivery {

void register_window_commands(dispatch::CommandTable& table, std::shared_ptr<DeliveryServices> services);
void register_clipboard_commands(dispatch::CommandTable& table, std::shared_ptr<DeliveryServices> services);
// The data URL of an image file, for get_image_base64.
Result<std::string> image_data_url(const std::string& path);
void register_file_commands(dispatch::CommandTable& table, std::shared_ptr<DeliveryServices> services);

}  // namespace pellorin::delivery
