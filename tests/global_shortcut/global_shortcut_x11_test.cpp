// The X11 hotkey service against a private Xvfb: key strokes played with XTest by
// a second client, the way a user's keyboard would reach the server.

// gtest and the program's headers come first: Xlib's macros (None, Bool, ...)
// would clash with them.
#include <gtest/gtest.h>

#include "platform/global_shortcut.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellorin::platform {
namespace {

using namespace std::chrono_literals;

// Xvfb on a display number of its own choosing, for the whole test program.
class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // no server left behind by a test that crashed
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      // -noreset: without it the server resets whenever its last client has
      // gone, as between two tests, and refuses the next test's clients while
      // it does.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// The chord that closes each check. The service reads its key events in the
// order the server sends them, so once the fence's release is reported, every
// report of the keys played before it is in.
constexpr const char* kFence = "Alt+F9";

// What a handler has been told, in order.
class Reports {
 public:
  ShortcutHandler handler() {
    return [this](const ShortcutEvent& e) {
      std::lock_guard lock(mutex_);
      seen_.push_back(e.shortcut + " " + std::to_string(e.id) + " " + std::string(shortcut_state_text(e.state)));
      changed_.notify_all();
    };
  }
  // Waits for the fence's release (the limit only catches a hang) and gives
  // what came before its press.
  std::vector<std::string> until_fence() {
    const std::string press = std::string(kFence) + " " + std::to_string(parse_shortcut(kFence)->id()) + " Pressed";
    const std::string release = press.substr(0, press.size() - 7) + "Released";
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 120s, [&] { return !seen_.empty() && seen_.back() == release; });
    if (seen_.size() < 2 || seen_.back() != release || seen_[seen_.size() - 2] != press) return {"<no fence>"};
    seen_.resize(seen_.size() - 2);
    return seen_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
};

// Another X client: the user's keyboard through XTest, and grabs of its own.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (display_) XCloseDisplay(display_);
  }
  bool open() const { return display_ != nullptr; }

  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  void chord(const std::vector<KeySym>& keys, std::chrono::milliseconds hold) {
    for (KeySym k : keys) key(k, true);
    std::this_thread::sleep_for(hold);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) key(*it, false);
  }
  void lock_modifiers(unsigned mask, bool on) {
    XkbLockModifiers(display_, XkbUseCoreKbd, mask, on ? mask : 0);
    XSync(display_, False);
  }
  unsigned num_lock_mask() { return XkbKeysymToModifiers(display_, XK_Num_Lock); }

  // Grabs a combination on the root window; false when the server refuses.
  bool grab(KeySym sym, unsigned mods) { return trapped([&] { XGrabKey(display_, code(sym), mods, root(), False, GrabModeAsync, GrabModeAsync); }); }
  void ungrab(KeySym sym, unsigned mods) {
    XUngrabKey(display_, code(sym), mods, root());
    XSync(display_, False);
  }

 private:
  static inline int error_ = 0;
  static int on_error(Display*, XErrorEvent* e) {
    error_ = e->error_code;
    return 0;
  }
  template <class F>
  bool trapped(F&& f) {
    XSync(display_, False);
    error_ = 0;
    auto previous = XSetErrorHandler(on_error);
    f();
    XSync(display_, False);
    XSetErrorHandler(previous);
    return error_ == 0;
  }
  KeyCode code(KeySym sym) { return XKeysymToKeycode(display_, sym); }
  Window root() { return DefaultRootWindow(display_); }

  Display* display_;
};

// The service under test and the user's keyboard, for each test.
class GlobalShortcutsX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_x11_global_shortcuts();
    ASSERT_TRUE(opened.ok()) << opened.error();
    service = std::move(opened).value();
    ASSERT_TRUE(user.open());
    ASSERT_TRUE(service->register_shortcut(kFence, reports.handler()).ok());
  }

  // The reports of what the test played, once the fence played after it is in.
  std::vector<std::string> reported() {
    user.chord({XK_Alt_L, XK_F9}, 0ms);
    return reports.until_fence();
  }

  // The service goes first, so that no report reaches a handler's target after it.
  Reports reports;
  OtherClient user;
  std::unique_ptr<GlobalShortcuts> service;
};

TEST_F(GlobalShortcutsX11, AHeldChordReportsOnePressAndOneReleaseWhateverTheLocks) {
  auto& shortcuts = *service;
  const std::string id = std::to_string(parse_shortcut("Ctrl+Alt+K")->id());

  ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Alt+K", reports.handler()).ok());
  EXPECT_TRUE(*shortcuts.is_registered("control+alt+keyk"));

  // Held well past the server's auto-repeat delay (660 ms by default), so the key
  // repeats while it is down.
  user.chord({XK_Control_L, XK_Alt_L, XK_k}, 1500ms);
  EXPECT_EQ(reported(),
            (std::vector<std::string>{"Ctrl+Alt+K " + id + " Pressed", "Ctrl+Alt+K " + id + " Released"}));

  // With Num Lock and Caps Lock on, the same chord still reaches the service.
  reports.clear();
  const unsigned locks = user.num_lock_mask() | LockMask;
  user.lock_modifiers(locks, true);
  user.chord({XK_Control_L, XK_Alt_L, XK_k}, 50ms);
  user.lock_modifiers(locks, false);
  EXPECT_EQ(reported(),
            (std::vector<std::string>{"Ctrl+Alt+K " + id + " Pressed", "Ctrl+Alt+K " + id + " Released"}));

  // The same chord under another text is refused; another chord is not reported.
  EXPECT_EQ(shortcuts.register_shortcut("ctrl+alt+k", reports.handler()).error(),
            "shortcut \"ctrl+alt+k\" is already registered");
  reports.clear();
  user.chord({XK_Control_L, XK_k}, 50ms);
  EXPECT_TRUE(reported().empty());

  // Unregistered, the chord is free for another client and reports nothing.
  ASSERT_TRUE(shortcuts.unregister("Ctrl+Alt+K").ok());
  EXPECT_FALSE(*shortcuts.is_registered("Ctrl+Alt+K"));
  EXPECT_FALSE(shortcuts.unregister("Ctrl+Alt+K").ok());
  user.chord({XK_Control_L, XK_Alt_L, XK_k}, 50ms);
  EXPECT_TRUE(reported().empty());
  EXPECT_TRUE(user.grab(XK_k, ControlMask | Mod1Mask));
  user.ungrab(XK_k, ControlMask | Mod1Mask);
}

TEST_F(GlobalShortcutsX11, AChordHeldByAnotherClientIsRefusedUntilItIsFree) {
  auto& shortcuts = *service;
  OtherClient& other = user;  // here as the application that holds the chord

  ASSERT_TRUE(other.grab(XK_j, ControlMask | ShiftMask));
  // The refusal stays on the service's own connection: the process-wide handler,
  // which GDK owns in the program, hears nothing of it.
  static int process_wide_calls = 0;
  auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return ++process_wide_calls, 0; });
  EXPECT_EQ(shortcuts.register_shortcut("Ctrl+Shift+J", reports.handler()).error(),
            "shortcut \"Ctrl+Shift+J\" is already held by another application");
  XSetErrorHandler(previous);
  EXPECT_EQ(process_wide_calls, 0);
  EXPECT_FALSE(*shortcuts.is_registered("Ctrl+Shift+J"));

  // The refusal left none of its lock-state grabs behind: once the other client
  // lets go, the chord registers and works.
  other.ungrab(XK_j, ControlMask | ShiftMask);
  ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Shift+J", reports.handler()).ok());
  other.chord({XK_Control_L, XK_Shift_L, XK_j}, 50ms);
  EXPECT_EQ(reported().size(), 2u);

  // A second service of this program, on its own connection, is refused as well.
  auto second = open_x11_global_shortcuts();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value()->register_shortcut("Ctrl+Shift+J", reports.handler()).error(),
            "shortcut \"Ctrl+Shift+J\" is already held by another application");
  EXPECT_FALSE(shortcuts.register_shortcut("Ctrl+Nonsense", reports.handler()).ok());
}

TEST_F(GlobalShortcutsX11, ChordsAsTheRecordersWriteThemReachTheirKeys) {
  auto& shortcuts = *service;
  const std::pair<const char*, std::vector<KeySym>> chords[] = {
      {"Meta+Shift+!", {XK_Super_L, XK_Shift_L, XK_1}},
      {"Ctrl+Shift+?", {XK_Control_L, XK_Shift_L, XK_slash}},
      {"CTRL+ENTER", {XK_Control_L, XK_Return}},
      {"Ctrl+Shift+ARROWUP", {XK_Control_L, XK_Shift_L, XK_Up}},
      {"Alt+F12", {XK_Alt_L, XK_F12}},
  };
  for (const auto& [text, keys] : chords) {
    reports.clear();
    ASSERT_TRUE(shortcuts.register_shortcut(text, reports.handler()).ok()) << text;
    user.chord(keys, 50ms);
    EXPECT_EQ(reported().size(), 2u) << text;
    ASSERT_TRUE(shortcuts.unregister(text).ok()) << text;
  }
}

TEST_F(GlobalShortcutsX11, AHandlerMayUnregisterItsOwnChord) {
  auto& shortcuts = *service;
  auto record = reports.handler();
  ASSERT_TRUE(shortcuts
                  .register_shortcut("Alt+F5",
                                     [&](const ShortcutEvent& e) {
                                       record(e);
                                       ASSERT_TRUE(shortcuts.unregister("Alt+F5").ok());
                                     })
                  .ok());
  user.chord({XK_Alt_L, XK_F5}, 50ms);
  EXPECT_EQ(reported().size(), 1u);  // the press; the release has no registration left
  EXPECT_FALSE(*shortcuts.is_registered("Alt+F5"));
}

// The page releases its grabs one by one while the user may be typing: a chord
// that the server gave to a grab just before its release still reaches that
// grab's handler, press and release, instead of going nowhere.
TEST_F(GlobalShortcutsX11, AChordThatReachedAGrabBeforeItsReleaseIsStillReported) {
  auto& shortcuts = *service;
  // A handler that holds the listener, so that the next chord waits unread.
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false, let_go = false;
  ASSERT_TRUE(shortcuts
                  .register_shortcut("Alt+F6",
                                     [&](const ShortcutEvent& e) {
                                       if (e.state != ShortcutState::Released) return;
                                       std::unique_lock lock(mutex);
                                       holding = true;
                                       changed.notify_all();
                                       changed.wait_for(lock, 10s, [&] { return let_go; });
                                     })
                  .ok());
  ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Shift+A", reports.handler()).ok());
  user.chord({XK_Alt_L, XK_F6}, 50ms);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return holding; }));
  }
  // The server hands the chord to the grab; the grab goes before it is read.
  user.chord({XK_Control_L, XK_Shift_L, XK_a}, 50ms);
  ASSERT_TRUE(shortcuts.unregister("Ctrl+Shift+A").ok());
  {
    std::lock_guard lock(mutex);
    let_go = true;
  }
  changed.notify_all();
  const std::string id = std::to_string(parse_shortcut("Ctrl+Shift+A")->id());
  EXPECT_EQ(reported(),
            (std::vector<std::string>{"Ctrl+Shift+A " + id + " Pressed", "Ctrl+Shift+A " + id + " Released"}));

  // Released and read, the grab reports nothing more.
  reports.clear();
  user.chord({XK_Control_L, XK_Shift_L, XK_a}, 50ms);
  EXPECT_TRUE(reported().empty());
  EXPECT_TRUE(user.grab(XK_a, ControlMask | ShiftMask));
  user.ungrab(XK_a, ControlMask | ShiftMask);
}

}  // namespace
}  // namespace pellorin::platform
