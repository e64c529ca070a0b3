#include <gtest/gtest.h>

#include "delivery/base64.h"
#include "delivery_fixture.h"
#include "test_files.h"

namespace pellorin::delivery {
namespace {

using platform::FakeClipboard;
using testing::FakeDesk;
using testing::kOnePixelPng;
using testing::TempDir;

TEST(Base64, DecoderNamesTheFault) {
  struct Row {
    const char* text;
    const char* expected_error;  // nullptr: decodes
    const char* decoded;
  } rows[] = {
      {"", nullptr, ""},
      {"YWJj", nullptr, "abc"},
      {"YQ==", nullptr, "a"},
      {"YWI=", nullptr, "ab"},
      {"data:image/png;base64,YQ==", "Invalid symbol 58, offset 4.", nullptr},
      {"YW Jj", "Invalid symbol 32, offset 2.", nullptr},
      {"YWJjZ", "Invalid input length: 5", nullptr},
      {"YQ", "Invalid padding", nullptr},
      {"YQ=", "Invalid padding", nullptr},
      {"YWJj====", "Invalid padding", nullptr},
      {"YR==", "Invalid last symbol 82, offset 1.", nullptr},
      {"Y=Q=", "Invalid symbol 61, offset 1.", nullptr},
  };
  for (const auto& r : rows) {
    auto d = base64_decode(r.text);
    if (r.expected_error) {
      ASSERT_FALSE(d.ok()) << r.text;
      EXPECT_EQ(d.error(), r.expected_error) << r.text;
    } else {
      ASSERT_TRUE(d.ok()) << r.text << ": " << d.error();
      EXPECT_EQ(*d, r.decoded);
    }
  }
  EXPECT_EQ(base64_encode("abc"), "YWJj");
  EXPECT_EQ(base64_encode("a"), "YQ==");
  EXPECT_EQ(base64_encode(kOnePixelPng).size() % 4, 0u);
  EXPECT_EQ(*base64_decode(base64_encode(kOnePixelPng)), kOnePixelPng);
}

TEST(CopyCommands, TextGoesOnUnchanged) {
  FakeDesk desk;
  EXPECT_EQ(*desk.call("copy_to_clipboard", {{"text", ""}}), "null");
  EXPECT_EQ(std::get<FakeClipboard::Text>(desk.clipboard->content()).text, "");
  EXPECT_EQ(*desk.call("copy_to_clipboard", {{"text", "a\nfile:///x\n"}}), "null");
  EXPECT_EQ(std::get<FakeClipboard::Text>(desk.clipboard->content()).text, "a\nfile:///x\n");
  desk.clipboard->fail_writes("the clipboard is held");
  EXPECT_EQ(desk.call("copy_to_clipboard", {{"text", "x"}}).error(),
            "Failed to set clipboard text: the clipboard is held");
}

TEST(CopyCommands, FilesAndDirectoriesGoAsFileLists) {
  FakeDesk desk;
  TempDir dir;
  const std::string file = dir.write("a.txt", "x");
  EXPECT_EQ(*desk.call("copy_file_to_clipboard", {{"file_path", dir.path().string()}}), "null");
  EXPECT_EQ(std::get<FakeClipboard::Files>(desk.clipboard->content()).paths,
            std::vector<std::string>{dir.path().string()});
  const std::string missing = (dir.path() / "missing.txt").string();
  EXPECT_EQ(desk.call("copy_file_to_clipboard", {{"file_path", missing}}).error(), "File does not exist: " + missing);
  EXPECT_EQ(std::get<FakeClipboard::Files>(desk.clipboard->content()).paths,
            std::vector<std::string>{dir.path().string()});
}

// A relative path would name a file of the program's working folder, which the
// user never sees: it is refused even where that folder holds such a file,
// and the clipboard keeps what it held.
TEST(CopyCommands, ARelativeFilePathIsRefused) {
  FakeDesk desk;
  TempDir dir;
  dir.write("here.txt", "x");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  ASSERT_EQ(*desk.call("copy_to_clipboard", {{"text", "before"}}), "null");
  const std::string dir_name = dir.path().filename().string();
  const std::string paths[] = {"here.txt", "./here.txt", "../" + dir_name + "/here.txt", "~/here.txt", "",
                               " /here.txt"};
  for (const std::string& path : paths) {
    EXPECT_EQ(desk.call("copy_file_to_clipboard", {{"file_path", path}}).error(),
              "Failed to set clipboard file: The file path must be absolute (begin with /), since a relative one "
              "would depend on the program's working folder: " + path)
        << path;
  }
  std::filesystem::current_path(cwd);
  EXPECT_EQ(std::get<FakeClipboard::Text>(desk.clipboard->content()).text, "before");
}

TEST(CopyCommands, ImageFilesAreToldByTheirBytes) {
  FakeDesk desk;
  TempDir dir;
  const std::string png_named_jpg = dir.write("photo.jpg", kOnePixelPng);
  const std::string svg = dir.write("drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  struct Row {
    std::string path;
    std::string expected;  // "null" or the error text
  } rows[] = {
      {png_named_jpg, "null"},
      {svg, "Failed to set clipboard image from file: The image format could not be determined"},
      {dir.path().string(), "Failed to read image file: Is a directory (os error 21)"},
      {dir.write("empty.png", ""), "Failed to set clipboard image from file: The image format could not be determined"},
      {(dir.path() / "none.png").string(), "Image file does not exist: " + (dir.path() / "none.png").string()},
  };
  for (const auto& r : rows) {
    auto a = desk.call("copy_image_file_to_clipboard", {{"file_path", r.path}});
    EXPECT_EQ(a.ok() ? *a : a.error(), r.expected) << r.path;
  }
}

TEST(CopyCommands, OversizedImagesAreRefusedUnread) {
  FakeDesk desk;
  TempDir dir;
  const auto big = dir.path() / "big.png";
  { std::ofstream(big) << "x"; }
  std::filesystem::resize_file(big, 51ull * 1024 * 1024);  // sparse: costs no disk
  EXPECT_EQ(desk.call("copy_image_file_to_clipboard", {{"file_path", big.string()}}).error(),
            "Failed to read image file: image too large");
  EXPECT_EQ(desk.call("copy_image_base64_to_clipboard", {{"base64_image", std::string(70'000'004, 'A')}}).error(),
            "Failed to read image file: image too large");
  EXPECT_EQ(desk.log.lines(), std::vector<std::string>{});
}

TEST(CopyCommands, Base64Images) {
  FakeDesk desk;
  EXPECT_EQ(*desk.call("copy_image_base64_to_clipboard", {{"base64_image", base64_encode(kOnePixelPng)}}), "null");
  EXPECT_EQ(std::get<FakeClipboard::Image>(desk.clipboard->content()).encoded, kOnePixelPng);
  EXPECT_EQ(desk.call("copy_image_base64_to_clipboard",
                      {{"base64_image", "data:image/png;base64," + base64_encode(kOnePixelPng)}})
                .error(),
            "Failed to set clipboard image: Invalid symbol 58, offset 4.");
  EXPECT_EQ(desk.call("copy_image_base64_to_clipboard", {{"base64_image", ""}}).error(),
            "Failed to set clipboard image: The image format could not be determined");
}

}  // namespace
}  // namespace pellorin::delivery
