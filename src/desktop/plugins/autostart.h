#pragma once
// The "autostart" plugin: start with the desktop session through an XDG
// autostart entry ($XDG_CONFIG_HOME/autostart/<identifier>.desktop) that runs
// the real path of the running executable with the launch arguments.

#include <string>
#include <string_view>
#include <vector>

#include "desktop/application.h"

namespace pellorin::desktop::plugins {

inline const std::vector<std::string> kLaunchArguments = {"--flag1", "--flag2"};

// One argument of an Exec key, quoted as the Desktop Entry rules ask: in double
// quotes when it holds a reserved character, with ", `, $ and \ escaped, and
// '%' doubled so that it is no field code.
std::string exec_argument(std::string_view arg);

// The whole entry. Fails when the executable's path is not UTF-8 (an entry is UTF-8 text).
Result<std::string> autostart_entry(std::string_view name, std::string_view executable,
                                    const std::vector<std::string>& args);

class Autostart {
 public:
  // `config_home` is $XDG_CONFIG_HOME or its default.
  Autostart(std::string config_home, std::string identifier, std::string name, std::string executable,
            std::vector<std::string> args);

  const std::string& entry_path() const { return entry_path_; }
  Result<void> enable() const;
  Result<void> disable() const;
  Result<bool> is_enabled() const;

 private:
  std::string dir_, entry_path_, name_, executable_;
  std::vector<std::string> args_;
};

// $XDG_CONFIG_HOME when it is absolute, else ~/.config.
Result<std::string> config_home();
// The running program's executable, symbolic links resolved.
Result<std::string> current_executable();

void autostart_command(const Autostart& autostart, const PluginCall& call, dispatch::Reply reply);

Plugin autostart_plugin(std::vector<std::string> args);

}  // namespace pellorin::desktop::plugins
