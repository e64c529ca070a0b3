#pragma once
// The "shell" plugin: its open operation only, switched on by the plugin's
// setting. A target is opened with the system's default handler when it matches
// ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ (\w: an ASCII letter, digit or
// underscore). Running, spawning and killing programs are not offered.

#include <string_view>

#include "desktop/application.h"

namespace pellorin::desktop::plugins {

bool shell_open_allowed(std::string_view target);

// The open operation, given whether the setting switches it on.
void shell_command(bool open_enabled, const PluginCall& call, dispatch::Reply reply);

Plugin shell_plugin();

}  // namespace pellorin::desktop::plugins
