#pragma once
// The clipboard through GTK, on the main loop. A write answers once the
// program owns the CLIPBOARD selection; GTK then serves it for as long as the
// program runs or until another program takes it. Pictures are decoded on the
// calling thread, by the loader their leading bytes name, before the main loop
// sees them. Writes may be called on any thread; text() only off the main
// loop's thread, since its answer comes through the loop.

#include <chrono>
#include <memory>

#include "platform/clipboard.h"

namespace pellorin::platform::x11 {

class GtkSystemClipboard : public Clipboard {
 public:
  explicit GtkSystemClipboard(std::chrono::milliseconds limit = std::chrono::seconds(5)) : limit_(limit) {}

  Result<void> set_text(std::string_view text) override;
  Result<void> set_files(const std::vector<std::string>& paths) override;
  Result<void> set_image(std::string_view encoded) override;
  Result<std::optional<std::string>> text() override;
  ClipboardMark mark() override;
  FetchOutcome wait_fetched_by(ClipboardMark since, std::int64_t pid, std::chrono::milliseconds limit) override;
  std::vector<std::string> fetched_targets(ClipboardMark since, std::int64_t pid) override;

 private:
  std::chrono::milliseconds limit_;
};

// On quit, on the main thread: hands what the program put on the clipboard to
// the session's clipboard manager, where one runs (the X11 SAVE_TARGETS
// convention), so that it stays on the clipboard after the program ends.
void hand_clipboard_to_manager();

// The text/uri-list lines of the paths ("file:///a%20b\r\n"); relative paths
// are made absolute first.
Result<std::string> file_uri_list(const std::vector<std::string>& paths);

}  // namespace pellorin::platform::x11
