#include "platform/fake/fake_desktop.h"

#include <algorithm>

#include "platform/image_format.h"

namespace pellorin::platform {

void FakeLog::add(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> FakeLog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void FakeLog::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

FakeWindow* FakeWindowSystem::find(WindowId id) {
  for (auto& [wid, w] : windows_)
    if (wid == id) return &w;
  return nullptr;
}

void FakeWindowSystem::put(WindowId id, FakeWindow window) {
  std::lock_guard lock(mutex_);
  if (auto* w = find(id)) *w = std::move(window);
  else windows_.emplace_back(id, std::move(window));
}

void FakeWindowSystem::remove(WindowId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(windows_, [&](const auto& e) { return e.first == id; });
  if (foreground_ == id) foreground_.reset();
}

void FakeWindowSystem::set_foreground(std::optional<WindowId> id) {
  std::lock_guard lock(mutex_);
  foreground_ = id;
}

void FakeWindowSystem::redirect_activation(WindowId id, WindowId becomes_active) {
  std::lock_guard lock(mutex_);
  redirects_[id] = becomes_active;
}

std::optional<WindowId> FakeWindowSystem::foreground_window() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

std::vector<WindowId> FakeWindowSystem::top_level_windows() {
  std::lock_guard lock(mutex_);
  std::vector<WindowId> ids;
  for (const auto& e : windows_) ids.push_back(e.first);
  return ids;
}

bool FakeWindowSystem::exists(WindowId window) {
  std::lock_guard lock(mutex_);
  return find(window) != nullptr;
}

bool FakeWindowSystem::is_visible(WindowId window) {
  std::lock_guard lock(mutex_);
  auto* w = find(window);
  return w && w->visible;
}

std::optional<WindowId> FakeWindowSystem::owner(WindowId window) {
  std::lock_guard lock(mutex_);
  auto* w = find(window);
  return w ? w->owner : std::nullopt;
}

Result<ScreenRect> FakeWindowSystem::rect(WindowId window) {
  std::lock_guard lock(mutex_);
  auto* w = find(window);
  if (!w) return fail("no such window");
  return w->rect;
}

std::string FakeWindowSystem::title(WindowId window) {
  std::lock_guard lock(mutex_);
  auto* w = find(window);
  return w ? w->title : std::string();
}

ProcessLookup FakeWindowSystem::owning_process(WindowId window) {
  std::lock_guard lock(mutex_);
  ProcessLookup p;
  auto* w = find(window);
  if (!w) {
    p.failed = ProcessLookup::Failed::Open;
    p.open_error = "No such process (os error 3)";
    return p;
  }
  if (w->open_error) {
    p.failed = ProcessLookup::Failed::Open;
    p.open_error = *w->open_error;
    return p;
  }
  if (w->image_error) {
    p.failed = ProcessLookup::Failed::Image;
    return p;
  }
  p.pid = w->pid;
  p.file_name = w->file_name;
  return p;
}

Result<void> FakeWindowSystem::activate(WindowId window, std::chrono::milliseconds) {
  std::lock_guard lock(mutex_);
  log_.add("activate " + std::to_string(window));
  auto* w = find(window);
  if (!w || !w->accepts_activation) return fail("window did not become active");
  auto r = redirects_.find(window);
  foreground_ = r == redirects_.end() ? window : r->second;
  return ok();
}

void FakeWindowSystem::set_work_areas(std::vector<ScreenRect> areas) {
  std::lock_guard lock(mutex_);
  work_areas_ = std::move(areas);
}

std::vector<ScreenRect> FakeWindowSystem::work_areas() {
  std::lock_guard lock(mutex_);
  return work_areas_;
}

std::string describe_batch(std::span<const KeyStroke> strokes) {
  std::string out;
  for (const auto& s : strokes) {
    if (!s.press) continue;
    if (!out.empty()) out += '+';
    switch (s.key) {
      case SimulatedKey::Control: out += "ctrl"; break;
      case SimulatedKey::C: out += "c"; break;
      case SimulatedKey::V: out += "v"; break;
      case SimulatedKey::Enter: out += "enter"; break;
    }
  }
  return out;
}

void FakeKeyboard::hold_key(bool held) {
  std::lock_guard lock(mutex_);
  held_for_ = held ? std::chrono::milliseconds::max() : std::chrono::milliseconds(0);
}

void FakeKeyboard::hold_key_for(std::chrono::milliseconds held) {
  std::lock_guard lock(mutex_);
  held_for_ = held;
}

void FakeKeyboard::fail_batches(bool fail) {
  std::lock_guard lock(mutex_);
  fail_ = fail;
}

void FakeKeyboard::on_batch(std::function<void(std::span<const KeyStroke>)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

Result<void> FakeKeyboard::wait_keys_released(std::chrono::milliseconds limit) {
  std::lock_guard lock(mutex_);
  if (held_for_ == std::chrono::milliseconds(0)) return ok();
  if (held_for_ > limit) return fail("a key is still held");
  log_.add("keys up after " + std::to_string(held_for_.count()) + " ms");
  held_for_ = std::chrono::milliseconds(0);
  return ok();
}

Result<void> FakeKeyboard::send(std::span<const KeyStroke> strokes) {
  std::function<void(std::span<const KeyStroke>)> hook;
  {
    std::lock_guard lock(mutex_);
    if (fail_) {
      log_.add("keys failed " + describe_batch(strokes));
      return fail("the key batch was refused");
    }
    log_.add("keys " + describe_batch(strokes));
    hook = hook_;
  }
  if (hook) hook(strokes);
  return ok();
}

FakeClipboard::Content FakeClipboard::content() const {
  std::lock_guard lock(mutex_);
  return content_;
}

void FakeClipboard::fail_writes(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  fail_ = std::move(text);
}

Result<void> FakeClipboard::set_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (fail_) return fail(*fail_);
  content_ = Text{std::string(text)};
  ++written_;
  log_.add("clipboard text " + std::string(text));
  return ok();
}

Result<void> FakeClipboard::set_files(const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex_);
  if (fail_) return fail(*fail_);
  content_ = Files{paths};
  ++written_;
  std::string line = "clipboard files";
  for (const auto& p : paths) line += " " + p;
  log_.add(line);
  return ok();
}

Result<void> FakeClipboard::set_image(std::string_view encoded) {
  std::lock_guard lock(mutex_);
  if (fail_) return fail(*fail_);
  if (!sniff_image_format(encoded)) return fail(std::string(image_format_unknown_text));
  content_ = Image{std::string(encoded)};
  ++written_;
  log_.add("clipboard image " + std::to_string(encoded.size()) + " bytes");
  return ok();
}

Result<std::optional<std::string>> FakeClipboard::text() {
  std::lock_guard lock(mutex_);
  if (auto* t = std::get_if<Text>(&content_)) return std::optional<std::string>(t->text);
  return std::optional<std::string>();
}

void FakeClipboard::set_fetcher(Fetcher fetcher, std::int64_t pid) {
  std::lock_guard lock(mutex_);
  fetcher_ = fetcher;
  fetcher_pid_ = pid;
}

ClipboardMark FakeClipboard::mark() {
  std::lock_guard lock(mutex_);
  return {written_, 0};
}

FetchOutcome FakeClipboard::wait_fetched_by(ClipboardMark since, std::int64_t pid, std::chrono::milliseconds limit) {
  std::lock_guard lock(mutex_);
  if (since.content != written_ || fetcher_ == Fetcher::Lost) {
    log_.add("clipboard lost");
    return FetchOutcome::Lost;
  }
  if (fetcher_ == Fetcher::Nobody || fetcher_ == Fetcher::Refuser ||
      (fetcher_ == Fetcher::Process && pid != fetcher_pid_)) {
    log_.add("no fetch by " + std::to_string(pid) + " in " + std::to_string(limit.count()) + " ms");
    return fetcher_ == Fetcher::Refuser ? FetchOutcome::Refused : FetchOutcome::NotFetched;
  }
  return FetchOutcome::Fetched;
}

Result<void> FakeFileManager::show_item(const std::string& path) {
  log_.add("show item " + path);
  return ok();
}

}  // namespace pellorin::platform
