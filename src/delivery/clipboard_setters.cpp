#include "delivery/clipboard_setters.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/local_file.h"
#include "delivery/base64.h"
#include "platform/image_format.h"

namespace pellorin::delivery {
namespace {

constexpr std::string_view kImageTooLarge = "Failed to read image file: image too large";

bool path_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_too_large(const std::string& facility_text) { return facility_text == platform::image_too_large_text; }

}  // namespace

std::string os_error_text(int error_number) { return system_text(error_number); }

Result<std::string> read_whole_file(const std::string& path, uint64_t max_bytes, std::string_view too_large_text) {
  return read_regular_file(path, FileCap{max_bytes, too_large_text});
}

Result<void> set_clipboard_text(DeliveryServices& services, std::string_view text) {
  auto r = services.clipboard->set_text(text);
  if (!r) return fail("Failed to set clipboard text: " + r.error());
  return ok();
}

Result<std::string> check_clipboard_file(const std::string& path) {
  if (auto named = check_path_text(path); !named) return fail("Failed to set clipboard file: " + named.error());
  if (!path_exists(path)) return fail("File does not exist: " + path);
  return path;
}

Result<std::string> check_copied_file(const std::string& path) {
  if (auto absolute = check_absolute_path_text(path); !absolute)
    return fail("Failed to set clipboard file: " + absolute.error());
  return check_clipboard_file(path);
}

Result<void> set_clipboard_checked_file(DeliveryServices& services, const std::string& path) {
  auto r = services.clipboard->set_files({path});
  if (!r) return fail("Failed to set clipboard file: " + r.error());
  return ok();
}

Result<void> set_clipboard_file(DeliveryServices& services, const std::string& path) {
  PELLORIN_TRY(std::string checked, check_clipboard_file(path));
  return set_clipboard_checked_file(services, checked);
}

Result<void> set_clipboard_image_base64(DeliveryServices& services, std::string_view base64_text) {
  // Four symbols for every three bytes: anything longer decodes past the limit.
  if (base64_text.size() / 4 * 3 > platform::kMaxImageBytes + 2) return fail(std::string(kImageTooLarge));
  auto bytes = base64_decode(base64_text);
  if (!bytes) return fail("Failed to set clipboard image: " + bytes.error());
  if (bytes->size() > platform::kMaxImageBytes) return fail(std::string(kImageTooLarge));
  auto r = services.clipboard->set_image(*bytes);
  if (!r) {
    if (is_too_large(r.error())) return fail(std::string(kImageTooLarge));
    return fail("Failed to set clipboard image: " + r.error());
  }
  return ok();
}

Result<std::string> load_image_file(const std::string& path) {
  if (auto named = check_path_text(path); !named) return fail("Failed to read image file: " + named.error());
  if (!path_exists(path)) return fail("Image file does not exist: " + path);
  auto bytes = read_whole_file(path, platform::kMaxImageBytes, platform::image_too_large_text);
  if (!bytes) return fail("Failed to read image file: " + bytes.error());
  return bytes;
}

Result<void> set_clipboard_image_bytes(DeliveryServices& services, const std::string& bytes) {
  auto r = services.clipboard->set_image(bytes);
  if (!r) {
    if (is_too_large(r.error())) return fail(std::string(kImageTooLarge));
    return fail("Failed to set clipboard image from file: " + r.error());
  }
  return ok();
}

Result<void> set_clipboard_image_file(DeliveryServices& services, const std::string& path) {
  PELLORIN_TRY(std::string bytes, load_image_file(path));
  return set_clipboard_image_bytes(services, bytes);
}

}  // namespace pellorin::delivery
