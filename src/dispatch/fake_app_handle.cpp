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

// Called with mutex_ held.
std::optional<std::string> FakeMainWindow::enter(std::string_view op, std::string line) {
  calls_.push_back(std::move(line));
  auto it = failures_.find(op);
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

Result<void> FakeMainWindow::set_position(PhysicalPosition position) {
  std::lock_guard lock(mutex_);
  if (auto f = enter("set_position", "set_position " + position_text(position))) return fail(*f);
  position_ = position;
  return ok();
}
Result<void> FakeMainWindow::set_size(PhysicalSize size) {
  std::lock_guard lock(mutex_);
  if (auto f = enter("set_size", "set_size " + size_text(size))) return fail(*f);
  size_ = size;
  inner_ = size;
  return ok();
}
Result<PhysicalPosition> FakeMainWindow::outer_position() {
  std::lock_guard lock(mutex_);
  if (auto f = enter("outer_position", "outer_position")) return fail(*f);
  return position_;
}
Result<PhysicalSize> FakeMainWindow::outer_size() {
  std::lock_guard lock(mutex_);
  if (auto f = enter("outer_size", "outer_size")) return fail(*f);
  return size_;
}
Result<PhysicalSize> FakeMainWindow::inner_size() {
  std::lock_guard lock(mutex_);
  if (auto f = enter("inner_size", "inner_size")) return fail(*f);
  return inner_;
}
Result<void> FakeMainWindow::show() {
  std::lock_guard lock(mutex_);
  if (auto f = enter("show", "show")) return fail(*f);
  visible_ = true;
  return ok();
}
Result<void> FakeMainWindow::hide() {
  std::lock_guard lock(mutex_);
  if (auto f = enter("hide", "hide")) return fail(*f);
  visible_ = false;
  return ok();
}
Result<void> FakeMainWindow::minimize() {
  std::lock_guard lock(mutex_);
  if (auto f = enter("minimize", "minimize")) return fail(*f);
  minimized_ = true;
  return ok();
}
Result<void> FakeMainWindow::unminimize() {
  std::lock_guard lock(mutex_);
  if (auto f = enter("unminimize", "unminimize")) return fail(*f);
  minimized_ = false;
  return ok();
}
Result<void> FakeMainWindow::set_focus() {
  std::lock_guard lock(mutex_);
  if (auto f = enter("set_focus", "set_focus")) return fail(*f);
  ++focus_calls_;
  return ok();
}
Result<bool> FakeMainWindow::is_visible() {
  std::lock_guard lock(mutex_);
  if (auto f = enter("is_visible", "is_visible")) return fail(*f);
  return visible_;
}
Result<bool> FakeMainWindow::is_minimized() {
  std::lock_guard lock(mutex_);
  if (auto f = enter("is_minimized", "is_minimized")) return fail(*f);
  return minimized_;
}
Result<std::optional<Monitor>> FakeMainWindow::current_monitor() {
  std::lock_guard lock(mutex_);
  if (auto f = enter("current_monitor", "current_monitor")) return fail(*f);
  return monitor_;
}
Result<double> FakeMainWindow::scale_factor() {
  std::lock_guard lock(mutex_);
  if (auto f = enter("scale_factor", "scale_factor")) return fail(*f);
  return scale_;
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
