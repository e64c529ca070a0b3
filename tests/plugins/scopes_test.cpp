// What the shell and the opener agree to open.

#include <gtest/gtest.h>

#include "desktop/plugins/opener.h"
#include "desktop/plugins/shell.h"
#include "plugin_call.h"

using namespace pellorin;
using namespace pellorin::desktop::plugins;
using calls::make_call;

TEST(ShellOpen, TargetsTheRegexAdmits) {
  struct Case {
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"https://accounts.example.com/o/oauth2/auth?x=1", true},
      {"http://ab", true},
      {"http://a", false},          // a word character and at least one more
      {"https://_x", true},         // '_' is a word character
      {"https://-x.example", false},
      {"https://.example", false},
      {"https:///etc/passwd", false},
      {"mailto:someone@example.com", true},
      {"mailto:@example.com", false},
      {"tel:0123", true},
      {"tel:+49", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.com", false},  // the regex is case-sensitive
      {"ftp://example.com", false},
      {" https://example.com", false},
      {"https://a\nb", false},         // '.' does not match a line feed
      {"https://ab\n", true},          // but the rest may hold one
      {"https://a\xE2\x80\xA8x", false},
      {"https://\xC3\xA9t\xC3\xA9", false},  // \w is ASCII only
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(shell_open_allowed(c.target), c.allowed);
  }
}

TEST(ShellOpen, RefusalsNeverReachTheDesktop) {
  struct Case {
    bool enabled;
    const char* command;
    const char* args;
    const char* error_start;
  };
  const Case cases[] = {
      {true, "open", R"({"path":"file:///etc/passwd"})", "Not allowed to open file:///etc/passwd"},
      {true, "open", R"({"path":"https://example.com","with":"firefox"})", "Opening with a named program is not supported"},
      {true, "open", R"({})", "invalid args `path` for command `plugin:shell|open`"},
      {false, "open", R"({"path":"https://example.com"})", "The shell's open operation is switched off"},
      {true, "execute", R"({"program":"sh"})", "plugin:shell|execute is not supported"},
      {true, "spawn", R"({"program":"sh"})", "plugin:shell|spawn is not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto answer = calls::call_sync(
        [&](const desktop::PluginCall& call, dispatch::Reply r) { shell_command(c.enabled, call, r); },
        make_call("shell", c.command, c.args));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().rfind(c.error_start, 0), 0u) << answer.error();
  }
}

TEST(OpenerScopes, PatternsAsTheScopesUseThem) {
  struct Case {
    const char* pattern;
    const char* target;
    bool path;
    bool match;
  };
  const Case cases[] = {
      {"**", "/home/u/a b/c.png", true, true},
      {"**", "", true, true},
      {"/home/*", "/home/u", true, true},
      {"/home/*", "/home/u/file", true, false},
      {"/home/**", "/home/u/file", true, true},
      {"https://*", "https://example.com/a/b", false, true},
      {"https://*", "http://example.com", false, false},
      {"mailto:*", "mailto:a@b", false, true},
      {"tel:*", "telnet://x", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.target);
    EXPECT_EQ(c.path ? path_pattern_matches(c.pattern, c.target) : url_pattern_matches(c.pattern, c.target), c.match);
  }
}

TEST(OpenerScopes, GrantsAndTheGlobalScopeDecide) {
  const auto& table = context::PermissionTable::instance();
  // open_path carries scope 5 ("**"); open_url only the global url scope.
  EXPECT_TRUE(in_scope(table, make_call("opener", "open_path"), "path", "/tmp/x.png"));
  EXPECT_FALSE(in_scope(table, make_call("opener", "open_url"), "path", "/tmp/x.png"));
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case urls[] = {{"https://example.com", true}, {"http://example.com", true}, {"mailto:a@b", true},
                       {"tel:123", true},           {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
                       {"smb://host/share", false}};
  for (const auto& c : urls) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(in_scope(table, make_call("opener", "open_url"), "url", c.url), c.allowed);
  }
}

TEST(Opener, RelativePathsAreRefusedBeforeAnythingStarts) {
  auto r = launch_default_for_path("notes.txt");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The path must be absolute: notes.txt");
}
