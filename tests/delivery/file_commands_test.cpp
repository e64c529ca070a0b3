#include <gtest/gtest.h>

#include "delivery_fixture.h"
#include "test_files.h"

namespace pellorin::delivery {
namespace {

using testing::FakeDesk;
using testing::TempDir;

TEST(ImageDataUrl, MediaTypeByExtensionAndBase64Body) {
  FakeDesk desk;
  TempDir dir;
  struct Row {
    std::string name, bytes, expected;
  } rows[] = {
      {"photo.PNG", "abc", R"("data:image/png;base64,YWJj")"},
      {"a.jpg", "a", R"("data:image/jpeg;base64,YQ==")"},
      {"a.jpeg", "", R"("data:image/jpeg;base64,")"},
      {"a.gif", "", R"("data:image/gif;base64,")"},
      {"a.bmp", "", R"("data:image/bmp;base64,")"},
      {"a.webp", "", R"("data:image/webp;base64,")"},
      {"a.svg", "", R"("data:image/svg+xml;base64,")"},
  };
  for (const auto& r : rows) {
    auto a = desk.call("get_image_base64", {{"file_path", dir.write(r.name, r.bytes)}});
    ASSERT_TRUE(a.ok()) << r.name << ": " << a.error();
    EXPECT_EQ(*a, r.expected) << r.name;
  }
}

TEST(ImageDataUrl, RefusalsComeInTheirOrder) {
  FakeDesk desk;
  TempDir dir;
  const std::string missing = (dir.path() / "gone.png").string();
  struct Row {
    std::string path, expected;
  } rows[] = {
      {missing, "File does not exist: " + missing},
      {dir.write("notes.txt", "x"), "File is not a supported image format"},
      {dir.write("png", "x"), "File is not a supported image format"},
      {dir.write(".png", "x"), "File is not a supported image format"},
  };
  for (const auto& r : rows) EXPECT_EQ(desk.call("get_image_base64", {{"file_path", r.path}}).error(), r.expected);
  std::filesystem::create_directory(dir.path() / "folder.png");
  EXPECT_EQ(desk.call("get_image_base64", {{"file_path", (dir.path() / "folder.png").string()}}).error(),
            "Failed to read image file: Is a directory (os error 21)");
}

TEST(ShowItemInFolder, HandsThePathToTheFileManager) {
  FakeDesk desk;
  EXPECT_EQ(*desk.call("show_item_in_folder", {{"file_path", "/no/such file.json"}}), "null");
  EXPECT_EQ(desk.log.lines(), std::vector<std::string>{"show item /no/such file.json"});
  EXPECT_FALSE(desk.call("show_item_in_folder", {{"file_path", 3}}).ok());
}

}  // namespace
}  // namespace pellorin::delivery
