#pragma once
// The user's folders as the XDG base directory rules define them.

#include <filesystem>

#include "common/result.h"

namespace pellorin::platform {

// $XDG_CACHE_HOME, or ~/.cache; fails with "unknown path" when neither an
// absolute $XDG_CACHE_HOME nor $HOME is set.
Result<std::filesystem::path> user_cache_dir();

}  // namespace pellorin::platform
