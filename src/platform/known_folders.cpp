#include "platform/known_folders.h"

#include <cstdlib>

namespace pellorin::platform {

Result<std::filesystem::path> user_cache_dir() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
    return std::filesystem::path(home) / ".cache";
  return fail("unknown path");
}

}  // namespace pellorin::platform
