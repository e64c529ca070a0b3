#include "dispatch/fake_app_handle.h"

#include <utility>

namespace pellorin::dispatch {

namespace {
std::string position_text(PhysicalPosition p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
std::string size_text(PhysicalSize s) { return std::to_string(s.width) + " " + std::to_string(s.height); }
}  // namespace

void FakeMainWindow::set_outer_position(PhysicalPosition p) {
  std::lock_guard lock(mutex_);
  position_ = p;
}
void FakeMainWindow::set_outer_size(PhysicalSize s) {
  std::lock_guard lock(mutex_);
  size_ = s;
}
void FakeMainWindow::set_inner_size(PhysicalSize s) {
  std::lock_guard lock(mutex_);
  inner_ = s;
}
void FakeMainWindow::set_min_size(PhysicalSize s) {
  std::lock_guard lock(mutex_);
  min_ = s;
}
void FakeMainWindow::set_visible(bool visible) {
  std::lock_guard lock(mutex_);
  visible_ = visible;
}
void FakeMainWindow::set_minimized(bool minimized) {
  std::lock_guard lock(mutex_);
  minimized_ = minimized;
}
void FakeMainWindow::set_monitor(std::optional<Monitor> monitor) {
  std::lock_guard lock(mutex_);
  monitor_ = std::move(monitor);
}
void FakeMainWindow::set_scale_factor(double scale) {
  std::lock_guard lock(mutex_);
  scale_ = scale;
}

void FakeMainWindow::fail_on(std::string op, std::string text) {
  std::lock_guard lock(mutex_);
  failures_[std::move(op)] = std::move(text);
}
void FakeMainWindow::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

std::vector<std::string> FakeMainWindow::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}
void FakeMainWindow::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}
int FakeMainWindow::focus_calls() const {
  std::lock_guard lock(mutex_);
  return focus_calls_;
}

PhysicalPosition FakeMainWindow::position_now() const {
  std::lock_guard lock(mutex_);
  return position_;
}
PhysicalSize FakeMainWindow::size_now() const {
  std::lock_guard lock(mutex_);
  return size_;
}
bool FakeMainWindow::visible_now() const {
  std::lock_guard lock(mutex_);
  return visible_;
}
bool FakeMainWindow::minimized_now() const {
  std::lock_guard lock(mutex_);
  return minimized_;
}

// Records the call, then answers the injected failure of `op` or what `act`
// gives, all under the lock.
template <class F>
auto FakeMainWindow::guarded(std::string_view op, std::string line, F act) -> decltype(act()) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(line));
  if (auto it = failures_.find(op); it != failures_.end()) return fail(it->second);
  return act();
}

Result<void> FakeMainWindow::set_position(PhysicalPosition position) {
  return guarded("set_position", "set_position " + position_text(position), [&]() -> Result<void> {
    position_ = position;
    return ok();
  });
}
Result<void> FakeMainWindow::set_size(PhysicalSize size) {
  return guarded("set_size", "set_size " + size_text(size), [&]() -> Result<void> {
    size_ = size;
    inner_ = size;
    return ok();
  });
}
Result<PhysicalPosition> FakeMainWindow::outer_position() {
  return guarded("outer_position", "outer_position", [&]() -> Result<PhysicalPosition> { return position_; });
}
Result<PhysicalSize> FakeMainWindow::outer_size() {
  return guarded("outer_size", "outer_size", [&]() -> Result<PhysicalSize> { return size_; });
}
Result<PhysicalSize> FakeMainWindow::inner_size() {
  return guarded("inner_size", "inner_size", [&]() -> Result<PhysicalSize> { return inner_; });
}
Result<void> FakeMainWindow::show() {
  return guarded("show", "show", [&]() -> Result<void> {
    visible_ = true;
    return ok();
  });
}
Result<void> FakeMainWindow::hide() {
  return guarded("hide", "hide", [&]() -> Result<void> {
    visible_ = false;
    return ok();
  });
}
Result<void> FakeMainWindow::minimize() {
  return guarded("minimize", "minimize", [&]() -> Result<void> {
    minimized_ = true;
    return ok();
  });
}
Result<void> FakeMainWindow::unminimize() {
  return guarded("unminimize", "unminimize", [&]() -> Result<void> {
    minimized_ = false;
    return ok();
  });
}
Result<void> FakeMainWindow::set_focus() {
  return guarded("set_focus", "set_focus", [&]() -> Result<void> {
    ++focus_calls_;
    return ok();
  });
}
Result<PhysicalSize> FakeMainWindow::min_size() {
  return guarded("min_size", "min_size", [&]() -> Result<PhysicalSize> { return min_; });
}
Result<void> FakeMainWindow::raise() {
  return guarded("raise", "raise", [&]() -> Result<void> { return ok(); });
}
Result<bool> FakeMainWindow::is_visible() {
  return guarded("is_visible", "is_visible", [&]() -> Result<bool> { return visible_; });
}
Result<bool> FakeMainWindow::is_minimized() {
  return guarded("is_minimized", "is_minimized", [&]() -> Result<bool> { return minimized_; });
}
Result<std::optional<Monitor>> FakeMainWindow::current_monitor() {
  return guarded("current_monitor", "current_monitor", [&]() -> Result<std::optional<Monitor>> { return monitor_; });
}
Result<double> FakeMainWindow::scale_factor() {
  return guarded("scale_factor", "scale_factor", [&]() -> Result<double> { return scale_; });
}

void FakeAppHandle::emit(std::string_view event, std::string payload_json) {
  record({std::string(event), std::nullopt, std::move(payload_json)});
}

void FakeAppHandle::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  record({std::string(event), std::string(label), std::move(payload_json)});
}

void FakeAppHandle::record(EmittedEvent e) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }
  event_sent_.notify_all();
}

MainWindow* FakeAppHandle::main_window() {
  std::lock_guard lock(mutex_);
  return has_window_ ? &window_ : nullptr;
}

void FakeAppHandle::set_has_main_window(bool present) {
  std::lock_guard lock(mutex_);
  has_window_ = present;
}

std::vector<EmittedEvent> FakeAppHandle::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void FakeAppHandle::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

std::vector<EmittedEvent> FakeAppHandle::wait_for_events(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  event_sent_.wait_for(lock, limit, [&] { return events_.size() >= count; });
  return events_;
}

}  // namespace pellorin::dispatch
