#include "common/nul_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace pellorin {
namespace {

using namespace std::string_literals;

TEST(NulFields, SplitAsProcKeepsThem) {
  struct Case {
    std::string text;
    std::vector<std::string_view> fields;
  };
  const Case cases[] = {
      {""s, {}},
      {"\0"s, {""}},                                      // one empty argument
      {"/usr/bin/sleep\0" "30\0"s, {"/usr/bin/sleep", "30"}},
      {"a\0\0b\0"s, {"a", "", "b"}},                       // an empty field between two kept
      {"HOME=/root\0WINEPREFIX=/srv"s, {"HOME=/root", "WINEPREFIX=/srv"}},  // the last NUL cut off
      {"C:\\im.exe\0"s, {"C:\\im.exe"}},
  };
  for (const auto& c : cases) EXPECT_EQ(nul_fields(c.text), c.fields) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace pellorin
