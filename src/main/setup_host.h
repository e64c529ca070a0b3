#pragma once
// The program's SetupHost: the steps of setup on the real application.

#include <memory>

#include "desktop/application.h"
#include "main/setup.h"

namespace pellorin::shell {

std::unique_ptr<SetupHost> make_setup_host(desktop::Application& app);

// The tray of the program: "main-tray" with Show, Hide, a separator and Quit.
desktop::TrayDescription tray_description(const context::Icon& icon, const std::string& icon_directory);

}  // namespace pellorin::shell
