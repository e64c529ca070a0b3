#include "platform/image_format.h"

#include <gtest/gtest.h>

namespace pellorin::platform {
namespace {

using namespace std::string_view_literals;

TEST(ImageFormat, ToldByLeadingBytesOnly) {
  struct Row {
    std::string_view bytes;
    std::optional<ImageFormat> expected;
  } rows[] = {
      {"\x89PNG\r\n\x1a\n...."sv, ImageFormat::Png},
      {"\xff\xd8\xff\xe0"sv, ImageFormat::Jpeg},
      {"GIF87a"sv, ImageFormat::Gif},
      {"GIF89a"sv, ImageFormat::Gif},
      {"RIFF\x10\0\0\0WEBPVP8 "sv, ImageFormat::WebP},
      {"RIFF\x10\0\0\0WAVEfmt "sv, std::nullopt},
      {"II*\0"sv, ImageFormat::Tiff},
      {"MM\0*"sv, ImageFormat::Tiff},
      {"BM\x36\0"sv, ImageFormat::Bmp},
      {"\0\0\1\0\1\0"sv, ImageFormat::Ico},
      {"\0\0\2\0"sv, std::nullopt},  // a cursor file is no icon
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>"sv, std::nullopt},
      {"<?xml version=\"1.0\"?><svg/>"sv, std::nullopt},
      {"GIF8"sv, std::nullopt},
      {""sv, std::nullopt},
      {"plain text"sv, std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(sniff_image_format(r.bytes), r.expected) << r.bytes;
}

}  // namespace
}  // namespace pellorin::platform
