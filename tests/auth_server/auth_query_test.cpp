#include "auth_server/auth_query.h"

#include <gtest/gtest.h>

#include "auth_server/auth_pages.h"

using namespace pellorin::auth_server;

namespace {

TEST(FormDecoding, ReadsPairsAsABrowsersFormDecoderDoes) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Row {
    std::string query;
    Pairs pairs;
  };
  const Row rows[] = {
      {"", {}},
      {"&&a=1&&", {{"a", "1"}}},
      {"a", {{"a", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"%74oken=%2B%25", {{"token", "+%"}}},
      {"bad=%zz%4", {{"bad", "%zz%4"}}},
      {"x=%E4%BD%A0", {{"x", "你"}}},
      {"x=%FF%E4%BD", {{"x", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {"x=%E4%BDA%ED%A0%80", {{"x", "\xEF\xBF\xBD" "A\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_form_urlencoded(row.query), row.pairs) << row.query;
}

TEST(AuthQueries, FieldsAreSelectedExactlyAndOnce) {
  auto all = parse_auth_callback_query("state=s&state=t&token=a&refresh=b&provider=google&code=1");
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->token, "a");
  EXPECT_EQ(all->refresh, "b");
  EXPECT_EQ(all->provider, "google");

  auto cased = parse_auth_callback_query("Token=a&refresh=");
  ASSERT_TRUE(cased.ok());
  EXPECT_FALSE(cased->token.has_value());
  EXPECT_EQ(cased->refresh, "");
  EXPECT_FALSE(cased->provider.has_value());

  auto twice = parse_auth_callback_query("token=a&token=a");
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), "duplicate field `token`");
  auto twice_error = parse_auth_error_query("provider=&provider=x");
  ASSERT_FALSE(twice_error.ok());
  EXPECT_EQ(twice_error.error(), "duplicate field `provider`");
}

TEST(AuthQueries, LogRenderingsNeverShowTokensAndStayOnOneLine) {
  auto q = parse_auth_callback_query("token=SECRET1&refresh=SECRET2&provider=goo%0Agle");
  ASSERT_TRUE(q.ok());
  std::string line = debug_auth_callback_query(*q);
  EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_NE(line.find("goo\\ngle"), std::string::npos) << line;
  EXPECT_EQ(debug_auth_callback_query({}), "AuthCallbackQuery { token: None, refresh: None, provider: None }");
  EXPECT_EQ(debug_auth_error_query({"m", std::nullopt}), "AuthErrorQuery { message: Some(\"m\"), provider: None }");
}

TEST(AuthPayloads, AreCompactJsonInMemberOrder) {
  EXPECT_EQ(auth_success_payload_to_json({"a\"", "b", "google"}),
            R"({"access_token":"a\"","refresh_token":"b","provider":"google"})");
  EXPECT_EQ(auth_error_payload_to_json({"认证失败", "unknown"}), R"({"message":"认证失败","provider":"unknown"})");
}

TEST(AuthPages, TheFailurePageShowsTheMessageAsTextOnly) {
  std::string page = auth_failure_page("<b>bad</b> & 'q' \"x\"\nline");
  EXPECT_NE(page.find("<p>&lt;b&gt;bad&lt;/b&gt; &amp; &#39;q&#39; &quot;x&quot;\nline</p>"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(auth_failure_page("").find("<p></p>"), std::string::npos);
  EXPECT_NE(auth_failure_page("认证失败").find("<p>认证失败</p>"), std::string::npos);
  EXPECT_NE(page.find("<title>Authorization Failed</title>"), std::string::npos);
  EXPECT_NE(page.find("#ef4444"), std::string::npos);
}

TEST(AuthPages, TheSuccessPageIsOneFixedDocument) {
  std::string page = auth_success_page();
  EXPECT_EQ(page, auth_success_page());
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"zh-CN\">", 0), 0u);
  for (const char* part : {"<meta charset=\"UTF-8\">", "<title>Authorization Successful</title>",
                           "<h1>✅ Authorization Successful</h1>", "content: '✓'", "#10b981",
                           "rgba(16, 185, 129, 0.3)", "@media (max-width: 480px)",
                           "onclick=\"openWebsite()\">Back to website</button>",
                           "window.location.href = \"https://app.quembrel.org\";"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
  // A web address cannot close the script element.
  EXPECT_EQ(auth_success_page("https://x/</script>").find("</script>\n</body>") ,
            auth_success_page("https://x/</script>").find("</script>"));
}

}  // namespace
