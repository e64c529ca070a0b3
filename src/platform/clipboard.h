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

  // How many times other programs have fetched what the program serves. A
  // paste reads it before Ctrl+V and waits for it to move before it goes on,
  // since the target fetches asynchronously and a key pressed meanwhile
  // (Enter, or the next item's write) would overtake the paste.
  virtual std::uint64_t fetches() = 0;
  // Waits until fetches() passes `seen`, up to `limit`; true once the answer
  // has reached the display server, so that keys sent after it reach the
  // target after the answer. Not on the main loop's thread.
  virtual bool wait_fetched(std::uint64_t seen, std::chrono::milliseconds limit) = 0;
};

}  // namespace pellorin::platform
