#pragma once
// The paths the user picked in an open or save dialog during this session,
// exactly as the dialog answered them. The file-system plugin reaches these and
// nothing else: the page can read and write only what the user chose.

#include <mutex>
#include <set>
#include <string>

namespace pellorin::desktop::plugins {

class PickedPaths {
 public:
  void add(const std::string& path) {
    std::lock_guard lock(mutex_);
    paths_.insert(path);
  }
  bool contains(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return paths_.count(path) != 0;
  }

 private:
  mutable std::mutex mutex_;  // guards paths_: dialogs answer on the main thread, fs runs on workers
  std::set<std::string> paths_;
};

}  // namespace pellorin::desktop::plugins
