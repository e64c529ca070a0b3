#pragma once
// The "opener" plugin: open a path or a URL with the system's default handler,
// and show an item in its folder. Targets must lie inside the scopes that the
// admitted grants carry together with the plugin's global scope. Everything is
// opened through GIO, never through a command line.

#include <string>
#include <string_view>

#include "desktop/application.h"

namespace pellorin::desktop::plugins {

// Scope patterns. URLs: '*' matches any run of characters. Paths: '**' matches
// any run, '*' any run without '/'.
bool url_pattern_matches(std::string_view pattern, std::string_view url);
bool path_pattern_matches(std::string_view pattern, std::string_view path);

// Admitted when an allow entry of the given key ("path" or "url") matches the
// target and no deny entry does, over the command scopes of the grants and the
// plugin's global scope.
bool in_scope(const context::PermissionTable& table, const PluginCall& call, std::string_view key,
              std::string_view target);

// Opens the URI with the handler that the desktop associates with it; waits only
// for the launch itself.
Result<void> launch_default_for_uri(const std::string& uri);
// The same for a local absolute path.
Result<void> launch_default_for_path(const std::string& path);

Plugin opener_plugin();

}  // namespace pellorin::desktop::plugins
