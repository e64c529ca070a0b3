#pragma once
// What reading a selection works with: the platform's sources, the one
// clipboard-and-keystroke lock shared with the deliveries, and the limits.
// Tests replace the sources with fakes and the pause with a recorder.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "delivery/delivery_lock.h"
#include "platform/clipboard.h"
#include "platform/keyboard.h"
#include "platform/selection_sources.h"
#include "platform/windows.h"

namespace pellorin::get_selected_text {

struct SelectionSources {
  // Any of these may be missing; its route is then skipped.
  std::shared_ptr<platform::AccessibleText> accessible;
  std::shared_ptr<platform::SelectionOwners> owners;
  std::shared_ptr<platform::WindowClasses> classes;
  std::shared_ptr<platform::Keyboard> keyboard;
  std::shared_ptr<platform::Clipboard> clipboard;
  std::shared_ptr<platform::ClipboardStore> store;
  std::shared_ptr<delivery::DeliveryLock> lock = delivery::DeliveryLock::create();

  std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };

  // The whole accessibility search.
  std::chrono::milliseconds accessibility_limit{1500};
  // How long a selection may take to reach PRIMARY after the release.
  std::chrono::milliseconds primary_wait{150};
  // How long the application may take to copy after the keys.
  std::chrono::milliseconds copy_wait{400};
  // The clipboard saved byte for byte up to these; past them only its text
  // (or, without text, its PNG picture) is kept.
  std::size_t snapshot_bytes = std::size_t(64) << 20;
  std::chrono::milliseconds snapshot_time{500};
};

// Where the selection was made: the window in front at the release, its
// process, and the server time of the press that began the selection.
struct SelectionPlace {
  platform::WindowId window = 0;
  int64_t pid = 0;
  uint32_t press_time = 0;
};

}  // namespace pellorin::get_selected_text
