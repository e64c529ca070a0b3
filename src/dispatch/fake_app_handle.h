#pragma once
// FakeAppHandle: the application handle of tests. It records every event sent
// (name, target, payload), holds a scriptable main window whose calls are
// recorded and whose operations can be made to fail, and a real ManagedState.
// Safe to use from any thread, as the real handle is.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/app_handle.h"
#include "dispatch/managed_state.h"

namespace pellorin::dispatch {

struct EmittedEvent {
  std::string name;
  std::optional<std::string> target;  // the window label of emit_to; none for emit
  std::string payload;                // compact JSON text
  bool operator==(const EmittedEvent&) const = default;
};

// A main window of tests. Its state is scripted with the setters; every call of
// the MainWindow interface is recorded as one line ("set_position 10 20",
// "set_focus", "outer_size") in call order. A failure set with fail_on() makes
// every later call of that operation (named as in the interface) answer the
// given text, until clear_failures(); a failing call changes nothing but is
// recorded too.
class FakeMainWindow : public MainWindow {
 public:
  // The window is frameless: set_size() changes the outer and the inner size
  // alike; set_inner_size() scripts a different inner size.
  void set_outer_position(PhysicalPosition p);
  void set_outer_size(PhysicalSize s);
  void set_inner_size(PhysicalSize s);
  // No smallest size unless one is scripted.
  void set_min_size(PhysicalSize s);
  void set_visible(bool visible);
  void set_minimized(bool minimized);
  void set_monitor(std::optional<Monitor> monitor);
  void set_scale_factor(double scale);

  void fail_on(std::string op, std::string text);
  void clear_failures();

  std::vector<std::string> calls() const;
  void clear_calls();
  int focus_calls() const;

  // What the window is now, without recording a call.
  PhysicalPosition position_now() const;
  PhysicalSize size_now() const;
  bool visible_now() const;
  bool minimized_now() const;

  Result<void> set_position(PhysicalPosition position) override;
  Result<void> set_size(PhysicalSize size) override;
  Result<PhysicalPosition> outer_position() override;
  Result<PhysicalSize> outer_size() override;
  Result<PhysicalSize> inner_size() override;
  Result<PhysicalSize> min_size() override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> minimize() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<void> raise() override;
  Result<bool> is_visible() override;
  Result<bool> is_minimized() override;
  Result<std::optional<Monitor>> current_monitor() override;
  Result<double> scale_factor() override;

 private:
  template <class F>
  auto guarded(std::string_view op, std::string line, F act) -> decltype(act());

  mutable std::mutex mutex_;  // guards everything below
  PhysicalPosition position_;
  PhysicalSize size_{400, 600};
  PhysicalSize inner_{400, 600};
  PhysicalSize min_{0, 0};
  bool visible_ = true;
  bool minimized_ = false;
  std::optional<Monitor> monitor_ = Monitor{"fake-monitor", {0, 0}, {1920, 1080}, 1.0};
  double scale_ = 1.0;
  std::map<std::string, std::string, std::less<>> failures_;
  std::vector<std::string> calls_;
  int focus_calls_ = 0;
};

class FakeAppHandle : public AppHandle {
 public:
  void emit(std::string_view event, std::string payload_json) override;
  void emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
  MainWindow* main_window() override;
  ManagedState& state() override { return state_; }

  std::vector<EmittedEvent> events() const;
  void clear_events();
  // Waits until at least `count` events have been sent, for at most `limit`;
  // answers the events sent so far either way.
  std::vector<EmittedEvent> wait_for_events(std::size_t count,
                                            std::chrono::milliseconds limit = std::chrono::seconds(10));

  FakeMainWindow& window() { return window_; }
  // Without a main window, main_window() answers nullptr.
  void set_has_main_window(bool present);

 private:
  void record(EmittedEvent e);

  mutable std::mutex mutex_;  // guards events_ and has_window_
  std::condition_variable event_sent_;
  std::vector<EmittedEvent> events_;
  bool has_window_ = true;
  FakeMainWindow window_;
  ManagedState state_;
};

}  // namespace pellorin::dispatch
