#include "delivery/clipboard_setters.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

Result<std::string> read_whole_file(const std::string& path, uint64_t max_bytes, std::string_view too_large_text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  std::string data;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<uint64_t>(st.st_size) > max_bytes) {
      ::close(fd);
      return fail(std::string(too_large_text));
    }
    data.reserve(static_cast<size_t>(st.st_size));
  }
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return fail(os_error_text(e));
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
    if (data.size() > max_bytes) {  // a file that grew, or no regular file
      ::close(fd);
      return fail(std::string(too_large_text));
    }
  }
  ::close(fd);
  return data;
}

Result<void> set_clipboard_text(DeliveryServices& services, std::string_view text) {
  auto r = services.clipboard->set_text(text);
  if (!r) return fail("Failed to set clipboard text: " + r.error());
  return ok();
}

Result<void> set_clipboard_file(DeliveryServices& services, const std::string& path) {
  if (!path_exists(path)) return fail("File does not exist: " + path);
  auto r = services.clipboard->set_files({path});
  if (!r) return fail("Failed to set clipboard file: " + r.error());
  return ok();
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

Result<void> set_clipboard_image_file(DeliveryServices& services, const std::string& path) {
  if (!path_exists(path)) return fail("Image file does not exist: " + path);
  auto bytes = read_whole_file(path, platform::kMaxImageBytes, platform::image_too_large_text);
  if (!bytes) return fail("Failed to read image file: " + bytes.error());
  auto r = services.clipboard->set_image(*bytes);
  if (!r) {
    if (is_too_large(r.error())) return fail(std::string(kImageTooLarge));
    return fail("Failed to set clipboard image from file: " + r.error());
  }
  return ok();
}

}  // namespace pellorin::delivery
