#include "common/result.h"

#include <gtest/gtest.h>

namespace pellorin {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return fail(std::string("not a digit: ") + c);
  return c - '0';
}

Result<int> sum_digits(std::string_view s) {
  int total = 0;
  for (char c : s) {
    PELLORIN_TRY(int d, parse_digit(c));
    total += d;
  }
  return total;
}

TEST(Result, CarriesValueOrTextAndTryReturnsTheFirstFailure) {
  EXPECT_EQ(sum_digits("123").value(), 6);
  auto bad = sum_digits("1x2y");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "not a digit: x");

  // A string value is never taken for an error text.
  Result<std::string> text = std::string("fine");
  EXPECT_TRUE(text.ok());
  Result<void> done = ok();
  EXPECT_TRUE(done.ok());
}

}  // namespace
}  // namespace pellorin
