#pragma once
// The desktop's file manager.

#include <string>

#include "common/result.h"

namespace pellorin::platform {

class FileManager {
 public:
  virtual ~FileManager() = default;
  // Opens the folder of `path` with the item selected, or, where no file
  // manager offers that, the folder itself. Does not wait for it to close.
  // Fails with the system's text when nothing could be started.
  virtual Result<void> show_item(const std::string& path) = 0;
};

}  // namespace pellorin::platform
