#include "platform/fake/fake_selection.h"

#include <algorithm>

namespace pellorin::platform {

class FakeMouseCapture::Session : public MouseCaptureSession {
 public:
  Session(FakeMouseCapture& owner, int id) : owner_(owner), id_(id) {}
  ~Session() override {
    std::lock_guard lock(owner_.mutex_);
    owner_.sinks_.erase(id_);
  }

 private:
  FakeMouseCapture& owner_;
  int id_;
};

void FakeMouseCapture::fail_start(std::optional<std::string> reason) {
  std::lock_guard lock(mutex_);
  fail_ = std::move(reason);
}

void FakeMouseCapture::set_double_click_time(uint32_t ms) {
  std::lock_guard lock(mutex_);
  double_click_ = ms;
}

bool FakeMouseCapture::feed(const MouseButtonEvent& e) {
  std::vector<std::function<void(const MouseButtonEvent&)>> sinks;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, sink] : sinks_) sinks.push_back(sink);
  }
  for (auto& sink : sinks) sink(e);
  return !sinks.empty();
}

int FakeMouseCapture::running() const {
  std::lock_guard lock(mutex_);
  return int(sinks_.size());
}

int FakeMouseCapture::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

Result<std::unique_ptr<MouseCaptureSession>> FakeMouseCapture::start(
    std::function<void(const MouseButtonEvent&)> sink, std::chrono::milliseconds) {
  std::lock_guard lock(mutex_);
  ++starts_;
  if (fail_) return fail(*fail_);
  sinks_[starts_] = std::move(sink);
  return std::unique_ptr<MouseCaptureSession>(new Session(*this, starts_));
}

uint32_t FakeMouseCapture::double_click_time() {
  std::lock_guard lock(mutex_);
  return double_click_;
}

void FakeAccessibleText::set(int64_t pid, std::string text) {
  std::lock_guard lock(mutex_);
  texts_[pid] = std::move(text);
}

void FakeAccessibleText::clear() {
  std::lock_guard lock(mutex_);
  texts_.clear();
}

Result<std::string> FakeAccessibleText::focused_selection(int64_t pid, std::chrono::milliseconds) {
  std::lock_guard lock(mutex_);
  auto it = texts_.find(pid);
  if (it == texts_.end()) return fail("no accessible application");
  return it->second;
}

void FakeSelectionOwners::change(Selection selection) {
  std::lock_guard lock(mutex_);
  changed_[selection] = ++now_;
}

void FakeSelectionOwners::set_primary_text(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  primary_ = std::move(text);
}

uint32_t FakeSelectionOwners::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void FakeSelectionOwners::set_now(uint32_t t) {
  std::lock_guard lock(mutex_);
  now_ = t;
}

Result<uint32_t> FakeSelectionOwners::server_time() {
  std::lock_guard lock(mutex_);
  return ++now_;
}

bool FakeSelectionOwners::changed_since(Selection selection, uint32_t since, std::chrono::milliseconds) {
  std::lock_guard lock(mutex_);
  auto it = changed_.find(selection);
  return it != changed_.end() && int32_t(it->second - since) >= 0;
}

Result<std::optional<std::string>> FakeSelectionOwners::primary_text() {
  std::lock_guard lock(mutex_);
  return primary_;
}

void FakeClipboardStore::set_content(ClipboardSnapshot content) {
  std::lock_guard lock(mutex_);
  content_ = std::move(content);
}

ClipboardSnapshot FakeClipboardStore::content() const {
  std::lock_guard lock(mutex_);
  return content_;
}

void FakeClipboardStore::refuse(std::string target) {
  std::lock_guard lock(mutex_);
  refused_.push_back(std::move(target));
}

void FakeClipboardStore::on_read(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  on_read_ = std::move(hook);
}

void FakeClipboardStore::fail_restore(bool fail) {
  std::lock_guard lock(mutex_);
  fail_restore_ = fail;
}

int FakeClipboardStore::restores() const {
  std::lock_guard lock(mutex_);
  return restores_;
}

Result<std::vector<std::string>> FakeClipboardStore::targets(std::chrono::milliseconds) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  if (!content_.forms.empty()) names = {"TARGETS", "TIMESTAMP"};
  for (auto& [name, bytes] : content_.forms) names.push_back(name);
  return names;
}

Result<std::string> FakeClipboardStore::read(const std::string& target, std::chrono::milliseconds) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = on_read_;
  }
  if (hook) hook(target);
  std::lock_guard lock(mutex_);
  if (std::find(refused_.begin(), refused_.end(), target) != refused_.end()) return fail("refused");
  for (auto& [name, bytes] : content_.forms)
    if (name == target) return bytes;
  return fail("no such form");
}

Result<void> FakeClipboardStore::restore(const ClipboardSnapshot& snapshot) {
  std::lock_guard lock(mutex_);
  ++restores_;
  if (fail_restore_) return fail("the clipboard could not be taken");
  content_ = snapshot;
  return ok();
}

void FakeWindowClasses::set(WindowId window, WindowClass c) {
  std::lock_guard lock(mutex_);
  classes_[window] = std::move(c);
}

std::optional<WindowClass> FakeWindowClasses::window_class(WindowId window) {
  std::lock_guard lock(mutex_);
  auto it = classes_.find(window);
  if (it == classes_.end()) return std::nullopt;
  return it->second;
}

}  // namespace pellorin::platform
