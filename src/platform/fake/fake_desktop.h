#pragma once
// A scripted desktop for tests: windows set up by the test, an in-memory
// clipboard, recorded keystrokes and file-manager calls. Every fake writes what
// it does, in order, to one shared FakeLog, so a test can read the sequence
// ("clipboard text hello", "activate 5", "keys ctrl+v", "keys enter").

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/clipboard.h"
#include "platform/file_manager.h"
#include "platform/keyboard.h"
#include "platform/windows.h"

namespace pellorin::platform {

class FakeLog {
 public:
  void add(std::string line);
  std::vector<std::string> lines() const;
  void clear();

 private:
  mutable std::mutex mutex_;  // guards lines_
  std::vector<std::string> lines_;
};

struct FakeWindow {
  std::string title = "Chat";
  bool visible = true;
  std::optional<WindowId> owner = std::nullopt;
  ScreenRect rect{100, 50, 900, 650};
  int64_t pid = 100;
  std::string file_name = "Telegram.exe";
  // Scripted failures of the process lookup.
  std::optional<std::string> open_error = std::nullopt;
  bool image_error = false;
  // Whether activate() makes it the foreground window.
  bool accepts_activation = true;
};

class FakeWindowSystem : public WindowSystem {
 public:
  explicit FakeWindowSystem(FakeLog& log) : log_(log) {}

  void put(WindowId id, FakeWindow window);
  void remove(WindowId id);
  void set_foreground(std::optional<WindowId> id);
  // The window that becomes active when `id` is activated (a dialog that a
  // paste opens), in place of `id` itself.
  void redirect_activation(WindowId id, WindowId becomes_active);
  // The monitors' work areas the desktop reports; none unless set.
  void set_work_areas(std::vector<ScreenRect> areas);

  std::optional<WindowId> foreground_window() override;
  std::vector<WindowId> top_level_windows() override;
  bool exists(WindowId window) override;
  bool is_visible(WindowId window) override;
  std::optional<WindowId> owner(WindowId window) override;
  Result<ScreenRect> rect(WindowId window) override;
  std::string title(WindowId window) override;
  ProcessLookup owning_process(WindowId window) override;
  Result<void> activate(WindowId window, std::chrono::milliseconds limit) override;
  std::vector<ScreenRect> work_areas() override;

 private:
  FakeLog& log_;
  std::mutex mutex_;  // guards the members below
  std::vector<std::pair<WindowId, FakeWindow>> windows_;  // in enumeration order
  std::vector<ScreenRect> work_areas_;
  std::map<WindowId, WindowId> redirects_;
  std::optional<WindowId> foreground_;
  FakeWindow* find(WindowId id);
};

class FakeKeyboard : public Keyboard {
 public:
  explicit FakeKeyboard(FakeLog& log) : log_(log) {}
  // A key of the keyboard stays down (a modifier, or a hotkey's own key).
  void hold_key(bool held);
  // A key is let go `held` after the next wait for the keys begins: that wait
  // ends then ("keys up after N ms") when its limit is at least as long, and
  // fails at its limit otherwise, the key still down.
  void hold_key_for(std::chrono::milliseconds held);
  // The next batches fail (the keys pressed are released, as on X11).
  void fail_batches(bool fail);
  // Called after each successful batch, for tests that change the desktop
  // between keystrokes.
  void on_batch(std::function<void(std::span<const KeyStroke>)> hook);

  Result<void> wait_keys_released(std::chrono::milliseconds limit) override;
  Result<void> send(std::span<const KeyStroke> strokes) override;

 private:
  FakeLog& log_;
  std::mutex mutex_;
  std::chrono::milliseconds held_for_{0};  // max(): held until hold_key(false)
  bool fail_ = false;
  std::function<void(std::span<const KeyStroke>)> hook_;
};

class FakeClipboard : public Clipboard {
 public:
  struct Text { std::string text; };
  struct Files { std::vector<std::string> paths; };
  struct Image { std::string encoded; };
  using Content = std::variant<std::monostate, Text, Files, Image>;

  explicit FakeClipboard(FakeLog& log) : log_(log) {}
  Content content() const;
  void fail_writes(std::optional<std::string> text);

  Result<void> set_text(std::string_view text) override;
  Result<void> set_files(const std::vector<std::string>& paths) override;
  Result<void> set_image(std::string_view encoded) override;
  Result<std::optional<std::string>> text() override;
  // Who fetches a paste: by default whichever process the paste waits for
  // (the target) does, at once; or only the process `pid`; or nobody; or
  // another program takes the clipboard first; or the target asks only for
  // a form the content does not have (Refuser). A wait that sees no fetch by
  // the process it waits for is logged ("no fetch by 7 in 2000 ms") and
  // returns at once.
  enum class Fetcher { Target, Process, Nobody, Lost, Refuser };
  void set_fetcher(Fetcher fetcher, std::int64_t pid = 0);
  ClipboardMark mark() override;
  FetchOutcome wait_fetched_by(ClipboardMark since, std::int64_t pid, std::chrono::milliseconds limit) override;

 private:
  FakeLog& log_;
  mutable std::mutex mutex_;
  Content content_;
  Fetcher fetcher_ = Fetcher::Target;
  std::int64_t fetcher_pid_ = 0;
  std::uint64_t written_ = 0;
  std::optional<std::string> fail_;
};

class FakeFileManager : public FileManager {
 public:
  explicit FakeFileManager(FakeLog& log) : log_(log) {}
  Result<void> show_item(const std::string& path) override;

 private:
  FakeLog& log_;
};

// Names the strokes of a batch the way the log writes them: "ctrl+v", "enter".
std::string describe_batch(std::span<const KeyStroke> strokes);

}  // namespace pellorin::platform
