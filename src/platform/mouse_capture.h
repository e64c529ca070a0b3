#pragma once
// The desktop-wide mouse buttons, seen while another program has the pointer:
// each press and release with its point on the whole screen, the server's own
// time of the event and whether Ctrl was held at that moment. Each start owns
// its capture; stopping it ends exactly that one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/result.h"

namespace pellorin::platform {

struct MouseButtonEvent {
  enum class Kind { LeftPress, LeftRelease, OtherPress };  // OtherPress: right or middle
  Kind kind = Kind::LeftPress;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t time_ms = 0;  // the server's clock, wrapping at 2^32
  bool ctrl = false;     // Ctrl held, from the event's own modifier state
  bool operator==(const MouseButtonEvent&) const = default;
};

class MouseCaptureSession {
 public:
  // Ends the capture (if still running): no event reaches the sink after it
  // returns.
  virtual ~MouseCaptureSession() = default;
};

class MouseCapture {
 public:
  virtual ~MouseCapture() = default;
  // Starts a capture whose events go to `sink`, in arrival order, on the
  // capture's own thread; the sink must not block. Waits at most `limit` for
  // the capture to run; fails with the reason when it cannot.
  virtual Result<std::unique_ptr<MouseCaptureSession>> start(std::function<void(const MouseButtonEvent&)> sink,
                                                            std::chrono::milliseconds limit) = 0;
  // The longest gap between the clicks of a double click, in milliseconds.
  // Read on the main thread; cached after the first read.
  virtual uint32_t double_click_time() = 0;
};

}  // namespace pellorin::platform
