#include "updater/version.h"

#include <gtest/gtest.h>

namespace pellorin::updater {
namespace {

TEST(Version, OrdersBySemverPrecedence) {
  // Each row is older than the next.
  const char* ascending[] = {"0.8.0",       "0.8.1",        "0.9.0-alpha", "0.9.0-alpha.1", "0.9.0-alpha.beta",
                             "0.9.0-beta",  "0.9.0-beta.2", "0.9.0-beta.11", "0.9.0-rc.1",  "0.9.0",
                             "0.10.0",      "1.0.0",        "10.0.0"};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_version(ascending[i]);
    auto b = parse_version(ascending[i + 1]);
    ASSERT_TRUE(a.ok() && b.ok()) << ascending[i] << " " << ascending[i + 1];
    EXPECT_TRUE(*a < *b) << ascending[i] << " < " << ascending[i + 1];
  }
  EXPECT_TRUE(*parse_version("v1.2.3") == *parse_version("1.2.3+build.7"));
}

TEST(Version, RefusesWhatIsNoVersion) {
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3-01", "-1.2.3"}) {
    auto v = parse_version(bad);
    ASSERT_FALSE(v.ok()) << bad;
    EXPECT_EQ(v.error(), "invalid version \"" + std::string(bad) + "\"");
  }
}

}  // namespace
}  // namespace pellorin::updater
