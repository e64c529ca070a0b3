#include <gtest/gtest.h>

#include "context/permissions.h"

using namespace pellorin::context;

namespace {
const Caller kMain{"main", true};
}

TEST(Permissions, TableCounts) {
  const auto& t = PermissionTable::instance();
  // The capability's 143 keys and 163 grants, the four of the secret store,
  // the three of the sheet reader and the three of the backup reader.
  EXPECT_EQ(t.entries().size(), 143u + 4u + 3u + 3u);
  EXPECT_EQ(t.grant_count(), 163u + 4u + 3u + 3u);
  size_t doubles = 0;
  for (const auto& e : t.entries()) doubles += e.grants.size() == 2;
  EXPECT_EQ(doubles, 20u);
  for (size_t i = 1; i < t.entries().size(); ++i) EXPECT_LT(t.entries()[i - 1].key, t.entries()[i].key);
}

TEST(Permissions, AdmittedAndRefused) {
  const auto& t = PermissionTable::instance();
  struct Case {
    const char* command;
    int grants;  // 0: refused
  };
  const Case cases[] = {
      {"get_all_phrases", 0 - 1},  // application commands: no lookup, no grants
      {"plugin:os|version", 1},
      {"plugin:os|hostname", 0},
      {"plugin:global-shortcut|register", 1},
      {"plugin:global-shortcut|register_all", 0},
      {"plugin:global-shortcut|unregister_all", 0},
      {"plugin:window|start_dragging", 1},
      {"plugin:window|internal_toggle_maximize", 1},
      {"plugin:window|is_visible", 2},
      {"plugin:window|set_position", 0},
      {"plugin:window|set_size", 0},
      {"plugin:window|maximize", 0},
      {"plugin:process|restart", 0},
      {"plugin:clipboard-manager|read_text", 0},
      {"plugin:fs|open", 1},
      {"plugin:fs|write", 2},
      {"plugin:fs|read_sheet_rows", 1},
      {"plugin:fs|warm_sheet_reader", 1},
      {"plugin:fs|end_warm_sheet_reader", 1},
      {"plugin:fs|read_backup", 1},
      {"plugin:fs|read_backup_phrases", 1},
      {"plugin:fs|close_backup", 1},
      {"plugin:fs|seek", 0},
      {"plugin:http|fetch", 2},
      {"plugin:event|listen", 2},
      {"plugin:Window|hide", 0},
      {"plugin:window|hide ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto r = t.check(c.command, kMain);
    if (c.grants == 0) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), std::string("Command ") + c.command + " not allowed by ACL");
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(static_cast<int>(r->size()), c.grants < 0 ? 0 : c.grants);
    }
  }
}

TEST(Permissions, OtherWindowsAndForeignPagesAreRefused) {
  const auto& t = PermissionTable::instance();
  EXPECT_FALSE(t.check("plugin:window|hide", Caller{"other", true}).ok());
  EXPECT_FALSE(t.check("plugin:window|hide", Caller{"main", false}).ok());
  EXPECT_TRUE(t.check("plugin:window|hide", kMain).ok());
}

TEST(Permissions, Scopes) {
  const auto& t = PermissionTable::instance();
  auto fetch = t.check("plugin:http|fetch_send", kMain);
  ASSERT_TRUE(fetch.ok());
  EXPECT_FALSE((*fetch)[0]->scope.has_value());
  EXPECT_EQ((*fetch)[1]->scope, 4);
  const Scope* http = t.command_scope(4);
  ASSERT_NE(http, nullptr);
  ASSERT_EQ(http->allow.size(), 4u);
  EXPECT_EQ(http->allow[1].find("url")->as_string(), "http://localhost:3010/*");
  EXPECT_EQ(t.find("plugin:opener|open_path")->grants[0].scope, 5);
  EXPECT_EQ(t.command_scope(5)->allow[0].find("path")->as_string(), "**");
  EXPECT_EQ(t.command_scope(6), nullptr);
  ASSERT_NE(t.global_scope("fs"), nullptr);
  EXPECT_TRUE(t.global_scope("fs")->allow.empty());
  EXPECT_EQ(t.global_scope("opener")->allow.size(), 4u);
  EXPECT_EQ(t.global_scope("http"), nullptr);
}

TEST(Permissions, LabelPatterns) {
  EXPECT_TRUE(label_matches("main", "main"));
  EXPECT_FALSE(label_matches("main", "main2"));
  EXPECT_TRUE(label_matches("ma*", "main"));
  EXPECT_TRUE(label_matches("*", ""));
  EXPECT_FALSE(label_matches("m*x", "main"));
}
