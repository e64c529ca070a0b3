// The process behind a window, and the clipboard's rule for a chat under
// Wine, on a real X server: run under scripts/with-display.sh (Xvfb). GTK runs
// on the main thread, the tests on another, as in the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "../delivery/eventually.h"
#include "gtk_test_main.h"
#include "platform/x11/gtk_clipboard.h"
#include "renamed_program.h"

// Xlib last: its macros (Bool, None, Status) would clash with the names above.
#include <X11/Xlib.h>

#include "platform/x11/client_process.h"

namespace pellorin::platform::x11 {
namespace {

using delivery::testing::eventually;

constexpr const char* kFetchClipboard = "--fetch-clipboard";
constexpr const char* kHoldWindow = "--hold-window";

// What this program does when a test starts a copy of it with one of the
// words above: opens a connection of its own, then fetches the clipboard
// once, or makes a window and writes its id into the file named after the
// word; then stays until it is ended.
[[noreturn]] void helper_main(const char* word, const char* id_file) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) _exit(2);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  if (std::strcmp(word, kFetchClipboard) == 0)
    XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, "UTF8_STRING", False),
                      XInternAtom(d, "PELLORIN_TEST_PASTE", False), w, CurrentTime);
  XSync(d, False);
  if (id_file != nullptr) {
    const std::string partial = std::string(id_file) + ".part";
    std::ofstream(partial) << w;
    std::filesystem::rename(partial, id_file);
  }
  for (;;) pause();
}

std::vector<std::string> display_environment(std::vector<std::string> more) {
  for (const char* name : {"DISPLAY", "XAUTHORITY"})
    if (const char* v = std::getenv(name)) more.push_back(std::string(name) + "=" + v);
  return more;
}

std::filesystem::path scratch(const char* what) {
  return std::filesystem::temp_directory_path() / ("pellorin-" + std::string(what) + "-" + std::to_string(::getpid()));
}

TEST(ClientProcess, IsTheProcessOfTheConnectionThatMadeTheWindow) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window own = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSync(d, False);

  // Another process's window: a copy of this program holding one.
  const auto dir = scratch("client");
  const auto id_file = (dir / "window").string();
  test_support::RenamedProgram other("/proc/self/exe", dir, "holder", {kHoldWindow, id_file},
                                     display_environment({}));
  ASSERT_GT(other.pid(), 0);
  eventually([&] { return std::filesystem::exists(id_file); });
  Window others = 0;
  std::ifstream(id_file) >> others;
  ASSERT_NE(others, 0u) << "the other process made no window";

  struct Case {
    const char* what;
    Window window;
    std::optional<std::int64_t> pid;
  };
  const Case cases[] = {
      {"own window", own, ::getpid()},
      {"another process's window", others, other.pid()},
      {"no window", 0, std::nullopt},  // to the server, 0 would ask after every client
  };
  for (const auto& c : cases) EXPECT_EQ(client_process(d, c.window), c.pid) << c.what;

  other.stop();
  XCloseDisplay(d);
  std::filesystem::remove_all(dir);
}

// A Windows program under Wine has its pastes fetched by another process of
// its prefix (Wine's desktop process): that fetch is the target's, another
// prefix's or a fetch beside a target outside Wine is not.
TEST(WineFetch, CountsForATargetOfTheSamePrefixOnly) {
  const auto dir = scratch("wine-fetch");
  struct Case {
    const char* target;
    std::vector<std::string> target_environment;
    std::vector<std::string> fetcher_environment;
    FetchOutcome outcome;
  };
  const Case cases[] = {
      {"wine64-preloader", {"WINEPREFIX=/srv/im"}, {"WINEPREFIX=/srv/im/"}, FetchOutcome::Fetched},
      {"wine64-preloader", {"HOME=/home/agent"}, {"WINEPREFIX=/home/agent/.wine"}, FetchOutcome::Fetched},
      {"wine64-preloader", {"WINEPREFIX=/srv/im"}, {"WINEPREFIX=/srv/other"}, FetchOutcome::NotFetched},
      {"telegram-desktop", {"WINEPREFIX=/srv/im"}, {"WINEPREFIX=/srv/im"}, FetchOutcome::NotFetched},
  };
  GtkSystemClipboard clipboard;
  for (const auto& c : cases) {
    const std::string what = std::string(c.target) + " " + c.target_environment.front() + " fetched under " +
                             c.fetcher_environment.front();
    ASSERT_TRUE(clipboard.set_text("for the chat").ok());
    const auto mark = clipboard.mark();
    test_support::RenamedProgram target("/bin/sleep", dir, c.target, {"30"}, c.target_environment);
    test_support::RenamedProgram fetcher("/proc/self/exe", dir, "wine-preloader", {kFetchClipboard},
                                         display_environment(c.fetcher_environment));
    ASSERT_GT(target.pid(), 0) << what;
    ASSERT_GT(fetcher.pid(), 0) << what;
    // The fetch is in the log before the wait: its outcome is the rule's alone.
    eventually([&] { return clipboard.mark().fetches > mark.fetches; });
    ASSERT_GT(clipboard.mark().fetches, mark.fetches) << what << ": no fetch";
    EXPECT_EQ(clipboard.wait_fetched_by(mark, target.pid(), std::chrono::milliseconds(0)), c.outcome) << what;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pellorin::platform::x11

int main(int argc, char** argv) {
  using pellorin::platform::x11::helper_main;
  if (argc == 2 && std::strcmp(argv[1], pellorin::platform::x11::kFetchClipboard) == 0) helper_main(argv[1], nullptr);
  if (argc == 3 && std::strcmp(argv[1], pellorin::platform::x11::kHoldWindow) == 0) helper_main(argv[1], argv[2]);
  return pellorin::test_support::run_all_tests_beside_gtk(argc, argv);
}
