#include "platform/image_format.h"

namespace pellorin::platform {
namespace {

bool starts_with(std::string_view bytes, std::string_view sig) { return bytes.substr(0, sig.size()) == sig; }

}  // namespace

std::optional<ImageFormat> sniff_image_format(std::string_view b) {
  using namespace std::string_view_literals;
  if (starts_with(b, "\x89PNG\r\n\x1a\n"sv)) return ImageFormat::Png;
  if (starts_with(b, "\xff\xd8\xff"sv)) return ImageFormat::Jpeg;
  if (starts_with(b, "GIF87a"sv) || starts_with(b, "GIF89a"sv)) return ImageFormat::Gif;
  if (b.size() >= 12 && starts_with(b, "RIFF"sv) && b.substr(8, 4) == "WEBP"sv) return ImageFormat::WebP;
  if (starts_with(b, "II*\0"sv) || starts_with(b, "MM\0*"sv)) return ImageFormat::Tiff;
  if (starts_with(b, "BM"sv)) return ImageFormat::Bmp;
  if (starts_with(b, "\0\0\1\0"sv)) return ImageFormat::Ico;
  return std::nullopt;
}

std::string_view image_loader_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "png";
    case ImageFormat::Jpeg: return "jpeg";
    case ImageFormat::Gif: return "gif";
    case ImageFormat::WebP: return "webp";
    case ImageFormat::Tiff: return "tiff";
    case ImageFormat::Bmp: return "bmp";
    case ImageFormat::Ico: return "ico";
  }
  return "";
}

}  // namespace pellorin::platform
