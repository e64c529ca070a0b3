#include "platform/process_path.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string_view>

#include "common/nul_fields.h"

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

bool is_wine_loader(std::string_view file_name) {
  return file_name == "wine-preloader" || file_name == "wine64-preloader" || file_name == "wine" ||
         file_name == "wine64";
}

std::optional<std::string> wine_prefix_of(int64_t pid) {
  auto path = executable_path(pid);
  if (!path || !is_wine_loader(std::string_view(*path).substr(path->find_last_of('/') + 1))) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  if (!in) return std::nullopt;
  const std::string environment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::optional<std::string> prefix, home;
  for (std::string_view entry : nul_fields(environment)) {
    if (entry.starts_with("WINEPREFIX=")) prefix = std::string(entry.substr(11));
    else if (entry.starts_with("HOME=")) home = std::string(entry.substr(5));
  }
  if (!prefix || prefix->empty()) prefix = home.value_or("") + "/.wine";
  while (prefix->size() > 1 && prefix->back() == '/') prefix->pop_back();
  return prefix;
}

}  // namespace pellorin::platform
