#pragma once
// The full path of a running process's executable, from /proc/PID/exe.

#include <cstdint>
#include <optional>
#include <string>

namespace pellorin::platform {

// None when the process is gone or its executable cannot be read.
std::optional<std::string> executable_path(int64_t pid);

}  // namespace pellorin::platform
