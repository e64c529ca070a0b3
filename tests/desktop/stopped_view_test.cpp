#include <gtest/gtest.h>

#include <chrono>

#include "desktop/reload_budget.h"
#include "desktop/stopped_view_texts.h"

namespace pellorin::desktop {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The page is loaded again five times within a minute of the first end; the
// sixth end in that minute gives the view up. A minute after the first end
// the count starts again.
TEST(ReloadBudget, FiveReloadsAMinuteThenTheViewIsGivenUp) {
  struct Row {
    std::chrono::milliseconds at;  // since the first end
    bool reload;
  } rows[] = {
      {0ms, true},     {100ms, true},  {200ms, true},   {300ms, true},   {59s, true},
      {59'500ms, false},
      // A minute after the window began a new one begins.
      {60'001ms, true}, {61s, true},   {62s, true},     {63s, true},     {64s, true},
      {65s, false},
  };
  ReloadBudget budget;
  const Clock::time_point start = Clock::time_point{} + 1000h;
  for (const auto& r : rows) EXPECT_EQ(budget.take(start + r.at), r.reload) << r.at.count();

  // Ends spread out never use the budget up.
  ReloadBudget spread;
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(spread.take(start + i * 61s)) << i;
}

TEST(StoppedView, TextsInTheLanguageOfTheLocale) {
  struct Row {
    const char* locale;
    const char* restart;
  } rows[] = {
      {"en_US.UTF-8", "Restart Pellorin"}, {"C", "Restart Pellorin"},      {"de_DE", "Restart Pellorin"},
      {"zh_CN.UTF-8", "重新启动 Pellorin"}, {"zh_SG", "重新启动 Pellorin"},    {"zh", "重新启动 Pellorin"},
      {"zh_TW.UTF-8", "重新啟動 Pellorin"}, {"zh_HK", "重新啟動 Pellorin"},    {"ja_JP.UTF-8", "Pellorin を再起動"},
      {"ko_KR.UTF-8", "Pellorin 다시 시작"},
  };
  for (const auto& r : rows) {
    const StoppedViewTexts t = stopped_view_texts(r.locale);
    EXPECT_EQ(t.restart, r.restart) << r.locale;
    EXPECT_FALSE(t.title.empty() || t.body.empty() || t.quit.empty()) << r.locale;
  }
}

}  // namespace
}  // namespace pellorin::desktop
