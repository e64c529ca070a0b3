#include "platform/process_path.h"

#include <unistd.h>

#include <string_view>

namespace pellorin::platform {

std::optional<std::string> executable_path(int64_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buffer[4096];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || size_t(n) >= sizeof buffer) return std::nullopt;
  std::string path(buffer, size_t(n));
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

}  // namespace pellorin::platform
