// The small plugins: app, os and the dialog's filters and options.

#include <gtest/gtest.h>

#include "desktop/plugins/app.h"
#include "desktop/plugins/dialog.h"
#include "desktop/plugins/os.h"
#include "plugin_call.h"

using namespace pellorin;
using namespace pellorin::desktop::plugins;

TEST(AppModule, AnswersFromTheConfiguration) {
  auto config = context::build_app_configuration();
  struct Case {
    const char* command;
    const char* answer;
  };
  const Case cases[] = {{"version", "\"0.8.0\""}, {"name", "\"Pellorin\""},
                        {"identifier", "\"org.quembrel.pellorin\""}, {"framework_version", "\"0.8.0\""},
                        {"bundle_type", "null"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto a = app_answer(config, c.command);
    ASSERT_TRUE(a && a->ok());
    EXPECT_EQ(**a, c.answer);
  }
  EXPECT_FALSE(app_answer(config, "set_app_theme").has_value());
}

TEST(OsPlugin, LocalesAndVersions) {
  struct Case {
    const char* posix;
    const char* bcp47;  // nullptr: none
  };
  const Case locales[] = {{"de_DE.UTF-8", "de-DE"}, {"zh_TW.UTF-8", "zh-TW"}, {"sr_RS@latin", "sr-RS"},
                          {"en_US", "en-US"},       {"ja", "ja"},          {"C", nullptr},
                          {"POSIX", nullptr},       {"C.UTF-8", nullptr},  {"", nullptr}};
  for (const auto& c : locales) {
    SCOPED_TRACE(c.posix);
    auto got = bcp47_locale(c.posix);
    if (c.bcp47 == nullptr) EXPECT_FALSE(got.has_value());
    else EXPECT_EQ(got.value_or("<none>"), c.bcp47);
  }
  EXPECT_EQ(os_release_version("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n").value_or(""), "12");
  EXPECT_EQ(os_release_version("VERSION_ID=22.04\n").value_or(""), "22.04");
  EXPECT_FALSE(os_release_version("ID=arch\n").has_value());

  OsFacts facts{"x86_64", "12", std::nullopt};
  struct Answer {
    const char* command;
    const char* json;
  };
  const Answer answers[] = {{"arch", "\"x86_64\""}, {"exe_extension", "\"\""}, {"family", "\"unix\""},
                            {"os_type", "\"linux\""}, {"platform", "\"linux\""}, {"version", "\"12\""},
                            {"locale", "null"}};
  for (const auto& a : answers) {
    SCOPED_TRACE(a.command);
    auto got = os_answer(facts, a.command);
    ASSERT_TRUE(got && got->ok());
    EXPECT_EQ(**got, a.json);
  }
  EXPECT_FALSE(os_answer(facts, "hostname").has_value());
}

TEST(DialogFilters, CaseInsensitivePatternsAndTheSavedExtension) {
  EXPECT_EQ(extension_pattern("xlsx"), "*.[xX][lL][sS][xX]");
  EXPECT_EQ(extension_pattern("7z"), "*.7[zZ]");
  EXPECT_EQ(extension_pattern("*"), "*");
  FileFilter excel{"Excel Files", {"xlsx"}};
  FileFilter any{"All", {"*"}};
  FileFilter none{"None", {}};
  struct Case {
    const char* typed;
    const FileFilter* filter;
    const char* saved;
  };
  const Case cases[] = {
      {"/home/u/Pellorin-backup_20250301_090502", &excel, "/home/u/Pellorin-backup_20250301_090502.xlsx"},
      {"/home/u/backup.json", &excel, "/home/u/backup.json"},  // an extension typed stays
      {"/home/u/backup.JSON", &excel, "/home/u/backup.JSON"},
      {"/home/u.d/backup", &excel, "/home/u.d/backup.xlsx"},   // a dot in a folder is no extension
      {"/home/u/backup", &any, "/home/u/backup"},
      {"/home/u/backup", &none, "/home/u/backup"},
      {"/home/u/backup", nullptr, "/home/u/backup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(with_filter_extension(c.typed, c.filter), c.saved);
  }
}

TEST(DialogOptions, TheShapesTheFrontEndSends) {
  auto call = calls::make_call(
      "dialog", "open",
      R"({"options":{"multiple":false,"filters":[{"name":"Images","extensions":["png","jpg","jpeg","bmp"]}]}})");
  auto o = read_file_dialog_options(call.args);
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_FALSE(o->multiple);
  ASSERT_EQ(o->filters.size(), 1u);
  EXPECT_EQ(o->filters[0].name, "Images");
  EXPECT_EQ(o->filters[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "bmp"}));

  auto save = read_file_dialog_options(calls::make_call(
      "dialog", "save",
      R"({"options":{"defaultPath":"Pellorin-backup_20250301_090502","filters":[{"name":"Excel Files","extensions":["xlsx"]},{"name":"JSON Files","extensions":["json"]}]}})")
                                           .args);
  ASSERT_TRUE(save.ok());
  EXPECT_EQ(save->default_path.value_or(""), "Pellorin-backup_20250301_090502");
  EXPECT_EQ(save->filters.size(), 2u);

  EXPECT_TRUE(read_file_dialog_options(calls::make_call("dialog", "open", "{}").args).ok());
  const char* bad[] = {R"({"options":5})", R"({"options":{"filters":{}}})",
                       R"({"options":{"filters":[{"name":"x"}]}})",
                       R"({"options":{"filters":[{"name":"x","extensions":[""]}]}})",
                       R"({"options":{"title":7}})"};
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    auto r = read_file_dialog_options(calls::make_call("dialog", "open", b).args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("invalid args `options` for command `plugin:dialog|open`: ", 0), 0u) << r.error();
  }
}
