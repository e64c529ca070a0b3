#include "platform/x11/accessibility_x11.h"

#include <gio/gio.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace pellorin::platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr int kStateEditable = 7;
constexpr int kStateFocused = 12;
constexpr unsigned kRoleTerminal = 60;
constexpr unsigned kRoleToolBar = 63;
constexpr int kStateShowing = 25;
constexpr int kMostObjects = 5000;
constexpr int kMostAncestors = 32;
constexpr int kCallLimitMs = 300;

struct Object {
  std::string bus;
  std::string path;
};

std::string error_text(GError* error, const char* fallback) {
  std::string text = error ? error->message : fallback;
  g_clear_error(&error);
  return text;
}

// One search: its connection and its deadline.
class Search {
 public:
  Search(GDBusConnection* bus, Clock::time_point deadline) : bus_(bus), deadline_(deadline) {}

  // The reply of one call, or a failure past the deadline.
  Result<GVariant*> call(const std::string& dest, const std::string& path, const char* iface, const char* method,
                         GVariant* args, const char* reply_type) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    if (left <= 0) {
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return fail("the accessibility search ran out of time");
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, dest.c_str(), path.c_str(), iface, method, args,
                                                  G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  int(std::min<long long>(left, kCallLimitMs)), nullptr, &error);
    if (!reply) return fail(error_text(error, "the accessibility call failed"));
    return reply;
  }

  std::vector<Object> children(const Object& o) {
    std::vector<Object> out;
    auto reply = call(o.bus, o.path, kAccessible, "GetChildren", nullptr, "(a(so))");
    if (!reply.ok()) return out;
    GVariantIter* iter = nullptr;
    g_variant_get(*reply, "(a(so))", &iter);
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    while (g_variant_iter_next(iter, "(&s&o)", &bus, &path)) out.push_back({bus, path});
    g_variant_iter_free(iter);
    g_variant_unref(*reply);
    return out;
  }

  std::optional<uint64_t> states(const Object& o) {
    auto reply = call(o.bus, o.path, kAccessible, "GetState", nullptr, "(au)");
    if (!reply.ok()) return std::nullopt;
    GVariantIter* iter = nullptr;
    g_variant_get(*reply, "(au)", &iter);
    uint64_t bits = 0;
    guint32 word = 0;
    for (int i = 0; i < 2 && g_variant_iter_next(iter, "u", &word); ++i) bits |= uint64_t(word) << (32 * i);
    g_variant_iter_free(iter);
    g_variant_unref(*reply);
    return bits;
  }

  std::optional<Object> parent(const Object& o) {
    auto reply = call(o.bus, o.path, "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", kAccessible, "Parent"), "(v)");
    if (!reply.ok()) return std::nullopt;
    GVariant* inner = nullptr;
    g_variant_get(*reply, "(v)", &inner);
    std::optional<Object> out;
    if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE("(so)"))) {
      const gchar* bus = nullptr;
      const gchar* path = nullptr;
      g_variant_get(inner, "(&s&o)", &bus, &path);
      if (std::string_view(path) != "/org/a11y/atspi/null") out = Object{bus, path};
    }
    if (inner) g_variant_unref(inner);
    g_variant_unref(*reply);
    return out;
  }

  // The one unsigned number a call answers.
  std::optional<uint32_t> number(const std::string& dest, const std::string& path, const char* iface,
                                 const char* method, GVariant* args) {
    auto reply = call(dest, path, iface, method, args, "(u)");
    if (!reply.ok()) return std::nullopt;
    guint32 n = 0;
    g_variant_get(*reply, "(u)", &n);
    g_variant_unref(*reply);
    return n;
  }

  std::optional<uint32_t> pid_of(const std::string& bus_name) {
    return number("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "GetConnectionUnixProcessID", g_variant_new("(s)", bus_name.c_str()));
  }

  // The selected text of an object with the text interface; none without it.
  std::optional<std::string> selection(const Object& o) {
    auto n = call(o.bus, o.path, kText, "GetNSelections", nullptr, "(i)");
    if (!n.ok()) return std::nullopt;
    gint count = 0;
    g_variant_get(*n, "(i)", &count);
    g_variant_unref(*n);
    std::string text;
    for (gint i = 0; i < count; ++i) {
      auto range = call(o.bus, o.path, kText, "GetSelection", g_variant_new("(i)", i), "(ii)");
      if (!range.ok()) continue;
      gint start = 0, end = 0;
      g_variant_get(*range, "(ii)", &start, &end);
      g_variant_unref(*range);
      auto piece = call(o.bus, o.path, kText, "GetText", g_variant_new("(ii)", start, end), "(s)");
      if (!piece.ok()) continue;
      const gchar* s = nullptr;
      g_variant_get(*piece, "(&s)", &s);
      text += s ? s : "";
      g_variant_unref(*piece);
    }
    return text;
  }

  std::optional<uint32_t> role(const Object& o) { return number(o.bus, o.path, kAccessible, "GetRole", nullptr); }

  // The whole text of an object with the text interface; none without it.
  // Its length is asked first: not every program takes -1 for "to the end".
  std::optional<std::string> text(const Object& o) {
    auto count = call(o.bus, o.path, "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", kText, "CharacterCount"), "(v)");
    if (!count.ok()) return std::nullopt;
    GVariant* inner = nullptr;
    g_variant_get(*count, "(v)", &inner);
    gint32 length = inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(inner) : -1;
    if (inner) g_variant_unref(inner);
    g_variant_unref(*count);
    auto reply = call(o.bus, o.path, kText, "GetText", g_variant_new("(ii)", 0, length), "(s)");
    if (!reply.ok()) return std::nullopt;
    const gchar* s = nullptr;
    g_variant_get(*reply, "(&s)", &s);
    std::string out = s ? s : "";
    g_variant_unref(*reply);
    return out;
  }

  // The application of process `pid` on the bus.
  std::optional<Object> application(int64_t pid) {
    for (const Object& a : children({kRegistry, kRootPath}))
      if (auto p = pid_of(a.bus); p && int64_t(*p) == pid) return a;
    return std::nullopt;
  }

  // The focused object under `app`, depth first through showing objects.
  std::optional<Object> focused(const Object& app) {
    std::vector<Object> stack = children(app);
    std::reverse(stack.begin(), stack.end());
    int visited = 0;
    while (!stack.empty() && visited++ < kMostObjects && Clock::now() < deadline_) {
      Object o = std::move(stack.back());
      stack.pop_back();
      auto bits = states(o);
      if (!bits || !(*bits & (uint64_t(1) << kStateShowing))) continue;
      if (*bits & (uint64_t(1) << kStateFocused)) return o;
      auto kids = children(o);
      stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    return std::nullopt;
  }

 private:
  GDBusConnection* bus_;
  Clock::time_point deadline_;
};

GDBusConnection* connect(const std::string& address, std::string& why) {
  GError* error = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!c) why = error_text(error, "cannot connect");
  return c;
}

// The connection to the accessibility bus, made at first use and again after
// it closed; one search at a time goes over it.
class AtspiBus {
 public:
  ~AtspiBus() {
    if (bus_) g_object_unref(bus_);
  }

 protected:
  Result<void> connect_bus() {
    if (bus_ && !g_dbus_connection_is_closed(bus_)) return ok();
    if (bus_) g_clear_object(&bus_);
    std::string address;
    if (const char* env = g_getenv("AT_SPI_BUS_ADDRESS"); env && *env) {
      address = env;
    } else {
      // The session bus as the environment names it: never autolaunched.
      const char* session = g_getenv("DBUS_SESSION_BUS_ADDRESS");
      if (!session || !*session) return fail("no session bus");
      std::string why;
      GDBusConnection* s = connect(session, why);
      if (!s) return fail("the session bus is not reachable: " + why);
      GError* error = nullptr;
      GVariant* reply = g_dbus_connection_call_sync(s, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                    nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 1000,
                                                    nullptr, &error);
      g_dbus_connection_close_sync(s, nullptr, nullptr);
      g_object_unref(s);
      if (!reply) return fail("no accessibility bus: " + error_text(error, "no answer"));
      const gchar* a = nullptr;
      g_variant_get(reply, "(&s)", &a);
      address = a ? a : "";
      g_variant_unref(reply);
    }
    if (address.empty()) return fail("no accessibility bus");
    std::string why;
    bus_ = connect(address, why);
    if (!bus_) return fail("the accessibility bus is not reachable: " + why);
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
    return ok();
  }

  std::mutex mutex_;  // guards bus_ and the searches
  GDBusConnection* bus_ = nullptr;
};

class AtspiText : public AccessibleText, AtspiBus {
 public:
  Result<std::string> focused_selection(int64_t pid, std::chrono::milliseconds limit) override {
    std::lock_guard lock(mutex_);  // one search at a time over the one connection
    PELLORIN_TRY_VOID(connect_bus());
    Search search(bus_, Clock::now() + limit);
    auto app = search.application(pid);
    if (!app) return fail("the application is not on the accessibility bus");
    auto focused = search.focused(*app);
    if (!focused) return fail("no focused object");
    std::optional<Object> o = focused;
    for (int i = 0; o && i < kMostAncestors; ++i, o = search.parent(*o))
      if (auto text = search.selection(*o)) return std::move(*text);
    return fail("no text around the focused object");
  }

};

// An object's place in the bus, written as one id: "bus path".
std::string id_of(const Object& o) { return o.bus + " " + o.path; }
std::optional<Object> object_of(const std::string& id) {
  const auto blank = id.find(' ');
  if (blank == std::string::npos) return std::nullopt;
  return Object{id.substr(0, blank), id.substr(blank + 1)};
}

class AtspiFocusedFields : public FocusedFields, AtspiBus {
 public:
  FocusLook focused(std::int64_t pid, std::chrono::milliseconds limit) override {
    std::lock_guard lock(mutex_);
    if (!connect_bus().ok()) return FocusLook::none(FocusLook::Kind::NoBus);
    Search search(bus_, Clock::now() + limit);
    auto app = search.application(pid);
    if (!app) return FocusLook::none(FocusLook::Kind::NotOnBus);
    // On the bus, but with nothing focused: the tree is not (yet) told.
    auto focused = search.focused(*app);
    if (!focused) return FocusLook::none(FocusLook::Kind::NotOnBus);
    auto field = describe(search, *focused, true);
    if (!field) return FocusLook::none(FocusLook::Kind::RanOut);
    return FocusLook::of(std::move(*field));
  }

  FocusLook read(const FocusedField& field, std::chrono::milliseconds limit) override {
    std::lock_guard lock(mutex_);
    auto o = object_of(field.id);
    if (!o) return FocusLook::none(FocusLook::Kind::NotOnBus);
    if (!connect_bus().ok()) return FocusLook::none(FocusLook::Kind::NoBus);
    Search search(bus_, Clock::now() + limit);
    auto now = describe(search, *o, false);
    if (!now) return FocusLook::none(FocusLook::Kind::RanOut);
    return FocusLook::of(std::move(*now));
  }

 private:
  // A text field: editable, with text, not a terminal, and not in a tool bar
  // (a browser's address and search bars are; a page's fields are not).
  std::optional<FocusedField> describe(Search& search, const Object& o, bool look_at_ancestors) {
    auto bits = search.states(o);
    if (!bits) return std::nullopt;
    FocusedField out;
    out.id = id_of(o);
    const bool focused = *bits & (uint64_t(1) << kStateFocused);
    const bool editable = *bits & (uint64_t(1) << kStateEditable);
    auto text = search.text(o);
    if (!focused || !editable || !text) return out;
    out.text = std::move(*text);
    auto role = search.role(o);
    if (!role) return std::nullopt;
    if (*role == kRoleTerminal) return out;
    if (look_at_ancestors) {
      std::optional<Object> up = search.parent(o);
      for (int i = 0; up && i < kMostAncestors; ++i, up = search.parent(*up)) {
        auto r = search.role(*up);
        if (!r) return std::nullopt;
        if (*r == kRoleToolBar) return out;
      }
    }
    out.text_field = true;
    return out;
  }
};

}  // namespace

std::shared_ptr<AccessibleText> open_accessible_text() { return std::make_shared<AtspiText>(); }

std::shared_ptr<FocusedFields> open_focused_fields() { return std::make_shared<AtspiFocusedFields>(); }

}  // namespace pellorin::platform::x11
