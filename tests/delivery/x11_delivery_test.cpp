// End to end on X11: run under scripts/with-display.sh (Xvfb, openbox, a
// private session bus). GTK runs on the main thread, the tests on another,
// as in the program.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "delivery/base64.h"
#include "delivery/browser_attach_settings.h"
#include "delivery/im_recognition.h"
#include "delivery/register.h"
#include "dispatch/command_table.h"
#include "dispatch/fake_app_handle.h"
#include "platform/x11/main_loop.h"
#include "platform/x11/x11_platform.h"
#include "eventually.h"
#include "test_files.h"
#include "../platform/gtk_test_main.h"

// Xlib last: its macros (Bool, None, Status) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace pellorin::delivery {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::kHangLimit;
using testing::TempDir;

// A program started by the test in a process group of its own, ended by the
// test through that group's id.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawnp(&pid_, argv[0], nullptr, &attr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawnattr_destroy(&attr);
  }
  ~Child() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The first line of the log that starts with `prefix`, waiting up to `limit`.
std::optional<std::string> wait_for_line(const std::string& path, const std::string& prefix,
                                         std::chrono::milliseconds limit = kHangLimit, size_t skip = 0) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    auto lines = read_lines(path);
    for (size_t i = skip; i < lines.size(); ++i)
      if (lines[i].starts_with(prefix)) return lines[i];
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

struct X11Desk {
  std::shared_ptr<DeliveryServices> services;
  std::shared_ptr<BrowserAttachSettings> settings = std::make_shared<BrowserAttachSettings>();
  dispatch::FakeAppHandle app;
  dispatch::TaskRuntime runtime{4};
  dispatch::CommandTable table;
  dispatch::Dispatcher dispatcher{table, app, runtime};

  X11Desk() {
    auto platform = platform::x11::open_x11_platform();
    EXPECT_TRUE(platform.ok()) << platform.error();
    services = make_delivery_services(platform->windows, platform->keyboard, platform->clipboard,
                                      platform->file_manager, DeliveryLock::create());
    app.state().manage(settings);
    register_delivery_commands(table, services);
  }
  dispatch::Answer call(const std::string& name, json::Object args = {}) {
    return dispatcher.invoke_blocking(name, json::Value(std::move(args)));
  }
};

// The stand-in IM client, shown and active.
class StandIn : public ::testing::Test {
 protected:
  TempDir dir;
  std::string log = (dir.path() / "stand-in.log").string();
  std::unique_ptr<Child> client;
  X11Desk desk;
  uint64_t hwnd = 0;

  void SetUp() override {
    client = std::make_unique<Child>(std::vector<std::string>{STAND_IN_PATH, log});
    auto ready = wait_for_line(log, "ready ");
    ASSERT_TRUE(ready) << "the stand-in did not start";
    hwnd = std::stoull(ready->substr(6));
    ASSERT_TRUE(desk.services->windows->activate(hwnd, kHangLimit).ok());
  }
  size_t log_size() { return read_lines(log).size(); }
};

TEST_F(StandIn, IsTakenForAnImWindowAndDockedAtItsRightEdge) {
  auto active = desk.call("get_active_im_window");
  ASSERT_TRUE(active.ok()) << active.error();
  EXPECT_EQ(*active, R"({"title":"Stand-in chat","process_name":"telegram-desktop","hwnd":)" + std::to_string(hwnd) + "}");
  auto listed = desk.call("get_social_apps");
  EXPECT_NE(listed->find(std::to_string(hwnd)), std::string::npos);

  auto rect = desk.services->windows->rect(hwnd);
  ASSERT_TRUE(rect.ok());
  EXPECT_GE(rect->right - rect->left, 800);  // the frame is part of the edge
  EXPECT_EQ(*desk.call("is_window_active", {{"hwnd", hwnd}}), "true");
  EXPECT_EQ(*desk.call("attach_to_window", {{"hwnd", hwnd}}), "null");
  EXPECT_EQ(desk.app.window().position_now(), (dispatch::PhysicalPosition{rect->right, rect->top}));
}

size_t open_descriptors() {
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) (void)e, ++n;
  return n;
}

TEST_F(StandIn, ForegroundCheckLeavesNoDescriptorOpen) {
  ASSERT_TRUE(desk.call("get_active_im_window").ok());
  const size_t before = open_descriptors();
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(find_active_im_window(*desk.services, desk.app).ok());
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(StandIn, SentTextArrivesFollowedByEnter) {
  EXPECT_EQ(*desk.call("send_text_to_window", {{"hwnd", hwnd}, {"text", "hello there"}}), "null");
  EXPECT_EQ(wait_for_line(log, "sent: "), "sent: hello there");
  auto clip = desk.services->clipboard->text();
  ASSERT_TRUE(clip.ok());
  EXPECT_EQ(*clip, "hello there");
}

TEST_F(StandIn, PicturesAndFilesReachTheClipboardAsSuch) {
  // A real PNG, made by gdk-pixbuf.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2);
  gchar* png = nullptr;
  gsize png_size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", nullptr, nullptr));
  const std::string picture = dir.write("shot.png", std::string(png, png_size));
  g_free(png);
  g_object_unref(pixbuf);
  const std::string doc = dir.write("notes one.txt", "n");

  const size_t before = log_size();
  EXPECT_EQ(*desk.call("paste_text_to_window", {{"hwnd", hwnd}, {"text", "file://" + picture + "\nfile://" + doc}}),
            "null");
  auto image = wait_for_line(log, "image: ", kHangLimit, before);
  EXPECT_EQ(image, "image: 3x2");
  auto uris = wait_for_line(log, "uris: ", kHangLimit, before);
  EXPECT_EQ(uris, "uris: file://" + dir.path().string() + "/notes%20one.txt");
  // The file list offers no text, so the field cannot paste the path.
  const auto lines = read_lines(log);
  std::string file_targets;
  for (size_t i = before; i < lines.size(); ++i)
    if (lines[i].find("text/uri-list") != std::string::npos) file_targets = lines[i];
  EXPECT_NE(file_targets.find("x-special/gnome-copied-files"), std::string::npos);
  EXPECT_EQ(file_targets.find("UTF8_STRING"), std::string::npos);
  EXPECT_EQ(file_targets.find("text/plain"), std::string::npos);
}

TEST_F(StandIn, ClosedTargetIsRefused) {
  client->stop();
  eventually([&] { return !desk.services->windows->exists(hwnd); });
  EXPECT_EQ(desk.call("send_text_to_window", {{"hwnd", hwnd}, {"text", "x"}}).error(),
            "Failed to set foreground window");
  EXPECT_EQ(desk.call("get_window_rect", {{"hwnd", hwnd}}).error(), "Failed to get window rectangle");
}

// Every key of a chord counts, not only the modifiers: while a hotkey's own
// key is down its grab would take the simulated keys.
TEST_F(StandIn, AHeldKeyBlocksThePaste) {
  Display* d = XOpenDisplay(nullptr);
  for (KeySym sym : {XK_Shift_L, XK_Control_L, XK_Alt_L, XK_1}) {
    const KeyCode code = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XSync(d, False);
    EXPECT_FALSE(desk.services->keyboard->wait_keys_released(100ms).ok()) << XKeysymToString(sym);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
    EXPECT_TRUE(desk.services->keyboard->wait_keys_released(1000ms).ok()) << XKeysymToString(sym);
  }
  XCloseDisplay(d);
}

// A fetch by any other program (a clipboard manager) is not the target's paste.
TEST_F(StandIn, OnlyTheTargetsOwnFetchCounts) {
  auto& clipboard = *desk.services->clipboard;
  ASSERT_TRUE(clipboard.set_text("for the chat").ok());
  const auto mark = clipboard.mark();
  const std::string out = (dir.path() / "xclip.out").string();
  ASSERT_EQ(std::system(("xclip -o -selection clipboard > " + out).c_str()), 0);
  EXPECT_EQ(read_lines(out), std::vector<std::string>{"for the chat"});
  EXPECT_EQ(clipboard.wait_fetched_by(mark, client->pid(), 300ms), platform::FetchOutcome::NotFetched);

  // The chat's own paste does, and Enter follows it.
  EXPECT_EQ(*desk.call("send_text_to_window", {{"hwnd", hwnd}, {"text", "hello there"}}), "null");
  EXPECT_EQ(wait_for_line(log, "sent: "), "sent: hello there");

  // Another program that takes the clipboard ends the wait at once.
  ASSERT_TRUE(clipboard.set_text("taken away").ok());
  const auto before = clipboard.mark();
  const std::string input = dir.write("other.txt", "other");
  Child other({"xclip", "-quiet", "-selection", "clipboard", "-i", input});
  EXPECT_EQ(clipboard.wait_fetched_by(before, client->pid(), kHangLimit), platform::FetchOutcome::Lost);
}

TEST(X11Clipboard, PicturesAreToldByTheirBytes) {
  X11Desk desk;
  auto& clipboard = *desk.services->clipboard;
  const auto gif = base64_decode("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
  ASSERT_TRUE(gif.ok());
  EXPECT_TRUE(clipboard.set_image(*gif).ok());
  EXPECT_EQ(clipboard.set_image("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>").error(),
            "The image format could not be determined");

  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
  gdk_pixbuf_fill(pixbuf, 0x336699ff);
  gchar* webp = nullptr;
  gsize webp_size = 0;
  if (gdk_pixbuf_save_to_buffer(pixbuf, &webp, &webp_size, "webp", nullptr, nullptr)) {
    EXPECT_TRUE(clipboard.set_image(std::string(webp, webp_size)).ok());
    g_free(webp);
  } else {
    ADD_FAILURE() << "no WebP loader: install webp-pixbuf-loader";
  }
  g_object_unref(pixbuf);

  // A PNG whose header claims 20000 x 20000 pixels.
  std::string ihdr = std::string("IHDR") + std::string("\0\0\x4e\x20\0\0\x4e\x20\x08\x06\0\0\0", 13);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), uInt(ihdr.size()));
  std::string huge = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12) + ihdr;
  for (int shift : {24, 16, 8, 0}) huge += char((crc >> shift) & 0xff);
  huge += std::string("\0\0\0\x10IDAT", 8) + std::string(20, '\0');  // the decoder sizes up at the first IDAT
  EXPECT_EQ(clipboard.set_image(huge).error(), "image too large");

  EXPECT_TRUE(clipboard.set_text("after").ok());
  EXPECT_EQ(*clipboard.text(), "after");
}

// Keys sent once a fetch is counted reach the requester after the answer: its
// SelectionNotify is already queued when the wait returns.
TEST(X11Clipboard, AFetchIsCountedOnceItsAnswerIsOnTheWay) {
  X11Desk desk;
  auto& clipboard = *desk.services->clipboard;
  ASSERT_TRUE(clipboard.set_text("fetched text").ok());
  const auto mark = clipboard.mark();
  // The fetching connection below is this test's own process.
  const std::int64_t self = ::getpid();
  EXPECT_EQ(clipboard.wait_fetched_by(mark, self, 50ms), platform::FetchOutcome::NotFetched);

  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom selection = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
             property = XInternAtom(d, "PELLORIN_TEST_PASTE", False);
  XConvertSelection(d, selection, utf8, property, w, CurrentTime);
  XFlush(d);
  EXPECT_EQ(clipboard.wait_fetched_by(mark, self, kHangLimit), platform::FetchOutcome::Fetched);
  XSync(d, False);
  XEvent event;
  ASSERT_TRUE(XCheckTypedWindowEvent(d, w, SelectionNotify, &event)) << "the answer was not there yet";
  ASSERT_EQ(event.xselection.property, property);
  Atom type;
  int format;
  unsigned long items, left;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, w, property, 0, 1024, True, AnyPropertyType, &type, &format, &items, &left, &data);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), items), "fetched text");
  XFree(data);
  EXPECT_GT(clipboard.mark().fetches, mark.fetches);
  XDestroyWindow(d, w);
  XCloseDisplay(d);
}

// A window that asks for a form the content does not have (a text of a
// picture) has looked at the paste and taken none of it; one that asked only
// what the clipboard holds (TARGETS) may still take it.
TEST(X11Clipboard, AnAskForAnotherKindOfContentIsTold) {
  X11Desk desk;
  auto& clipboard = *desk.services->clipboard;
  const auto png = base64_decode(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
  ASSERT_TRUE(png.ok());
  struct Case {
    const char* asked;
    platform::FetchOutcome outcome;
  };
  const Case cases[] = {
      {"TARGETS", platform::FetchOutcome::NotFetched},
      {"UTF8_STRING", platform::FetchOutcome::Refused},
      {"image/png", platform::FetchOutcome::Fetched},
  };
  const std::int64_t self = ::getpid();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom selection = XInternAtom(d, "CLIPBOARD", False), property = XInternAtom(d, "PELLORIN_TEST_PASTE", False);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    ASSERT_TRUE(clipboard.set_image(*png).ok());
    const auto mark = clipboard.mark();
    XConvertSelection(d, selection, XInternAtom(d, c.asked, False), property, w, CurrentTime);
    XFlush(d);
    // The answer to the ask has come back before the wait looks.
    XEvent event;
    eventually([&] { return XCheckTypedWindowEvent(d, w, SelectionNotify, &event) == True; });
    XDeleteProperty(d, w, property);
    // A fetch is waited for until it is counted; no fetch, for a while.
    const bool fetches = c.outcome == platform::FetchOutcome::Fetched;
    EXPECT_EQ(clipboard.wait_fetched_by(mark, self, fetches ? kHangLimit : 300ms), c.outcome);
  }
  // Another process's ask for another kind is not the target's.
  ASSERT_TRUE(clipboard.set_image(*png).ok());
  const auto mark = clipboard.mark();
  XConvertSelection(d, selection, XInternAtom(d, "UTF8_STRING", False), property, w, CurrentTime);
  XFlush(d);
  XEvent event;
  eventually([&] { return XCheckTypedWindowEvent(d, w, SelectionNotify, &event) == True; });
  EXPECT_EQ(clipboard.wait_fetched_by(mark, self + 1, 300ms), platform::FetchOutcome::NotFetched);
  XDestroyWindow(d, w);
  XCloseDisplay(d);
}

TEST(X11Browsers, ChromiumIsRecognisedOnceBrowsersAreOn) {
  TempDir profile;
  X11Desk desk;
  Child chromium({"chromium", "--no-sandbox", "--no-first-run", "--disable-gpu", "--no-default-browser-check",
                  "--user-data-dir=" + profile.path().string(), "--window-size=900,700", "about:blank"});
  ASSERT_GT(chromium.pid(), 0);
  std::optional<platform::WindowId> browser;
  eventually([&] {
    for (auto id : desk.services->windows->top_level_windows()) {
      auto p = desk.services->windows->owning_process(id);
      if (p.file_name == "chromium" && desk.services->windows->is_visible(id)) browser = id;
    }
    return browser.has_value();
  });
  ASSERT_TRUE(browser) << "no Chromium window appeared";
  ASSERT_TRUE(desk.services->windows->activate(*browser, kHangLimit).ok());
  EXPECT_EQ(desk.call("get_active_im_window").error(), "Active window is not an IM application or supported browser");
  EXPECT_EQ(desk.call("get_social_apps")->find("chromium"), std::string::npos);
  ASSERT_TRUE(desk.call("set_attach_to_browser", {{"include_browsers", true}}).ok());
  auto active = desk.call("get_active_im_window");
  ASSERT_TRUE(active.ok()) << active.error();
  EXPECT_NE(active->find(R"("process_name":"chromium")"), std::string::npos);
  EXPECT_NE(desk.call("get_social_apps")->find("chromium"), std::string::npos);
}

// A file manager on the private session bus that records what it was asked to show.
class FakeFileManager1 {
 public:
  FakeFileManager1() {
    auto r = platform::x11::run_on_main_loop<std::monostate>(
        [this](auto done) {
          GError* error = nullptr;
          bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
          static const char* xml =
              "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
              "<arg type='as' name='URIs' direction='in'/><arg type='s' name='StartupId' direction='in'/>"
              "</method></interface></node>";
          GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
          static const GDBusInterfaceVTable vtable = {
              [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                 GDBusMethodInvocation* call, gpointer user) {
                auto* self = static_cast<FakeFileManager1*>(user);
                GVariantIter* iter;
                const gchar* startup;
                g_variant_get(params, "(as&s)", &iter, &startup);
                const gchar* uri;
                std::lock_guard lock(self->mutex_);
                while (g_variant_iter_next(iter, "&s", &uri)) self->shown_.push_back(uri);
                g_variant_iter_free(iter);
                g_dbus_method_invocation_return_value(call, nullptr);
              },
              nullptr, nullptr, {}};
          object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", info->interfaces[0],
                                                      &vtable, this, nullptr, &error);
          g_dbus_node_info_unref(info);
          GVariant* reply = g_dbus_connection_call_sync(
              bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
              g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
              nullptr, &error);
          if (reply) g_variant_unref(reply);
          done(std::monostate{});
        },
        5000ms);
    EXPECT_TRUE(r.ok());
  }
  ~FakeFileManager1() {
    (void)platform::x11::run_on_main_loop<std::monostate>(
        [this](auto done) {
          GVariant* reply = g_dbus_connection_call_sync(
              bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
              g_variant_new("(s)", "org.freedesktop.FileManager1"), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
              nullptr);
          if (reply) g_variant_unref(reply);
          g_dbus_connection_unregister_object(bus_, object_);
          g_object_unref(bus_);
          done(std::monostate{});
        },
        5000ms);
  }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  GDBusConnection* bus_ = nullptr;
  guint object_ = 0;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

TEST(X11ShowInFolder, AsksTheFileManagerThenFallsBackToTheFolder) {
  X11Desk desk;
  TempDir dir;
  const std::string file = dir.write("backup 1.json", "{}");
  {
    FakeFileManager1 manager;
    EXPECT_EQ(*desk.call("show_item_in_folder", {{"file_path", file}}), "null");
    EXPECT_EQ(manager.shown(), std::vector<std::string>{"file://" + dir.path().string() + "/backup%201.json"});
  }
  // No file manager on the bus: the folder opens through xdg-open (here a
  // stand-in that writes down its arguments).
  const std::string opened = (dir.path() / "opened").string();
  const std::string tool = dir.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened + "'\n");
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (dir.path().string() + ":" + path).c_str(), 1);
  EXPECT_EQ(*desk.call("show_item_in_folder", {{"file_path", file}}), "null");
  // The stand-in creates the file before it writes its line.
  eventually([&] { return !read_lines(opened).empty(); });
  EXPECT_EQ(read_lines(opened), std::vector<std::string>{dir.path().string()});
  ::setenv("PATH", path.c_str(), 1);
}

}  // namespace
}  // namespace pellorin::delivery

int main(int argc, char** argv) { return pellorin::test_support::run_all_tests_beside_gtk(argc, argv); }
