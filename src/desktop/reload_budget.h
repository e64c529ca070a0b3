#pragma once
// How often the page is loaded again after its web process ended: a few times
// a minute at most. A page that takes its process down again and again would
// otherwise keep the program reloading it for good; past the budget the view
// is given up, and the window says so instead of showing its last frame.

#include <chrono>
#include <optional>

namespace pellorin::desktop {

class ReloadBudget {
 public:
  static constexpr int kMaxReloadsPerMinute = 5;
  static constexpr std::chrono::seconds kWindow{60};

  // One end of the web process at `now` (a monotonic time): true when the page
  // is to be loaded again, false when the ends within a minute are too many.
  bool take(std::chrono::steady_clock::time_point now) {
    if (!since_ || now - *since_ > kWindow) {
      since_ = now;
      reloads_ = 0;
    }
    if (reloads_ >= kMaxReloadsPerMinute) return false;
    ++reloads_;
    return true;
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> since_;
  int reloads_ = 0;
};

}  // namespace pellorin::desktop
