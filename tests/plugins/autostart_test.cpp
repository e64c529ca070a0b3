// The autostart entry: quoted so that the desktop starts exactly the program's
// path with the launch arguments, valid by desktop-file-validate, and switched on
// and off in a private configuration folder.

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop/plugins/autostart.h"

using namespace pellorin;
using namespace pellorin::desktop::plugins;
namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/pellorin-autostart-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program without a shell: its exit status and output.
int run(const std::vector<std::string>& argv, std::string* output) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  int status = -1;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, &error)) {
    if (output) *output = error->message;
    g_error_free(error);
    return -1;
  }
  if (output) *output = std::string(out ? out : "") + (err ? err : "");
  g_free(out);
  g_free(err);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Autostart, ExecArgumentsQuotedByTheDesktopEntryRules) {
  struct Case {
    const char* arg;
    const char* quoted;
  };
  const Case cases[] = {
      {"/usr/bin/pellorin", "/usr/bin/pellorin"},
      {"--flag1", "--flag1"},
      {"/opt/My Apps/pellorin", "\"/opt/My Apps/pellorin\""},
      {"/opt/a\"b", "\"/opt/a\\\"b\""},
      {"/opt/$HOME/x", "\"/opt/\\$HOME/x\""},
      {"/opt/a`b", "\"/opt/a\\`b\""},
      {"/opt/a\\b", "\"/opt/a\\\\b\""},
      {"/opt/100%/x", "/opt/100%%/x"},
      {"/opt/it's", "\"/opt/it's\""},
      {"/opt/a;b&c|d", "\"/opt/a;b&c|d\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(exec_argument(c.arg), c.quoted);
  }
}

TEST(Autostart, TheEntryStartsExactlyTheProgramWithItsArguments) {
  // Awkward folder names: each must arrive as one unchanged argument.
  const char* folders[] = {"plain", "with space", "quote\"d", "dollar$HOME", "back\\slash", "100%", "it's (x) & y"};
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    TempDir tmp;
    fs::path dir = tmp.path / folder;
    fs::create_directories(dir);
    fs::path exe = dir / "pellorin";
    fs::path out = tmp.path / "argv.txt";
    {
      std::ofstream script(exe);
      script << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out.string() << "'\n";
    }
    fs::permissions(exe, fs::perms::owner_all);

    Autostart autostart(tmp.path.string(), "org.quembrel.pellorin", "Pellorin", exe.string(), kLaunchArguments);
    ASSERT_TRUE(autostart.enable().ok());
    std::string validation;
    EXPECT_EQ(run({"desktop-file-validate", autostart.entry_path()}, &validation), 0) << validation;
    EXPECT_EQ(validation, "");

    // GLib looks for the program before it expands "%%", so it cannot load an
    // entry whose program path holds a '%'; desktop-file-validate has checked it.
    if (std::string(folder).find('%') != std::string::npos) continue;
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(autostart.entry_path().c_str());
    ASSERT_NE(info, nullptr);
    GError* error = nullptr;
    ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) << error->message;
    g_object_unref(info);
    // The script writes its arguments and ends; wait for them (at most 10 s).
    for (int i = 0; i < 200 && read(out).find("--flag2\n") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read(out), exe.string() + "\n--flag1\n--flag2\n");
  }
}

TEST(Autostart, EnableDisableAndTheirState) {
  TempDir tmp;
  fs::path config = tmp.path / "config";  // does not exist yet
  Autostart a(config.string(), "org.quembrel.pellorin", "Pellorin", "/usr/bin/pellorin", kLaunchArguments);
  EXPECT_EQ(a.entry_path(), (config / "autostart" / "org.quembrel.pellorin.desktop").string());
  auto before = a.is_enabled();
  ASSERT_TRUE(before.ok());
  EXPECT_FALSE(*before);
  EXPECT_TRUE(a.disable().ok());  // nothing to remove is no failure
  ASSERT_TRUE(a.enable().ok());
  ASSERT_TRUE(a.enable().ok());   // twice: one entry, rewritten
  EXPECT_TRUE(*a.is_enabled());
  EXPECT_NE(read(a.entry_path()).find("\nExec=/usr/bin/pellorin --flag1 --flag2\n"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(config / "autostart"), fs::directory_iterator()), 1);
  ASSERT_TRUE(a.disable().ok());
  EXPECT_FALSE(*a.is_enabled());
}

TEST(Autostart, RefusesWhatCannotStandInAnEntry) {
  auto entry = autostart_entry("Pellorin", "/opt/\xff\xfe/pellorin", kLaunchArguments);
  ASSERT_FALSE(entry.ok());
  EXPECT_EQ(entry.error(), "the program's path is not UTF-8 text and cannot stand in an autostart entry");

  TempDir tmp;
  fs::path blocked = tmp.path / "file";
  std::ofstream(blocked) << "x";  // a file where the configuration folder should be
  Autostart a(blocked.string(), "org.quembrel.pellorin", "Pellorin", "/usr/bin/pellorin", kLaunchArguments);
  auto r = a.enable();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Failed to create " + blocked.string() + "/autostart", 0), 0u) << r.error();
}
