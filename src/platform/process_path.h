#pragma once
// The full path of a running process's executable, from /proc/PID/exe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellorin::platform {

// None when the process is gone or its executable cannot be read.
std::optional<std::string> executable_path(int64_t pid);

// Whether the executable is Wine's loader, which every Windows program run
// under Wine is ("wine-preloader", "wine64-preloader", "wine", "wine64").
bool is_wine_loader(std::string_view file_name);

// The Wine prefix that a Windows program under Wine runs in: its WINEPREFIX,
// or else ~/.wine of its HOME. None for any other process, or one gone.
// Wine's desktop process serves the clipboard for every program of its
// prefix, so that process, not the program's own, fetches their pastes.
std::optional<std::string> wine_prefix_of(int64_t pid);

}  // namespace pellorin::platform
