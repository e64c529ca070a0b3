#pragma once
// "Show in folder" through the desktop's file manager on the session bus
// (org.freedesktop.FileManager1 ShowItems), falling back to opening the folder
// with xdg-open. Nothing goes through a shell.

#include <chrono>

#include "platform/file_manager.h"

namespace pellorin::platform::x11 {

class DbusFileManager : public FileManager {
 public:
  explicit DbusFileManager(std::chrono::milliseconds call_limit = std::chrono::seconds(5)) : limit_(call_limit) {}
  Result<void> show_item(const std::string& path) override;

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace pellorin::platform::x11
