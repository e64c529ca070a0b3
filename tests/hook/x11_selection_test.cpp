// The selection capture on a real X server (under scripts/with-display.sh:
// Xvfb, openbox, a private session bus), against a GtkTextView in a program of
// its own, with the pointer and Ctrl driven through XTest.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "../delivery/eventually.h"
#include "../delivery/test_files.h"
#include "dispatch/fake_app_handle.h"
#include "get_selected_text/get_selected_text.h"
#include "hook/capture.h"
#include "hook/selection_events.h"
#include "platform/x11/accessibility_x11.h"
#include "platform/x11/selection_platform_x11.h"

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace pellorin::hook {
namespace {

using namespace std::chrono_literals;
using delivery::testing::eventually;
using delivery::testing::kHangLimit;

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output

  static Child run(std::vector<std::string> argv) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    Child c;
    c.pid = ::fork();
    if (c.pid == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    c.out = fds[0];
    return c;
  }
  // The next line, waiting at most `limit`.
  std::optional<std::string> line(std::chrono::milliseconds limit) {
    std::string l;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{out, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return std::nullopt;
      char ch;
      if (::read(out, &ch, 1) != 1) return std::nullopt;
      if (ch == '\n') return l;
      l += ch;
    }
  }
  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
    if (out >= 0) ::close(out);
    out = -1;
  }
};

// Pointer and keys through XTest on a connection of the test's own.
struct Hand {
  Display* d = XOpenDisplay(nullptr);
  ~Hand() { XCloseDisplay(d); }
  void move(int x, int y) { XTestFakeMotionEvent(d, -1, x, y, CurrentTime); sync(); }
  void button(bool down) { XTestFakeButtonEvent(d, 1, down, CurrentTime); sync(); }
  void ctrl(bool down) { XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), down, CurrentTime); sync(); }
  void type(KeySym sym) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), False, CurrentTime);
    sync();
  }
  void sync() {
    XSync(d, False);
    std::this_thread::sleep_for(30ms);
  }
  // A drag's events go to the server in one batch: the capture tells a click
  // from a long press by the server's times of press and release, so a test
  // slowed down between them must not turn the drag into a long press.
  void drag(int x0, int y0, int x1, int y1) {
    move(x0, y0);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    for (int i = 1; i <= 5; ++i) XTestFakeMotionEvent(d, -1, x0 + (x1 - x0) * i / 5, y0 + (y1 - y0) * i / 5, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    sync();
  }
  void double_click(int x, int y) {
    move(x, y);
    for (int i = 0; i < 2; ++i) {
      button(true);
      button(false);
    }
  }
  void click(int x, int y) {
    move(x, y);
    button(true);
    button(false);
  }
  // Whether the square of 100 px around (x, y) shows dark text on a light
  // ground, as a painted page does (a window not yet painted is of one colour).
  bool text_around(int x, int y) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), x - 50, y - 50, 100, 100, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bool dark = false, light = false;
    for (int i = 0; i < 100; ++i)
      for (int j = 0; j < 100; ++j) {
        const unsigned long p = XGetPixel(image, i, j);
        const unsigned long sum = ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff);
        dark = dark || sum < 3 * 100;
        light = light || sum > 3 * 200;
      }
    XDestroyImage(image);
    return dark && light;
  }
};

struct Target {
  Child child;
  platform::WindowId window = 0;
  int x0, y0, x1, y1, x2, y2;  // start, end of "beta", inside "gamma"
};

class X11Selection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The accessibility bus of this session, before any client starts.
    bus_launcher_ = Child::run({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
    std::this_thread::sleep_for(500ms);
    gtk_thread_ = std::thread([] {
      gtk_init(nullptr, nullptr);
      g_main_context_acquire(g_main_context_default());
      loop_ = g_main_loop_new(nullptr, FALSE);
      g_main_loop_run(loop_);
    });
    while (!loop_ || !g_main_loop_is_running(loop_)) std::this_thread::sleep_for(10ms);
    auto p = platform::x11::open_x11_selection_platform();
    ASSERT_TRUE(p.ok()) << p.error();
    platform_ = new platform::SelectionPlatform(*p);
  }
  static void TearDownTestSuite() {
    g_main_loop_quit(loop_);
    gtk_thread_.join();
    bus_launcher_.stop();
  }

  // With `echo`, the target writes down its text at each change and "primary" once it owns PRIMARY.
  Target start_target(const std::string& window_class, const std::string& title, bool echo = false) {
    Target t;
    t.child = echo ? Child::run({SELECTION_TARGET_PATH, window_class, title, "echo"})
                   : Child::run({SELECTION_TARGET_PATH, window_class, title});
    auto ready = t.child.line(kHangLimit);
    EXPECT_TRUE(ready && ready->starts_with("ready")) << ready.value_or("(nothing)");
    std::istringstream in(ready.value_or("ready 0 0 0 0 0 0").substr(6));
    in >> t.x0 >> t.y0 >> t.x1 >> t.y1 >> t.x2 >> t.y2;
    for (auto w : platform_->windows->top_level_windows())
      if (platform_->windows->title(w) == title) t.window = w;
    EXPECT_NE(t.window, 0u);
    EXPECT_TRUE(platform_->windows->activate(t.window, kHangLimit).ok());
    return t;
  }

  std::unique_ptr<SelectionCapture> capture(platform::SelectionPlatform p) {
    CaptureServices s = capture_services(p, nullptr);
    s.app = [this] { return &app_; };
    // A loaded machine may take longer than a person's to claim PRIMARY.
    s.sources.primary_wait = 1s;
    auto c = std::make_unique<SelectionCapture>(std::move(s));
    auto started = c->start();
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error());
    return c;
  }

  // Waits for an event whose payload holds `part`.
  bool wait_for(const std::string& part) {
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (auto& e : app_.events())
        if (e.payload.find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // The "text" or "text_short" event of the release at (x, y), once it came.
  std::string text_event_at(int x, int y) {
    const std::string at = ",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (auto& e : app_.events())
        if (e.name == kMouseEvent && e.payload.ends_with(at) &&
            (e.payload.find(R"("type":"text")") != std::string::npos ||
             e.payload.find(R"("type":"text_short")") != std::string::npos))
          return e.payload;
      std::this_thread::sleep_for(20ms);
    }
    return "(no text event at " + std::to_string(x) + "," + std::to_string(y) + ")";
  }

  // With Ctrl held (and left held): a double click on "gamma", then a drag
  // over "alpha beta", each answered with its text before the next gesture.
  void double_click_then_drag(Hand& hand, const Target& t) {
    hand.ctrl(true);
    hand.double_click(t.x2, t.y2);
    EXPECT_EQ(text_event_at(t.x2, t.y2), text_payload({Action::DoubleClick, t.x2, t.y2}, "gamma"));
    hand.drag(t.x0, t.y0, t.x1, t.y1);
    EXPECT_EQ(text_event_at(t.x1, t.y1), text_payload({Action::Click, t.x1, t.y1}, "alpha beta"));
  }
  // The selected-text events of those two gestures.
  static std::vector<std::string> both_texts(const Target& t) {
    return {selected_text_payload(t.x2, t.y2, "gamma"), selected_text_payload(t.x1, t.y1, "alpha beta")};
  }

  // The selected texts sent, once the marker (a drag without Ctrl, which
  // sends "ctrl_not_pressed") has arrived.
  std::vector<std::string> texts_after_marker(Hand& hand, const Target& t) {
    hand.drag(t.x0, t.y0 + 60, t.x1, t.y1 + 60);
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto events = app_.events();
      bool marker = false;
      std::vector<std::string> texts;
      for (auto& e : events) {
        if (e.payload.find("ctrl_not_pressed") != std::string::npos) marker = true;
        if (e.name == kSelectedTextEvent && !marker) texts.push_back(e.payload);
      }
      if (marker) return texts;
      std::this_thread::sleep_for(20ms);
    }
    std::string seen;
    for (auto& e : app_.events()) seen += e.payload + "\n";
    ADD_FAILURE() << "no marker event after:\n" << seen;
    return {};
  }

  dispatch::FakeAppHandle app_;
  static inline Child bus_launcher_;
  static inline std::thread gtk_thread_;
  static inline GMainLoop* loop_ = nullptr;
  static inline platform::SelectionPlatform* platform_ = nullptr;
};

// The user waits for each gesture's answer before the next one: a press that
// follows at once would start a new selection in the target, emptying the one
// the capture is still reading.
TEST_F(X11Selection, CtrlDragAndCtrlDoubleClickThroughPrimary) {
  Target t = start_target("selection-target", "Primary target");
  auto p = *platform_;
  p.accessible = nullptr;
  p.keyboard = nullptr;  // no copy: the text can only come from PRIMARY
  auto c = capture(p);
  Hand hand;
  double_click_then_drag(hand, t);
  // A Ctrl double click on the bare desktop selects nothing: the target's
  // old selection in PRIMARY is not taken for it.
  hand.double_click(1500, 900);
  EXPECT_EQ(text_event_at(1500, 900), text_payload({Action::DoubleClick, 1500, 900}, ""));
  hand.ctrl(false);
  EXPECT_EQ(texts_after_marker(hand, t), both_texts(t));
  c->stop();
  t.child.stop();
}

// Chromium without its accessibility switch offers no text to AT-SPI; the
// selection still arrives through PRIMARY. The page is one word wrapped over
// the whole window, so a double click anywhere selects all of it.
TEST_F(X11Selection, ChromiumWithoutAccessibilityThroughPrimary) {
  delivery::testing::TempDir profile;
  std::string word;
  for (int i = 0; i < 150; ++i) word += "pellorin";
  Child chromium = Child::run({"/usr/bin/chromium", "--no-sandbox", "--no-first-run", "--disable-gpu",
                               "--no-default-browser-check", "--password-store=basic",
                               "--user-data-dir=" + profile.path().string(),
                               "--window-position=200,150", "--window-size=800,600",
                               "--app=data:text/html,<title>Chromium%20target</title><body%20style='margin:0;"
                               "font:40px%20monospace;word-break:break-all'>" + word});
  ASSERT_GT(chromium.pid, 0);
  std::optional<platform::WindowId> browser;
  eventually([&] {
    for (auto w : platform_->windows->top_level_windows())
      if (platform_->windows->title(w) == "Chromium target" && platform_->windows->is_visible(w)) browser = w;
    return browser.has_value();
  });
  ASSERT_TRUE(browser) << "no Chromium window appeared";
  ASSERT_TRUE(platform_->windows->activate(*browser, kHangLimit).ok());
  auto rect = platform_->windows->rect(*browser);
  ASSERT_TRUE(rect.ok()) << rect.error();
  Hand hand;
  const int x = (rect->left + rect->right) / 2, y = (rect->top + rect->bottom) / 2;
  eventually([&] { return hand.text_around(x, y); });  // the page painted its text
  ASSERT_TRUE(hand.text_around(x, y)) << "the page did not paint";

  auto p = *platform_;
  p.keyboard = nullptr;  // no copy: accessibility first, then PRIMARY
  auto c = capture(p);
  hand.ctrl(true);
  hand.double_click(x, y);
  hand.ctrl(false);
  EXPECT_EQ(text_event_at(x, y), text_payload({Action::DoubleClick, x, y}, word));
  c->stop();
  chromium.stop();
}

TEST_F(X11Selection, CtrlDragAndCtrlDoubleClickThroughAccessibility) {
  Target t = start_target("selection-target", "Accessible target");
  auto p = *platform_;
  p.owners = nullptr;  // neither PRIMARY nor a copy
  auto c = capture(p);
  Hand hand;
  double_click_then_drag(hand, t);
  hand.ctrl(false);
  EXPECT_EQ(texts_after_marker(hand, t), both_texts(t));
  c->stop();
  t.child.stop();
}

TEST_F(X11Selection, SimulatedCopyRestoresTheClipboardAndSparesTerminals) {
  ASSERT_TRUE(platform_->clipboard->set_text("mine").ok());
  for (const std::string window_class : {"xterm", "gedit"}) {
    SCOPED_TRACE(window_class);
    Target t = start_target(window_class, "Copy target " + window_class, true);
    Hand hand;
    hand.drag(t.x0, t.y0, t.x1, t.y1);  // selected before the press below: PRIMARY is old
    // Only once the target has taken PRIMARY: a loaded target that took it
    // after the time read below would make it new.
    std::optional<std::string> taken;
    while ((taken = t.child.line(kHangLimit)) && *taken != "primary") {
    }
    ASSERT_EQ(taken, "primary") << "the target did not take PRIMARY";
    get_selected_text::SelectionSources s = capture_services(*platform_, nullptr).sources;
    s.accessible = nullptr;
    const get_selected_text::SelectionPlace place{t.window, t.child.pid, platform_->owners->server_time().value()};
    const std::string text = get_selected_text::get_selected_text(s, place);
    const bool terminal = window_class == "xterm";
    EXPECT_EQ(text, terminal ? "" : "alpha beta");
    // A key typed afterwards changes the text, which the target writes down
    // behind any copy the capture made: its lines up to then tell whether it
    // copied.
    hand.type(XK_x);
    std::vector<std::string> written;
    while (written.empty() || written.back() != "text: x gamma") {
      auto next = t.child.line(kHangLimit);
      if (!next) break;
      written.push_back(*next);
    }
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), "text: x gamma");
    EXPECT_EQ(std::count(written.begin(), written.end(), "copy"), terminal ? 0 : 1);
    auto clip = platform_->clipboard->text();
    ASSERT_TRUE(clip.ok());
    EXPECT_EQ(clip->value_or(""), "mine");
    t.child.stop();
  }
}

TEST_F(X11Selection, NoAccessibilityBusIsAFailureNotACrash) {
  const std::string session = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", TRUE);
  auto none = platform::x11::open_accessible_text()->focused_selection(::getpid(), 1s);
  EXPECT_FALSE(none.ok());
  g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_FALSE(platform::x11::open_accessible_text()->focused_selection(::getpid(), 1s).ok());
  g_setenv("DBUS_SESSION_BUS_ADDRESS", session.c_str(), TRUE);
}

}  // namespace
}  // namespace pellorin::hook
