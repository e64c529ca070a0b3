#pragma once
// The system clipboard: every write replaces the whole content, and the program
// keeps serving what it put there until something else takes the clipboard.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace pellorin::platform {

// Where the clipboard stood: which of the program's writes it holds, how
// many fetches the program had answered, and how many asks for a form it
// does not hold it had turned down.
struct ClipboardMark {
  std::uint64_t content = 0;
  std::uint64_t fetches = 0;
  std::uint64_t refusals = 0;
};

// Refused: the target fetched nothing, and it asked for the paste in a form
// the content does not have (a text of a picture): it looked at the paste
// and took none of it. NotFetched: it fetched nothing and asked for nothing
// the clipboard turned down (it may not have seen the paste yet).
enum class FetchOutcome { Fetched, NotFetched, Refused, Lost };

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual Result<void> set_text(std::string_view text) = 0;
  // A file list, offered as files only (no plain-text form, so a text field
  // does not paste the paths).
  virtual Result<void> set_files(const std::vector<std::string>& paths) = 0;
  // A picture from encoded bytes (PNG, JPEG, GIF, WebP, TIFF, BMP, ICO), told
  // by its leading bytes. Fails with image_format_unknown_text for anything
  // else and image_too_large_text beyond the pixel limit.
  virtual Result<void> set_image(std::string_view encoded) = 0;
  // The clipboard's text now, none when it offers no text.
  virtual Result<std::optional<std::string>> text() = 0;

  // A paste is taken only once the target's own process has fetched what the
  // program serves: a clipboard manager fetches every new content too, and a
  // key pressed before the target's fetch (Enter, or the next item's write)
  // would overtake the paste. A mark is read before Ctrl+V; the wait then
  // counts only fetches answered after it, of the content the program held at
  // the mark.
  virtual ClipboardMark mark() = 0;
  // Waits up to `limit` for a fetch by the process `pid` after `since`; at
  // the limit, Refused where that process asked meanwhile for a form the
  // content does not have, else NotFetched.
  // Fetched once its answer has reached the display server, so that keys sent
  // after it reach the target after the answer; Lost as soon as that content
  // is no longer the program's (another program took the clipboard, or the
  // program wrote something else). Not on the main loop's thread.
  virtual FetchOutcome wait_fetched_by(ClipboardMark since, std::int64_t pid, std::chrono::milliseconds limit) = 0;
  // The targets (UTF8_STRING, image/png, ...) that process `pid` fetched of
  // the content held at `since`, after it, in the order asked; for the
  // diagnostic lines. Empty where the clipboard does not tell.
  virtual std::vector<std::string> fetched_targets(ClipboardMark since, std::int64_t pid) {
    (void)since;
    (void)pid;
    return {};
  }
};

}  // namespace pellorin::platform
