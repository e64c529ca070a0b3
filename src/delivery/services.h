#pragma once
// What the delivery commands work with: the platform's services, the one
// DeliveryLock, and the two kinds of pause (a short blocking pause of the
// worker, a timer wait on the task runtime), which tests replace with
// recorders.

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "delivery/delivery_lock.h"
#include "delivery/gif_cache.h"
#include "dispatch/task_runtime.h"
#include "platform/clipboard.h"
#include "platform/file_manager.h"
#include "platform/focused_field.h"
#include "platform/keyboard.h"
#include "platform/windows.h"

namespace pellorin::delivery {

struct DeliveryServices {
  std::shared_ptr<platform::WindowSystem> windows;
  std::shared_ptr<platform::Keyboard> keyboard;
  std::shared_ptr<platform::Clipboard> clipboard;
  std::shared_ptr<platform::FileManager> file_manager;
  // What has the target's focus, where the target tells it; may be null.
  std::shared_ptr<platform::FocusedFields> fields;
  std::shared_ptr<DeliveryLock> lock = DeliveryLock::create();
  // The whole-download limit of a GIF; tests shorten it.
  std::chrono::milliseconds gif_download_limit = kGifDownloadLimit;

  // Blocks the calling worker (the 50 ms before Ctrl+V, the 100 ms before Enter).
  std::function<void(std::chrono::milliseconds)> block = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
  // Runs `then` on the runtime after a timer wait (500 ms between items, 200 ms
  // before a GIF is pasted); holds no worker meanwhile.
  std::function<void(dispatch::TaskRuntime&, std::chrono::milliseconds, std::function<void()>)> wait =
      [](dispatch::TaskRuntime& runtime, std::chrono::milliseconds d, std::function<void()> then) {
        runtime.spawn_after(d, std::move(then));
      };
};

inline std::shared_ptr<DeliveryServices> make_delivery_services(std::shared_ptr<platform::WindowSystem> windows,
                                                                std::shared_ptr<platform::Keyboard> keyboard,
                                                                std::shared_ptr<platform::Clipboard> clipboard,
                                                                std::shared_ptr<platform::FileManager> file_manager,
                                                                std::shared_ptr<DeliveryLock> lock) {
  auto services = std::make_shared<DeliveryServices>();
  services->windows = std::move(windows);
  services->keyboard = std::move(keyboard);
  services->clipboard = std::move(clipboard);
  services->file_manager = std::move(file_manager);
  services->lock = std::move(lock);
  return services;
}

}  // namespace pellorin::delivery
