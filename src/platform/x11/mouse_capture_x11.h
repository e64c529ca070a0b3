#pragma once
// The desktop's mouse buttons through the X RECORD extension: it sees every
// press and release with exact coordinates, the server's time and the
// modifier state, even while another program holds a pointer grab. Each
// capture has a recording connection and its own thread, and a control
// connection that ends it.

#include <atomic>
#include <memory>

#include "platform/mouse_capture.h"

namespace pellorin::platform::x11 {

class X11MouseCapture : public MouseCapture {
 public:
  Result<std::unique_ptr<MouseCaptureSession>> start(std::function<void(const MouseButtonEvent&)> sink,
                                                    std::chrono::milliseconds limit) override;
  // GTK's gtk-double-click-time, on the main loop.
  uint32_t double_click_time() override;

 private:
  std::atomic<uint32_t> double_click_{0};
};

}  // namespace pellorin::platform::x11
