#include "platform/x11/x11_windows.h"

#include "common/nul_fields.h"
#include "platform/process_path.h"
#include "platform/x11/client_process.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace pellorin::platform::x11 {
namespace {

// A property of 32-bit items (XIDs, cardinals), read whole.
std::vector<unsigned long> cardinals(Display* d, Window w, Atom property, Atom type) {
  Atom actual;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, property, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) ==
          Success &&
      data && format == 32) {
    auto* items = reinterpret_cast<unsigned long*>(data);  // Xlib hands 32-bit items as longs
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

std::string text_property(Display* d, Window w, Atom property, Atom type) {
  Atom actual;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, property, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) ==
          Success &&
      data && format == 8)
    out.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return out;
}

ScreenRect rect_of(long x, long y, long width, long height) {
  return ScreenRect{int32_t(x), int32_t(y), int32_t(x + width), int32_t(y + height)};
}

ScreenRect intersection(const ScreenRect& a, const ScreenRect& b) {
  ScreenRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return ScreenRect{};
  return r;
}

bool is_empty(const ScreenRect& r) { return r.right <= r.left || r.bottom <= r.top; }

std::string os_error(int e) { return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")"; }

// A reply of the XCB connection, freed with it.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> owned(T* reply) {
  return Reply<T>(reply, &std::free);
}

// A property request for at most `items` 32-bit items of `type`.
xcb_get_property_cookie_t ask_property(xcb_connection_t* c, Window w, Atom property, Atom type, uint32_t items) {
  return xcb_get_property(c, 0, xcb_window_t(w), xcb_atom_t(property), xcb_atom_t(type), 0, items);
}

// The 32-bit items of a property reply; empty for another type or format.
// `failed` is set when the request was answered with an error.
std::vector<uint32_t> items_of(xcb_connection_t* c, xcb_get_property_cookie_t cookie, Atom type, bool& failed) {
  xcb_generic_error_t* error = nullptr;
  auto reply = owned(xcb_get_property_reply(c, cookie, &error));
  if (error != nullptr) {
    failed = true;
    std::free(error);
  }
  std::vector<uint32_t> out;
  if (!reply || reply->type != type || reply->format != 32) return out;
  const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  out.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
  if (reply->bytes_after != 0) out.push_back(0);  // more than was asked for
  return out;
}

}  // namespace

Result<std::shared_ptr<X11WindowSystem>> X11WindowSystem::open() {
  PELLORIN_TRY(auto c, Connection::open());
  return std::make_shared<X11WindowSystem>(std::move(c));
}

X11WindowSystem::X11WindowSystem(std::unique_ptr<Connection> connection) : x_(std::move(connection)) {
  {
    auto lock = x_->lock();
    root_ = x_->root();
    wm_check_ = x_->atom("_NET_SUPPORTING_WM_CHECK");
    active_window_ = x_->atom("_NET_ACTIVE_WINDOW");
    frame_extents_ = x_->atom("_NET_FRAME_EXTENTS");
    gtk_frame_extents_ = x_->atom("_GTK_FRAME_EXTENTS");
  }
  const char* name = DisplayString(x_->display());
  xcb_connection_t* c = xcb_connect(name, nullptr);
  if (xcb_connection_has_error(c)) xcb_disconnect(c);
  else xcb_ = c;
}

X11WindowSystem::~X11WindowSystem() {
  if (xcb_ != nullptr) xcb_disconnect(xcb_);
}

std::optional<std::optional<WindowId>> X11WindowSystem::active_pipelined() {
  if (xcb_ == nullptr) return std::nullopt;
  auto check = ask_property(xcb_, root_, wm_check_, XA_WINDOW, 2);
  auto active = ask_property(xcb_, root_, active_window_, XA_WINDOW, 2);
  bool failed = false;
  auto a = items_of(xcb_, check, XA_WINDOW, failed);
  auto v = items_of(xcb_, active, XA_WINDOW, failed);
  if (a.empty()) return failed ? std::optional<std::optional<WindowId>>(std::optional<WindowId>()) : std::nullopt;
  // A stale root property names a window that is gone or does not name itself.
  auto b = items_of(xcb_, ask_property(xcb_, a[0], wm_check_, XA_WINDOW, 2), XA_WINDOW, failed);
  if (failed) return std::optional<WindowId>();
  if (b.empty() || b[0] != a[0]) return std::nullopt;
  if (v.empty() || v[0] == 0) return std::optional<WindowId>();
  return std::optional<WindowId>(v[0]);
}

std::optional<Result<ScreenRect>> X11WindowSystem::rect_pipelined(WindowId window) {
  if (xcb_ == nullptr) return std::nullopt;
  const auto w = xcb_window_t(window);
  auto geometry = xcb_get_geometry(xcb_, w);
  auto origin = xcb_translate_coordinates(xcb_, w, xcb_window_t(root_), 0, 0);
  auto frame_cookie = ask_property(xcb_, window, frame_extents_, XA_CARDINAL, 4);
  auto shadow_cookie = ask_property(xcb_, window, gtk_frame_extents_, XA_CARDINAL, 4);
  xcb_generic_error_t* e1 = nullptr;
  xcb_generic_error_t* e2 = nullptr;
  auto g = owned(xcb_get_geometry_reply(xcb_, geometry, &e1));
  auto t = owned(xcb_translate_coordinates_reply(xcb_, origin, &e2));
  bool failed = e1 != nullptr || e2 != nullptr;
  std::free(e1);
  std::free(e2);
  auto frame = items_of(xcb_, frame_cookie, XA_CARDINAL, failed);
  auto shadow = items_of(xcb_, shadow_cookie, XA_CARDINAL, failed);
  if (failed || !g || !t || !t->same_screen) return Result<ScreenRect>(fail("no such window"));
  // The window manager's frame adds to the edge, a client-side shadow takes away.
  long fl = 0, fr = 0, ft = 0, fb = 0;
  if (frame.size() == 4) fl = long(frame[0]), fr = long(frame[1]), ft = long(frame[2]), fb = long(frame[3]);
  if (shadow.size() == 4)
    fl -= long(shadow[0]), fr -= long(shadow[1]), ft -= long(shadow[2]), fb -= long(shadow[3]);
  const long x = t->dst_x, y = t->dst_y;
  return Result<ScreenRect>(
      ScreenRect{int32_t(x - fl), int32_t(y - ft), int32_t(x + long(g->width) + fr), int32_t(y + long(g->height) + fb)});
}

bool X11WindowSystem::window_manager_running() {
  Display* d = x_->display();
  const Atom check = x_->atom("_NET_SUPPORTING_WM_CHECK");
  auto a = cardinals(d, x_->root(), check, XA_WINDOW);
  if (a.empty()) return false;
  // A stale root property names a window that is gone or does not name itself.
  auto b = cardinals(d, a[0], check, XA_WINDOW);
  return !b.empty() && b[0] == a[0];
}

std::optional<WindowId> X11WindowSystem::active_locked() {
  Display* d = x_->display();
  if (window_manager_running()) {
    auto v = cardinals(d, x_->root(), x_->atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    if (v.empty() || v[0] == 0) return std::nullopt;
    return v[0];
  }
  Window focus;
  int revert;
  XGetInputFocus(d, &focus, &revert);
  if (focus == None || focus == PointerRoot) return std::nullopt;
  // Up to the child of the root: without a window manager that is the client.
  Window w = focus;
  while (true) {
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return std::nullopt;
    if (children) XFree(children);
    if (parent == root || parent == None) return w;
    w = parent;
  }
}

std::optional<WindowId> X11WindowSystem::foreground_window() {
  if (auto active = active_pipelined()) return *active;
  auto lock = x_->lock();
  x_->begin_trap();
  auto w = active_locked();
  if (x_->end_trap()) return std::nullopt;
  return w;
}

std::vector<WindowId> X11WindowSystem::top_level_windows() {
  auto lock = x_->lock();
  Display* d = x_->display();
  x_->begin_trap();
  std::vector<WindowId> out;
  if (window_manager_running()) {
    for (unsigned long w : cardinals(d, x_->root(), x_->atom("_NET_CLIENT_LIST"), XA_WINDOW)) out.push_back(w);
  } else {
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, x_->root(), &root, &parent, &children, &n)) {
      for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && !a.override_redirect) out.push_back(children[i]);
      }
    }
    if (children) XFree(children);
  }
  x_->end_trap();
  return out;
}

bool X11WindowSystem::exists(WindowId window) {
  if (window == 0) return false;
  auto lock = x_->lock();
  x_->begin_trap();
  XWindowAttributes a;
  const bool got = XGetWindowAttributes(x_->display(), window, &a) != 0;
  return !x_->end_trap() && got;
}

bool X11WindowSystem::is_visible(WindowId window) {
  if (window == 0) return false;
  auto lock = x_->lock();
  Display* d = x_->display();
  x_->begin_trap();
  XWindowAttributes a;
  bool visible = XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable;
  if (visible) {
    const Atom hidden = x_->atom("_NET_WM_STATE_HIDDEN");
    for (unsigned long s : cardinals(d, window, x_->atom("_NET_WM_STATE"), XA_ATOM))
      if (s == hidden) visible = false;
  }
  return !x_->end_trap() && visible;
}

std::optional<WindowId> X11WindowSystem::owner(WindowId window) {
  auto lock = x_->lock();
  x_->begin_trap();
  Window transient_for = None;
  const bool has = XGetTransientForHint(x_->display(), window, &transient_for) && transient_for != None;
  if (x_->end_trap() || !has) return std::nullopt;
  return transient_for;
}

Result<ScreenRect> X11WindowSystem::rect(WindowId window) {
  if (window == 0) return fail("no such window");
  if (auto r = rect_pipelined(window)) return std::move(*r);
  auto lock = x_->lock();
  Display* d = x_->display();
  x_->begin_trap();
  Window root, child;
  int gx, gy, x = 0, y = 0;
  unsigned int w = 0, h = 0, border, depth;
  const bool got = XGetGeometry(d, window, &root, &gx, &gy, &w, &h, &border, &depth) &&
                   XTranslateCoordinates(d, window, x_->root(), 0, 0, &x, &y, &child);
  // The window manager's frame adds to the edge, a client-side shadow takes away.
  auto frame = cardinals(d, window, x_->atom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
  auto shadow = cardinals(d, window, x_->atom("_GTK_FRAME_EXTENTS"), XA_CARDINAL);
  if (x_->end_trap() || !got) return fail("no such window");
  long fl = 0, fr = 0, ft = 0, fb = 0;
  if (frame.size() == 4) fl = long(frame[0]), fr = long(frame[1]), ft = long(frame[2]), fb = long(frame[3]);
  if (shadow.size() == 4)
    fl -= long(shadow[0]), fr -= long(shadow[1]), ft -= long(shadow[2]), fb -= long(shadow[3]);
  return ScreenRect{int32_t(x - fl), int32_t(y - ft), int32_t(x + long(w) + fr), int32_t(y + long(h) + fb)};
}

std::string X11WindowSystem::title(WindowId window) {
  auto lock = x_->lock();
  Display* d = x_->display();
  x_->begin_trap();
  std::string t = text_property(d, window, x_->atom("_NET_WM_NAME"), x_->atom("UTF8_STRING"));
  if (t.empty()) {
    XTextProperty p{};
    if (XGetWMName(d, window, &p) && p.value) {
      char** list = nullptr;
      int n = 0;
      if (Xutf8TextPropertyToTextList(d, &p, &list, &n) >= Success && n > 0 && list) t = list[0];
      if (list) XFreeStringList(list);
      XFree(p.value);
    }
  }
  if (x_->end_trap()) return {};
  return t;
}

std::optional<int64_t> X11WindowSystem::pid_of(Window w) {
  if (auto pid = client_process(x_->display(), w)) return pid;
  auto v = cardinals(x_->display(), w, x_->atom("_NET_WM_PID"), XA_CARDINAL);
  if (!v.empty() && v[0] > 0) return int64_t(v[0]);
  return std::nullopt;
}

ProcessLookup lookup_process(int64_t pid) {
  ProcessLookup p;
  p.pid = pid;
  const std::string dir = "/proc/" + std::to_string(pid);
  const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    p.failed = ProcessLookup::Failed::Open;
    p.open_error = os_error(errno);
    return p;
  }
  char buffer[4096];
  const ssize_t n = ::readlinkat(fd, "exe", buffer, sizeof buffer);
  if (n <= 0 || size_t(n) >= sizeof buffer) {
    ::close(fd);
    p.failed = ProcessLookup::Failed::Image;
    return p;
  }
  std::string path(buffer, size_t(n));
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  std::string name = path.substr(path.find_last_of('/') + 1);
  // A program run under Wine: its Windows file name is the first word of
  // its command line.
  if (is_wine_loader(name)) {
    const int cmd = ::openat(fd, "cmdline", O_RDONLY | O_CLOEXEC);
    if (cmd >= 0) {
      char line[4096];
      const ssize_t m = ::read(cmd, line, sizeof line);
      ::close(cmd);
      if (const auto fields = nul_fields(std::string_view(line, m > 0 ? size_t(m) : 0)); !fields.empty()) {
        const std::string first(fields.front());
        const size_t cut = first.find_last_of("\\/");
        std::string windows_name = cut == std::string::npos ? first : first.substr(cut + 1);
        if (!windows_name.empty() && windows_name != name) name = windows_name;
      }
    }
  }
  ::close(fd);
  p.file_name = std::move(name);
  return p;
}

ProcessLookup X11WindowSystem::owning_process(WindowId window) {
  std::optional<int64_t> pid;
  {
    auto lock = x_->lock();
    x_->begin_trap();
    pid = pid_of(window);
    if (x_->end_trap()) pid.reset();
  }
  if (!pid) {
    ProcessLookup p;
    p.failed = ProcessLookup::Failed::Open;
    p.open_error = os_error(ESRCH);
    return p;
  }
  return lookup_process(*pid);
}

Result<void> X11WindowSystem::activate(WindowId window, std::chrono::milliseconds limit) {
  if (window == 0) return fail("no window");
  {
    auto lock = x_->lock();
    Display* d = x_->display();
    x_->begin_trap();
    if (window_manager_running()) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = window;
      e.xclient.message_type = x_->atom("_NET_ACTIVE_WINDOW");
      e.xclient.format = 32;
      e.xclient.data.l[0] = 2;  // asked for by a pager-like tool: honoured at once
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, x_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
      XRaiseWindow(d, window);
      XSetInputFocus(d, window, RevertToParent, CurrentTime);
    }
    if (x_->end_trap()) return fail("the window could not be activated");
  }
  // Activation is asynchronous: wait for the window manager to confirm it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (foreground_window() == window) return ok();
    if (std::chrono::steady_clock::now() >= deadline) return fail("the window did not become active");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::vector<ScreenRect> X11WindowSystem::work_areas() {
  auto lock = x_->lock();
  Display* d = x_->display();
  x_->begin_trap();
  std::vector<ScreenRect> monitors;
  if (!has_monitor_list_) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    has_monitor_list_ = XRRQueryExtension(d, &event_base, &error_base) && XRRQueryVersion(d, &major, &minor) &&
                        (major > 1 || (major == 1 && minor >= 5));
  }
  if (*has_monitor_list_) {
    int n = 0;
    if (XRRMonitorInfo* m = XRRGetMonitors(d, x_->root(), True, &n)) {
      for (int i = 0; i < n; ++i) monitors.push_back(rect_of(m[i].x, m[i].y, m[i].width, m[i].height));
      XRRFreeMonitors(m);
    }
  }
  if (monitors.empty()) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, x_->root(), &a)) monitors.push_back(rect_of(0, 0, a.width, a.height));
  }
  // The window manager's work areas of the current desktop: one per monitor
  // where it says so, else one rectangle over the whole screen.
  auto desktop = cardinals(d, x_->root(), x_->atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL);
  const unsigned long current = desktop.empty() ? 0 : desktop[0];
  std::vector<ScreenRect> areas;
  const std::string per_monitor = "_GTK_WORKAREAS_D" + std::to_string(current);
  auto listed = cardinals(d, x_->root(), x_->atom(per_monitor.c_str()), XA_CARDINAL);
  for (size_t i = 0; i + 3 < listed.size(); i += 4)
    areas.push_back(rect_of(long(listed[i]), long(listed[i + 1]), long(listed[i + 2]), long(listed[i + 3])));
  if (areas.empty()) {
    auto all = cardinals(d, x_->root(), x_->atom("_NET_WORKAREA"), XA_CARDINAL);
    const size_t at = all.size() >= 4 * (current + 1) ? 4 * current : 0;
    if (all.size() >= at + 4)
      areas.push_back(rect_of(long(all[at]), long(all[at + 1]), long(all[at + 2]), long(all[at + 3])));
  }
  if (x_->end_trap()) return {};
  // Each monitor less what the work areas leave out of it; a monitor that no
  // work area meets stays whole.
  for (auto& m : monitors) {
    for (const auto& a : areas) {
      ScreenRect cut = intersection(m, a);
      if (!is_empty(cut)) {
        m = cut;
        break;
      }
    }
  }
  return monitors;
}

}  // namespace pellorin::platform::x11
