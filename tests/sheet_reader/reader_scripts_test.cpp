// The reader's scripts as it inflates them: the very files they were built
// from, SheetJS's library part found in the inflated text, and broken streams
// refused rather than run in part.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sheet_reader/embedded_scripts.h"

using namespace pellorin::sheet_reader;

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stream the build stored for first_sheet.js, for cutting and padding.
std::string stored_first_sheet() {
  return read_file(PELLORIN_BINARY_DIR "/src/sheet_reader/packed/first_sheet.br");
}

}  // namespace

TEST(ReaderScriptsTest, InflateToTheFilesTheyWereBuiltFrom) {
  auto scripts = inflate_reader_scripts();
  ASSERT_TRUE(scripts.has_value());
  const std::string sheetjs = read_file(PELLORIN_SHEETJS_SOURCE);
  ASSERT_GT(sheetjs.size(), 100000u);
  EXPECT_TRUE(scripts->sheetjs == sheetjs);
  EXPECT_EQ(scripts->first_sheet, read_file(PELLORIN_FIRST_SHEET_SOURCE));

  // Without the codepage tables: a shorter tail of the same text that begins
  // with the library.
  std::string library = scripts->sheetjs_without_codepages();
  EXPECT_LT(library.size(), sheetjs.size());
  EXPECT_EQ(library.rfind(kSheetjsLibraryStart, 0), 0u);
  EXPECT_EQ(sheetjs.substr(sheetjs.size() - library.size()), library);
  // The tables alone are the rest, run after the library when a file needs them.
  EXPECT_EQ(scripts->codepages() + library, sheetjs);
  EXPECT_NE(scripts->codepages().find("var cptable"), std::string::npos);
}

TEST(ReaderScriptsTest, WithoutTheMarkerTheWholeScriptIsRun) {
  ReaderScripts scripts{"var cptable={};/* no library here */", ""};
  EXPECT_STREQ(scripts.sheetjs_without_codepages(), scripts.sheetjs.c_str());
  EXPECT_EQ(scripts.codepages(), "");
}

TEST(ReaderScriptsTest, BrokenStreamsAreRefused) {
  const std::string stored = stored_first_sheet();
  ASSERT_GT(stored.size(), 16u);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"nothing", ""},
      {"cut short", stored.substr(0, stored.size() / 2)},
      {"last byte missing", stored.substr(0, stored.size() - 1)},
      {"bytes after its end", stored + "x"},
      {"not a stream", std::string(64, '\xff')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(inflate_script(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()).has_value());
  }
  auto whole = inflate_script(reinterpret_cast<const unsigned char*>(stored.data()), stored.size());
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(*whole, read_file(PELLORIN_FIRST_SHEET_SOURCE));
}
