#pragma once
// Pictures told by their leading bytes, never by a file name. Only these seven
// kinds are decoded; anything else (SVG, text, an empty file) is refused before
// a decoder sees it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pellorin::platform {

enum class ImageFormat { Png, Jpeg, Gif, WebP, Tiff, Bmp, Ico };

std::optional<ImageFormat> sniff_image_format(std::string_view bytes);
// The gdk-pixbuf loader name of the format ("png", "jpeg", ...).
std::string_view image_loader_name(ImageFormat format);

inline constexpr std::string_view image_format_unknown_text = "The image format could not be determined";
inline constexpr std::string_view image_too_large_text = "image too large";
// Limits on a picture put on the clipboard.
inline constexpr uint64_t kMaxImageBytes = 50ull * 1024 * 1024;
inline constexpr uint64_t kMaxImagePixels = 100'000'000ull;

}  // namespace pellorin::platform
