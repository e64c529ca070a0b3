#pragma once
// Scripted stand-ins for the selection capture's services: a mouse capture the
// test feeds, an accessibility tree, a selection-owner record with a server
// clock of its own, a clipboard store and window classes.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/mouse_capture.h"
#include "platform/selection_sources.h"

namespace pellorin::platform {

class FakeMouseCapture : public MouseCapture {
 public:
  void fail_start(std::optional<std::string> reason);
  void set_double_click_time(uint32_t ms);
  // Hands an event to the running capture's sink; false when none runs.
  bool feed(const MouseButtonEvent& e);
  int running() const;
  int starts() const;

  Result<std::unique_ptr<MouseCaptureSession>> start(std::function<void(const MouseButtonEvent&)> sink,
                                                    std::chrono::milliseconds limit) override;
  uint32_t double_click_time() override;

 private:
  class Session;
  mutable std::mutex mutex_;  // guards the members below
  std::optional<std::string> fail_;
  uint32_t double_click_ = 400;
  std::map<int, std::function<void(const MouseButtonEvent&)>> sinks_;  // by start number
  int starts_ = 0;
};

class FakeAccessibleText : public AccessibleText {
 public:
  // The focused selection of a process; an absent process fails.
  void set(int64_t pid, std::string text);
  void clear();
  Result<std::string> focused_selection(int64_t pid, std::chrono::milliseconds limit) override;

 private:
  std::mutex mutex_;
  std::map<int64_t, std::string> texts_;
};

class FakeSelectionOwners : public SelectionOwners {
 public:
  // A new owner now: the clock moves on by one.
  void change(Selection selection);
  void set_primary_text(std::optional<std::string> text);
  uint32_t now();
  void set_now(uint32_t t);

  Result<uint32_t> server_time() override;
  bool changed_since(Selection selection, uint32_t since, std::chrono::milliseconds limit) override;
  Result<std::optional<std::string>> primary_text() override;

 private:
  std::mutex mutex_;
  uint32_t now_ = 1000;
  std::map<Selection, uint32_t> changed_;
  std::optional<std::string> primary_;
};

class FakeClipboardStore : public ClipboardStore {
 public:
  void set_content(ClipboardSnapshot content);
  ClipboardSnapshot content() const;
  // Forms whose read fails; a read that calls `on_read` first (to move a fake clock).
  void refuse(std::string target);
  void on_read(std::function<void(const std::string&)> hook);
  void fail_restore(bool fail);
  int restores() const;

  Result<std::vector<std::string>> targets(std::chrono::milliseconds limit) override;
  Result<std::string> read(const std::string& target, std::chrono::milliseconds limit) override;
  Result<void> restore(const ClipboardSnapshot& snapshot) override;

 private:
  mutable std::mutex mutex_;
  ClipboardSnapshot content_;
  std::vector<std::string> refused_;
  std::function<void(const std::string&)> on_read_;
  bool fail_restore_ = false;
  int restores_ = 0;
};

class FakeWindowClasses : public WindowClasses {
 public:
  void set(WindowId window, WindowClass c);
  std::optional<WindowClass> window_class(WindowId window) override;

 private:
  std::mutex mutex_;
  std::map<WindowId, WindowClass> classes_;
};

}  // namespace pellorin::platform
