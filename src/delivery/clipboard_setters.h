#pragma once
// The four clipboard setters: a text, one file as a file list, a picture from
// base64 text, a picture from an image file. Each answers nothing or the one
// text of its first failure; a failed test or read leaves the clipboard alone.
// Callers hold the DeliveryLock around them. A path from the page is opened or
// looked at only by the check_ and load_ steps, which callers run before they
// take the lock, so a file that is slow to open holds up no other delivery.

#include <string>
#include <string_view>

#include "common/result.h"
#include "delivery/services.h"

namespace pellorin::delivery {

Result<void> set_clipboard_text(DeliveryServices& services, std::string_view text);
Result<void> set_clipboard_file(DeliveryServices& services, const std::string& path);
Result<void> set_clipboard_image_base64(DeliveryServices& services, std::string_view base64_text);
Result<void> set_clipboard_image_file(DeliveryServices& services, const std::string& path);

// The steps of the file setters: the path checked (no NUL byte, it exists) or
// the picture read, outside the lock; then the clipboard write under it.
Result<std::string> check_clipboard_file(const std::string& path);
// The same for a path the user names to copy_file_to_clipboard: absolute only,
// as the library's file commands take it.
Result<std::string> check_copied_file(const std::string& path);
Result<void> set_clipboard_checked_file(DeliveryServices& services, const std::string& path);
Result<std::string> load_image_file(const std::string& path);
Result<void> set_clipboard_image_bytes(DeliveryServices& services, const std::string& bytes);

// Reads a whole regular file without waiting on anything else (a pipe, a
// device), inside a time limit: failure is the system's text with
// " (os error N)". Files over `max_bytes` fail with too_large_text.
Result<std::string> read_whole_file(const std::string& path, uint64_t max_bytes, std::string_view too_large_text);
// "<message> (os error N)" for an errno value.
std::string os_error_text(int error_number);

}  // namespace pellorin::delivery
