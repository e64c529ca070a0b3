#include "platform/x11/accessibility_x11.h"

#include <gio/gio.h>
#include <gio/gunixconnection.h>
#include <gio/gunixcredentialsmessage.h>
#include <gio/gunixfdlist.h>
#include <gio/gunixfdmessage.h>
#include <gio/gunixsocketaddress.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace pellorin::platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kHypertext = "org.a11y.atspi.Hypertext";
constexpr const char* kHyperlink = "org.a11y.atspi.Hyperlink";
constexpr const char* kCollection = "org.a11y.atspi.Collection";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr int kStateEditable = 7;
constexpr int kStateFocused = 12;
constexpr int kStateShowing = 25;
constexpr unsigned kRoleImage = 27;
constexpr unsigned kRoleTerminal = 60;
constexpr unsigned kRoleToolBar = 63;
constexpr unsigned kRoleDocumentWeb = 95;
constexpr int kMostObjects = 5000;
constexpr int kMostAncestors = 32;
// Embedded objects of a field: how deep they are read, and how many in all.
constexpr int kMostDepth = 4;
constexpr int kMostEmbedded = 256;
// One call's limit, how long a look waits for the connection that is being
// made, and how long one attempt to make it may take before a later look
// starts another.
constexpr milliseconds kCallLimit{300};
constexpr milliseconds kConnectWait{300};
constexpr milliseconds kAttemptLimit{10000};
// How long a field's place (in a tool bar or not) is kept.
constexpr milliseconds kPlaceKept{10000};
// The object replacement character, which stands for each embedded object.
constexpr std::string_view kEmbedded = "\xEF\xBF\xBC";

// Children that a rich field shows as blocks of their own: its lines.
bool is_block_role(uint32_t role) {
  switch (role) {
    case 31:   // list
    case 32:   // list item
    case 39:   // panel
    case 71:   // header
    case 72:   // footer
    case 73:   // paragraph
    case 81:   // caption
    case 83:   // heading
    case 85:   // section
    case 87:   // form
    case 90:   // table row
    case 99:   // grouping
    case 105:  // block quote
    case 109:  // article
      return true;
    default:
      return false;
  }
}

struct Object {
  std::string bus;
  std::string path;
};

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;

// One call of a batch.
struct Call {
  std::string dest;
  std::string path;
  const char* iface;
  const char* method;
  GVariant* args;  // floating, or null
  const char* reply_type;
};

Call property(const Object& o, const char* iface, const char* name) {
  return {o.bus, o.path, kProperties, "Get", g_variant_new("(ss)", iface, name), "(v)"};
}
Call method(const Object& o, const char* iface, const char* name, GVariant* args, const char* reply_type) {
  return {o.bus, o.path, iface, name, args, reply_type};
}

// The number of characters (code points) of UTF-8 text.
long characters(std::string_view text) {
  return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

std::optional<int32_t> int_of(const Variant& v) {
  if (!v) return std::nullopt;
  if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE("(i)"))) {
    gint32 n = 0;
    g_variant_get(v.get(), "(i)", &n);
    return n;
  }
  if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE("(u)"))) {
    guint32 n = 0;
    g_variant_get(v.get(), "(u)", &n);
    return int32_t(n);
  }
  if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE("(v)"))) {
    GVariant* inner = nullptr;
    g_variant_get(v.get(), "(v)", &inner);
    std::optional<int32_t> out;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_INT32)) out = g_variant_get_int32(inner);
    else if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) out = int32_t(g_variant_get_uint32(inner));
    g_variant_unref(inner);
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> string_of(const Variant& v) {
  if (!v || !g_variant_is_of_type(v.get(), G_VARIANT_TYPE("(s)"))) return std::nullopt;
  const gchar* s = nullptr;
  g_variant_get(v.get(), "(&s)", &s);
  return std::string(s ? s : "");
}

// An object reference, answered as (so) or as a property (v) holding one.
std::optional<Object> object_of(const Variant& v) {
  if (!v) return std::nullopt;
  GVariant* ref = nullptr;
  if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE("(v)"))) g_variant_get(v.get(), "(v)", &ref);
  else if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE("((so))"))) g_variant_get(v.get(), "(@(so))", &ref);
  if (!ref) return std::nullopt;
  std::optional<Object> out;
  if (g_variant_is_of_type(ref, G_VARIANT_TYPE("(so)"))) {
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    g_variant_get(ref, "(&s&o)", &bus, &path);
    if (std::string_view(path) != kNullPath) out = Object{bus, path};
  }
  g_variant_unref(ref);
  return out;
}

std::optional<std::vector<Object>> objects_of(const Variant& v) {
  if (!v || !g_variant_is_of_type(v.get(), G_VARIANT_TYPE("(a(so))"))) return std::nullopt;
  std::vector<Object> out;
  GVariantIter* iter = nullptr;
  g_variant_get(v.get(), "(a(so))", &iter);
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  while (g_variant_iter_next(iter, "(&s&o)", &bus, &path)) out.push_back({bus, path});
  g_variant_iter_free(iter);
  return out;
}

std::optional<uint64_t> states_of(const Variant& v) {
  if (!v || !g_variant_is_of_type(v.get(), G_VARIANT_TYPE("(au)"))) return std::nullopt;
  GVariantIter* iter = nullptr;
  g_variant_get(v.get(), "(au)", &iter);
  uint64_t bits = 0;
  guint32 word = 0;
  for (int i = 0; i < 2 && g_variant_iter_next(iter, "u", &word); ++i) bits |= uint64_t(word) << (32 * i);
  g_variant_iter_free(iter);
  return bits;
}

bool has(uint64_t bits, int state) { return bits & (uint64_t(1) << state); }

// One look or read: its connection and its deadline. Calls go out in batches,
// all of a batch at once, so that a batch costs one round trip; each call has
// its limit, and none outlives the deadline.
class Search {
 public:
  Search(GDBusConnection* bus, Clock::time_point deadline)
      : bus_(bus), deadline_(deadline), context_(g_main_context_new()) {}
  ~Search() { g_main_context_unref(context_); }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  // The replies in the order of the calls; null for each that failed.
  std::vector<Variant> batch(std::vector<Call> calls) {
    std::vector<Variant> out(calls.size());
    const auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) {
      for (auto& c : calls)
        if (c.args) g_variant_unref(g_variant_ref_sink(c.args));
      if (!calls.empty()) ran_out_ = true;
      return out;
    }
    // One call alone waits at most kCallLimit; the calls of a larger batch,
    // which a program answers one after another, share its limit, and none
    // outlives the deadline.
    const int timeout = int(std::min<milliseconds>(left, kCallLimit * calls.size()).count());
    size_t remaining = calls.size();
    std::vector<Pending> pending(calls.size());
    // The replies and the calls' own time limits come on this search's own
    // context, which only this thread runs.
    g_main_context_push_thread_default(context_);
    for (size_t i = 0; i < calls.size(); ++i) {
      pending[i] = {this, &out[i], &remaining};
      const Call& c = calls[i];
      g_dbus_connection_call(bus_, c.dest.c_str(), c.path.c_str(), c.iface, c.method, c.args,
                             G_VARIANT_TYPE(c.reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout, nullptr,
                             &Search::on_reply, &pending[i]);
    }
    while (remaining > 0) g_main_context_iteration(context_, TRUE);
    g_main_context_pop_thread_default(context_);
    return out;
  }

  Variant call(Call c) {
    std::vector<Call> one;
    one.push_back(std::move(c));
    return std::move(batch(std::move(one))[0]);
  }

  // Whether a call went unanswered within its limit, or the deadline passed.
  bool ran_out() const { return ran_out_ || Clock::now() >= deadline_; }
  // Whether any call was answered, by a reply or by an error of the peer.
  bool answered() const { return answered_; }
  // Whether a call went to a bus name that no connection has any more: the
  // program it was asked of has left the bus.
  bool peer_gone() const { return peer_gone_; }

  std::vector<Object> children(const Object& o) {
    return objects_of(call(method(o, kAccessible, "GetChildren", nullptr, "(a(so))"))).value_or(std::vector<Object>{});
  }

 private:
  static void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
      p->slot->reset(reply);
      p->search->answered_ = true;
    } else {
      if (g_dbus_error_is_remote_error(error)) {
        p->search->answered_ = true;
        gchar* name = g_dbus_error_get_remote_error(error);
        const std::string_view n = name ? name : "";
        if (n == "org.freedesktop.DBus.Error.ServiceUnknown" || n == "org.freedesktop.DBus.Error.NameHasNoOwner")
          p->search->peer_gone_ = true;
        g_free(name);
      } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) p->search->ran_out_ = true;
      g_clear_error(&error);
    }
    --*p->remaining;
  }
  struct Pending {
    Search* search;
    Variant* slot;
    size_t* remaining;
  };

  GDBusConnection* bus_;
  Clock::time_point deadline_;
  GMainContext* context_;
  bool ran_out_ = false;
  bool answered_ = false;
  bool peer_gone_ = false;
};

// The connection to the accessibility bus, made off the looks' path: each
// attempt runs on a thread of its own (finding the bus's address on the
// session bus, then connecting to it), and a look waits for it only within
// its own limit. A connection that broke is made again at the next look; an
// attempt stuck past kAttemptLimit is given up and another started. No lock
// is held across anything that can wait.
class BusLink {
 public:
  BusLink() : state_(std::make_shared<State>()) {
    register_connection_types();
    // Made ready before the first look needs it.
    std::lock_guard lock(state_->mutex);
    start(state_);
  }
  ~BusLink() {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
    if (state_->attempt) g_cancellable_cancel(state_->attempt->cancel);
    if (state_->bus) g_clear_object(&state_->bus);
  }
  BusLink(const BusLink&) = delete;
  BusLink& operator=(const BusLink&) = delete;

  struct Ready {
    Connection bus;
    uint64_t generation = 0;  // changes with each new connection
  };
  // The open connection, waiting at most `wait` for one being made; none
  // when none is ready by then.
  Ready connection(milliseconds wait) {
    const auto until = Clock::now() + wait;
    std::unique_lock lock(state_->mutex);
    if (!usable(*state_)) {
      std::shared_ptr<Attempt> mine = state_->attempt;
      if (!mine || Clock::now() - mine->started > kAttemptLimit) mine = start(state_);
      if (mine)
        state_->changed.wait_until(lock, until, [&] { return usable(*state_) || state_->attempt != mine; });
    }
    if (!usable(*state_)) return {};
    return {Connection(G_DBUS_CONNECTION(g_object_ref(state_->bus))), state_->generation};
  }

 private:
  struct Attempt {
    GCancellable* cancel = g_cancellable_new();
    Clock::time_point started = Clock::now();
    ~Attempt() { g_object_unref(cancel); }
  };
  struct State {
    std::mutex mutex;  // guards the members below; held for no call
    std::condition_variable changed;
    GDBusConnection* bus = nullptr;
    uint64_t generation = 0;
    std::shared_ptr<Attempt> attempt;  // the one in flight, if any
    bool closing = false;
  };

  // Whether the connection is open; a closed one is dropped.
  static bool usable(State& s) {
    if (s.bus && g_dbus_connection_is_closed(s.bus)) g_clear_object(&s.bus);
    return s.bus != nullptr;
  }

  // GLib registers a type the first time it is asked for, each under a lock
  // of its own, and a registration can wait for a class that another thread
  // is initialising. The link is made at start, while the window's thread is
  // setting up GTK and the web engine with the same GIO types: a start was
  // seen to hang with the window's thread waiting for GTask while the
  // connection's thread registered it. So the types a connection uses are
  // registered by the thread that makes the link, before its first attempt
  // runs: GTask and the D-Bus, socket and stream types, the socket streams
  // through a connection over a socket pair.
  static void register_connection_types() {
    static const bool registered = [] {
      for (GType type : {G_TYPE_TASK, G_TYPE_CANCELLABLE, G_TYPE_DBUS_CONNECTION, G_TYPE_DBUS_MESSAGE,
                         G_TYPE_DBUS_AUTH_OBSERVER, G_TYPE_SOCKET_CLIENT, G_TYPE_SOCKET, G_TYPE_SOCKET_CONNECTION,
                         G_TYPE_UNIX_CONNECTION, G_TYPE_TCP_CONNECTION, G_TYPE_UNIX_SOCKET_ADDRESS,
                         G_TYPE_INET_SOCKET_ADDRESS, G_TYPE_NETWORK_ADDRESS, G_TYPE_CREDENTIALS,
                         G_TYPE_UNIX_CREDENTIALS_MESSAGE, G_TYPE_UNIX_FD_LIST, G_TYPE_UNIX_FD_MESSAGE,
                         G_TYPE_DATA_INPUT_STREAM, G_TYPE_BUFFERED_INPUT_STREAM, G_TYPE_MEMORY_INPUT_STREAM,
                         G_TYPE_MEMORY_OUTPUT_STREAM})
        g_type_ensure(type);
      int pair[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
        GSocket* socket = g_socket_new_from_fd(pair[0], nullptr);
        if (socket) {
          GSocketConnection* c = g_socket_connection_factory_create_connection(socket);
          g_io_stream_get_input_stream(G_IO_STREAM(c));
          g_io_stream_get_output_stream(G_IO_STREAM(c));
          g_object_unref(c);
          g_object_unref(socket);  // closes pair[0]
        } else {
          close(pair[0]);
        }
        close(pair[1]);
      }
      return true;
    }();
    (void)registered;
  }

  // Starts an attempt (the mutex held); a stuck one before it is given up.
  static std::shared_ptr<Attempt> start(const std::shared_ptr<State>& s) {
    if (s->attempt) g_cancellable_cancel(s->attempt->cancel);
    s->attempt.reset();
    auto attempt = std::make_shared<Attempt>();
    // The environment is read here, on the looking thread, not beside it.
    const char* named = g_getenv("AT_SPI_BUS_ADDRESS");
    const char* session = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string a11y = named ? named : "";
    std::string session_address = session ? session : "";
    try {
      std::thread(run, s, attempt, std::move(a11y), std::move(session_address)).detach();
    } catch (const std::system_error&) {
      return nullptr;
    }
    s->attempt = attempt;
    return attempt;
  }

  static GDBusConnection* connect(const std::string& address, GCancellable* cancel) {
    GError* error = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancel, &error);
    g_clear_error(&error);
    if (c) g_dbus_connection_set_exit_on_close(c, FALSE);
    return c;
  }

  // The accessibility bus's address: as the environment names it, else as
  // the session bus that the environment names tells it (never autolaunched).
  static std::string address(const std::string& named, const std::string& session, GCancellable* cancel) {
    if (!named.empty()) return named;
    if (session.empty()) return "";
    GDBusConnection* s = connect(session, cancel);
    if (!s) return "";
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(s, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                  nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                  int(kAttemptLimit.count()), cancel, &error);
    g_clear_error(&error);
    g_dbus_connection_close(s, nullptr, nullptr, nullptr);
    g_object_unref(s);
    if (!reply) return "";
    const gchar* a = nullptr;
    g_variant_get(reply, "(&s)", &a);
    std::string out = a ? a : "";
    g_variant_unref(reply);
    return out;
  }

  static void run(std::shared_ptr<State> s, std::shared_ptr<Attempt> attempt, std::string named,
                  std::string session) {
    const std::string a11y = address(named, session, attempt->cancel);
    GDBusConnection* bus = a11y.empty() ? nullptr : connect(a11y, attempt->cancel);
    {
      std::lock_guard lock(s->mutex);
      if (bus && !s->closing && !usable(*s)) {
        s->bus = bus;
        ++s->generation;
        bus = nullptr;
      }
      if (s->attempt == attempt) s->attempt.reset();
    }
    s->changed.notify_all();
    if (bus) g_object_unref(bus);
  }

  std::shared_ptr<State> state_;
};

// An object's place in the bus, written as one id: "bus path".
std::string id_of(const Object& o) { return o.bus + " " + o.path; }
std::optional<Object> parse_id(const std::string& id) {
  const auto blank = id.find(' ');
  if (blank == std::string::npos) return std::nullopt;
  return Object{id.substr(0, blank), id.substr(blank + 1)};
}

// The bus name's process, remembered per connection: a bus never hands the
// same unique name to two connections.
class ProcessNames {
 public:
  std::optional<int64_t> find(uint64_t generation, const std::string& name) {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return std::nullopt;
    auto it = pids_.find(name);
    if (it == pids_.end()) return std::nullopt;
    return it->second;
  }
  void remember(uint64_t generation, const std::string& name, int64_t pid) {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || pids_.size() > 1024) {
      pids_.clear();
      generation_ = generation;
    }
    pids_[name] = pid;
  }

 private:
  std::mutex mutex_;  // guards the members below
  uint64_t generation_ = 0;
  std::map<std::string, int64_t> pids_;
};

// The application of process `pid` on the bus: NoBus when the bus does not
// answer, NotOnBus when it answers without a registry (no program can be on
// it then) or the process is not among the registry's applications.
struct Application {
  FocusLook::Kind kind = FocusLook::Kind::NoBus;
  Object app;
};
Application find_application(Search& search, ProcessNames& names, uint64_t generation, int64_t pid) {
  auto apps = objects_of(search.call(method({kRegistry, kRootPath}, kAccessible, "GetChildren", nullptr, "(a(so))")));
  if (!apps) return {search.answered() ? FocusLook::Kind::NotOnBus : FocusLook::Kind::NoBus, {}};
  std::vector<Call> asks;
  std::vector<const Object*> asked;
  for (const Object& a : *apps) {
    if (auto known = names.find(generation, a.bus)) {
      if (*known == pid) return {FocusLook::Kind::Told, a};
      continue;
    }
    asks.push_back({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", g_variant_new("(s)", a.bus.c_str()), "(u)"});
    asked.push_back(&a);
  }
  auto replies = search.batch(std::move(asks));
  bool all_told = true;
  std::optional<Object> found;
  for (size_t i = 0; i < replies.size(); ++i) {
    auto p = int_of(replies[i]);
    if (!p) {
      all_told = all_told && !search.ran_out();
      continue;
    }
    names.remember(generation, asked[i]->bus, uint32_t(*p));
    if (!found && uint32_t(*p) == pid) found = *asked[i];
  }
  if (found) return {FocusLook::Kind::Told, *found};
  return {all_told ? FocusLook::Kind::NotOnBus : FocusLook::Kind::NoBus, {}};
}

// The focused and showing object under `app` as the program's own search of
// its tree finds it (the collection interface): one round trip. Unset where
// the program has no such search, or finds none or more than one (Firefox
// keeps a page's field focused while its address bar has the focus).
Call collection_call(const Object& app) {
  GVariantBuilder states;
  g_variant_builder_init(&states, G_VARIANT_TYPE("ai"));
  const uint64_t bits = (uint64_t(1) << kStateFocused) | (uint64_t(1) << kStateShowing);
  g_variant_builder_add(&states, "i", gint32(uint32_t(bits)));
  g_variant_builder_add(&states, "i", gint32(uint32_t(bits >> 32)));
  constexpr gint32 kMatchAll = 1;
  constexpr guint32 kCanonical = 1;
  GVariant* rule = g_variant_new("(aiia{ss}iaiiasib)", &states, kMatchAll, nullptr, kMatchAll, nullptr, kMatchAll,
                                 nullptr, kMatchAll, FALSE);
  return method(app, kCollection, "GetMatches", g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule, kCanonical, 2, TRUE),
                "(a(so))");
}
std::optional<Object> collection_found(const Variant& reply) {
  auto found = objects_of(reply);
  if (!found || found->size() != 1) return std::nullopt;
  return found->front();
}
std::optional<Object> collection_focused(Search& search, const Object& app) {
  return collection_found(search.call(collection_call(app)));
}

struct Focused {
  std::optional<Object> object;
  bool whole = true;  // false: the search ran out before it could tell
};

// The focused object under `app`, level by level through showing objects,
// each level's states and then its children in one batch. A focused object
// that is not editable may not be the real focus (Chromium marks
// the page's document and the blocks around a field focused as well as the
// field, and may mark an empty document focused beside the page's own, whose
// field is not always found inside it): the search goes on, an editable
// focused object ends it, and else the first focused one found stands.
Focused find_focused(Search& search, const Object& app) {
  Focused out;
  std::vector<Object> level = search.children(app);
  int visited = 0;
  while (!level.empty()) {
    if (visited >= kMostObjects || search.ran_out()) {
      out.whole = false;
      break;
    }
    if (int(level.size()) > kMostObjects - visited) level.resize(kMostObjects - visited);
    visited += int(level.size());
    std::vector<Call> asks;
    for (const Object& o : level) asks.push_back(method(o, kAccessible, "GetState", nullptr, "(au)"));
    auto states = search.batch(std::move(asks));
    asks.clear();
    std::vector<Object> showing;
    std::vector<Object> focused;  // not editable
    for (size_t i = 0; i < level.size(); ++i) {
      auto bits = states_of(states[i]);
      if (!bits || !has(*bits, kStateShowing)) continue;
      if (has(*bits, kStateFocused)) {
        if (has(*bits, kStateEditable)) return {level[i], true};
        focused.push_back(level[i]);
      }
      showing.push_back(level[i]);
    }
    if (!focused.empty() && !out.object) out.object = focused.front();
    for (const Object& o : showing) asks.push_back(method(o, kAccessible, "GetChildren", nullptr, "(a(so))"));
    auto kids = search.batch(std::move(asks));
    std::vector<Object> next;
    for (auto& k : kids)
      if (auto list = objects_of(k)) next.insert(next.end(), list->begin(), list->end());
    level = std::move(next);
  }
  // A call that went unanswered may have hidden the focus.
  if (search.ran_out()) out.whole = false;
  return out;
}

// The same, where the program's own search finds one focused object that is
// editable: that one, checked by its states.
Focused find_focused_editable_first(Search& search, const Object& app) {
  if (auto told = collection_focused(search, app)) {
    auto bits = states_of(search.call(method(*told, kAccessible, "GetState", nullptr, "(au)")));
    if (bits && has(*bits, kStateFocused) && has(*bits, kStateEditable)) return {told, true};
  }
  return find_focused(search, app);
}

// What a read needs of one object with text, asked in one batch.
struct TextObject {
  Object o;
  std::optional<uint32_t> role;
  std::optional<int32_t> count;    // its characters; none without the text interface
  std::optional<std::string> text;  // its whole text
  std::optional<std::vector<Object>> children;
};

void ask_text(std::vector<Call>& asks, const Object& o) {
  asks.push_back(method(o, kAccessible, "GetRole", nullptr, "(u)"));
  asks.push_back(property(o, kText, "CharacterCount"));
  // Most programs take -1 for "to the end"; where one does not, the text is
  // asked again with its length.
  asks.push_back(method(o, kText, "GetText", g_variant_new("(ii)", 0, -1), "(s)"));
  asks.push_back(method(o, kAccessible, "GetChildren", nullptr, "(a(so))"));
}
constexpr size_t kTextAsks = 4;

TextObject told_text(const Object& o, std::vector<Variant>& replies, size_t at) {
  TextObject t{o, {}, {}, {}, {}};
  if (auto r = int_of(replies[at])) t.role = uint32_t(*r);
  t.count = int_of(replies[at + 1]);
  t.text = string_of(replies[at + 2]);
  t.children = objects_of(replies[at + 3]);
  return t;
}

// The texts read whole where "to the end" was not taken.
void complete_texts(Search& search, std::vector<TextObject*> objects) {
  std::vector<Call> asks;
  std::vector<TextObject*> asked;
  for (TextObject* t : objects) {
    if (!t->count || (t->text && characters(*t->text) == *t->count)) continue;
    asks.push_back(method(t->o, kText, "GetText", g_variant_new("(ii)", 0, *t->count), "(s)"));
    asked.push_back(t);
  }
  auto replies = search.batch(std::move(asks));
  for (size_t i = 0; i < replies.size(); ++i) asked[i]->text = string_of(replies[i]);
}

// The embedded objects of a text by the character offset of their U+FFFC: the
// children in their order where there are as many as U+FFFC, else as the
// hypertext interface links them.
std::map<long, Object> embedded_objects(Search& search, const TextObject& t, const std::vector<long>& offsets) {
  std::map<long, Object> out;
  if (t.children && t.children->size() == offsets.size()) {
    for (size_t i = 0; i < offsets.size(); ++i) out[offsets[i]] = (*t.children)[i];
    return out;
  }
  auto n = int_of(search.call(method(t.o, kHypertext, "GetNLinks", nullptr, "(i)")));
  if (!n || *n <= 0) return out;
  std::vector<Call> asks;
  for (int i = 0; i < std::min(*n, kMostEmbedded); ++i)
    asks.push_back(method(t.o, kHypertext, "GetLink", g_variant_new("(i)", i), "((so))"));
  auto links = search.batch(std::move(asks));
  asks.clear();
  std::vector<Object> linked;
  for (auto& l : links)
    if (auto o = object_of(l)) linked.push_back(*o);
  for (const Object& l : linked) {
    asks.push_back(property(l, kHyperlink, "StartIndex"));
    asks.push_back(method(l, kHyperlink, "GetObject", g_variant_new("(i)", 0), "((so))"));
  }
  auto told = search.batch(std::move(asks));
  for (size_t i = 0; i < linked.size(); ++i) {
    auto start = int_of(told[2 * i]);
    auto object = object_of(told[2 * i + 1]);
    if (start && object) out[*start] = *object;
  }
  return out;
}

// A text as its program shows it: each U+FFFC that stands for a child with
// text replaced by the child's own text (read the same way, `depth` levels
// down), a block child on a line of its own; one that stands for a picture or
// an attachment kept, and counted in `embedded`. `budget` bounds the objects
// read in all.
std::string spliced(Search& search, const TextObject& t, int depth, int& budget, int& embedded) {
  const std::string& text = *t.text;
  std::vector<long> offsets;
  long offset = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (text.compare(i, kEmbedded.size(), kEmbedded) == 0) offsets.push_back(offset);
    ++offset;
  }
  const bool has_children = t.children && !t.children->empty();
  if (offsets.empty() && !has_children) return text;
  std::map<long, Object> objects;
  if (!offsets.empty() && depth < kMostDepth && budget > 0) objects = embedded_objects(search, t, offsets);
  // Children that no U+FFFC stands for (a GTK text view keeps the widgets at
  // its child anchors out of its text): the pictures and attachments among
  // them are counted all the same.
  if (has_children && depth < kMostDepth) {
    std::set<std::string> linked;
    for (const auto& [at, o] : objects) linked.insert(id_of(o));
    std::vector<Call> asks;
    for (const Object& c : *t.children) {
      if (budget <= 0) break;
      if (linked.count(id_of(c))) continue;
      --budget;
      asks.push_back(method(c, kAccessible, "GetRole", nullptr, "(u)"));
      asks.push_back(property(c, kText, "CharacterCount"));
    }
    auto told = search.batch(std::move(asks));
    for (size_t i = 0; i + 1 < told.size(); i += 2) {
      auto role = int_of(told[i]);
      if (role && (uint32_t(*role) == kRoleImage || !int_of(told[i + 1]))) ++embedded;
    }
  }
  if (offsets.empty()) return text;
  // Each child's text, all of them in one batch.
  std::vector<Call> asks;
  std::vector<long> asked;
  for (const auto& [at, o] : objects) {
    if (budget <= 0) break;
    --budget;
    ask_text(asks, o);
    asked.push_back(at);
  }
  auto replies = search.batch(std::move(asks));
  std::map<long, TextObject> children;
  for (size_t i = 0; i < asked.size(); ++i) children.emplace(asked[i], told_text(objects[asked[i]], replies, i * kTextAsks));
  std::vector<TextObject*> all;
  for (auto& [at, c] : children) all.push_back(&c);
  complete_texts(search, all);

  std::string out;
  bool after_block = false;
  auto put = [&](std::string_view piece) {
    if (piece.empty()) return;
    if (after_block && piece.front() != '\n') out += '\n';
    after_block = false;
    out += piece;
  };
  offset = 0;
  for (size_t i = 0; i < text.size(); ++offset) {
    size_t length = 1;
    while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) ++length;
    const std::string_view character(text.data() + i, length);
    i += length;
    auto child = character == kEmbedded ? children.find(offset) : children.end();
    if (child == children.end()) {
      if (character == kEmbedded) ++embedded;
      put(character);
      continue;
    }
    const TextObject& c = child->second;
    const bool block = c.role && is_block_role(*c.role);
    const bool picture = !c.text || (c.role && *c.role == kRoleImage) || (c.text->empty() && !block);
    if (picture) {
      ++embedded;
      put(character);
      continue;
    }
    const std::string inner = spliced(search, c, depth + 1, budget, embedded);
    if (block) {
      if (after_block || (!out.empty() && out.back() != '\n')) out += '\n';
      out += inner;
      after_block = true;
    } else {
      put(inner);
    }
  }
  return out;
}

class AtspiText : public AccessibleText {
 public:
  Result<std::string> focused_selection(int64_t pid, std::chrono::milliseconds limit) override {
    const auto deadline = Clock::now() + limit;
    auto ready = link_.connection(std::min(limit, kConnectWait));
    if (!ready.bus) return fail("no accessibility bus");
    Search search(ready.bus.get(), deadline);
    auto app = find_application(search, names_, ready.generation, pid);
    if (app.kind != FocusLook::Kind::Told) return fail("the application is not on the accessibility bus");
    auto focused = find_focused_editable_first(search, app.app);
    if (!focused.object) return fail("no focused object");
    std::optional<Object> o = focused.object;
    for (int i = 0; o && i < kMostAncestors; ++i, o = object_of(search.call(property(*o, kAccessible, "Parent"))))
      if (auto text = selection(search, *o)) return std::move(*text);
    return fail("no text around the focused object");
  }

 private:
  // The selected text of an object with the text interface; none without it.
  static std::optional<std::string> selection(Search& search, const Object& o) {
    auto n = int_of(search.call(method(o, kText, "GetNSelections", nullptr, "(i)")));
    if (!n) return std::nullopt;
    std::string text;
    for (gint i = 0; i < *n; ++i) {
      auto range = search.call(method(o, kText, "GetSelection", g_variant_new("(i)", i), "(ii)"));
      if (!range) continue;
      gint start = 0, end = 0;
      g_variant_get(range.get(), "(ii)", &start, &end);
      if (auto piece = string_of(search.call(method(o, kText, "GetText", g_variant_new("(ii)", start, end), "(s)"))))
        text += *piece;
    }
    return text;
  }

  BusLink link_;
  ProcessNames names_;
};

class AtspiFocusedFields : public FocusedFields {
 public:
  // Under load each round trip to a browser waits for its busy threads, so a
  // look makes as few as it can: the program's application object is kept
  // from the last look (asked of the registry again once the program has
  // left the bus), the object that its own search finds is described at once
  // (its states come in the same batch as its text), and a field's place
  // outside the browser's bars is kept for a short while (see describe).
  FocusLook focused(std::int64_t pid, std::chrono::milliseconds limit) override {
    using Kind = FocusLook::Kind;
    const auto deadline = Clock::now() + limit;
    auto ready = link_.connection(std::min(limit, kConnectWait));
    if (!ready.bus) return FocusLook::none(Kind::NoBus);
    if (auto app = known_application(ready.generation, pid)) {
      Search search(ready.bus.get(), deadline);
      FocusLook look = look_in(search, *app);
      if (!search.peer_gone()) return look;
      forget_application(pid);
      // It was on the bus a moment ago: a look that runs out now says nothing.
      if (search.ran_out()) return FocusLook::none(Kind::RanOut);
    }
    Search search(ready.bus.get(), deadline);
    auto app = find_application(search, names_, ready.generation, pid);
    if (app.kind != Kind::Told) return FocusLook::none(app.kind);
    remember_application(ready.generation, pid, app.app);
    return look_in(search, app.app);
  }

  // The focused object under the program's application `app`: the one its
  // own search finds, where that is a focused editable object; else the one
  // the search level by level finds.
  //
  // Where the last look found a field of the program's, the search and that
  // field's description go out in one batch: where the search finds that
  // field again, the look costs one round trip.
  FocusLook look_in(Search& search, const Object& app) {
    using Kind = FocusLook::Kind;
    std::optional<Object> told;
    const auto last = last_field(id_of(app));
    if (last) {
      Described asked{parent_of(id_of(*last)), {}};
      std::vector<Call> asks = describe_asks(*last, asked.known_parent);
      asks.insert(asks.begin(), collection_call(app));
      asked.replies = search.batch(std::move(asks));
      told = collection_found(asked.replies.front());
      asked.replies.erase(asked.replies.begin());
      if (told && id_of(*told) == id_of(*last)) {
        bool editable_focus = false;
        FocusLook look = describe(search, *told, true, &editable_focus, &asked);
        if (editable_focus || look.kind == Kind::RanOut || search.ran_out()) return remember_look(app, look);
        told.reset();
      }
    } else {
      told = collection_focused(search, app);
    }
    if (told) {
      bool editable_focus = false;
      FocusLook look = describe(search, *told, true, &editable_focus);
      if (editable_focus || look.kind == Kind::RanOut || search.ran_out()) return remember_look(app, look);
    } else if (search.peer_gone()) {
      return FocusLook::none(Kind::NotOnBus);
    }
    auto focused = find_focused(search, app);
    // Ran out before the search could tell where the focus is.
    if (!focused.whole) return FocusLook::none(Kind::RanOut);
    // On the bus, but with nothing focused: the tree is not (yet) told.
    if (!focused.object) return FocusLook::none(Kind::NotOnBus);
    return remember_look(app, describe(search, *focused.object, true));
  }

  // A look that found a text field: its object is asked first next time.
  FocusLook remember_look(const Object& app, FocusLook look) {
    std::lock_guard lock(mutex_);
    if (last_fields_.size() > 64) last_fields_.clear();
    if (look.told() && look.field.text_field) last_fields_[id_of(app)] = look.field.id;
    else last_fields_.erase(id_of(app));
    return look;
  }
  std::optional<Object> last_field(const std::string& app) {
    std::lock_guard lock(mutex_);
    auto it = last_fields_.find(app);
    if (it == last_fields_.end()) return std::nullopt;
    return parse_id(it->second);
  }

  // What describe() asks of an object, in one batch, and its replies.
  struct Described {
    std::optional<Object> known_parent;  // the parent it had when last read
    std::vector<Variant> replies;
  };
  static std::vector<Call> describe_asks(const Object& o, const std::optional<Object>& known_parent) {
    std::vector<Call> asks;
    asks.push_back(method(o, kAccessible, "GetState", nullptr, "(au)"));
    asks.push_back(property(o, kAccessible, "Parent"));
    ask_text(asks, o);
    if (known_parent) asks.push_back(property(*known_parent, kAccessible, "ChildCount"));
    return asks;
  }

  FocusLook read(const FocusedField& field, std::chrono::milliseconds limit) override {
    const auto deadline = Clock::now() + limit;
    auto o = parse_id(field.id);
    if (!o) return FocusLook::none(FocusLook::Kind::NotOnBus);
    auto ready = link_.connection(std::min(limit, kConnectWait));
    if (!ready.bus) return FocusLook::none(FocusLook::Kind::NoBus);
    Search search(ready.bus.get(), deadline);
    return describe(search, *o, false);
  }

 private:
  // A text field: focused, editable, with text, not a terminal, and not in a
  // tool bar (a browser's address and search bars are; a page's fields are
  // not, unless the page puts them in one of its own: the climb ends at the
  // page's document). The object, its text and its parent come in one batch.
  //
  // Whether a field is in a tool bar is kept for a short while by the
  // field's object: a program does not move its objects from one place to
  // another, and a send after a send into the same field saves the climb.
  // `editable_focus`, where given, tells whether the object's states said
  // focused and editable.
  // `asked`, where given, holds the replies of describe_asks(o), asked
  // already.
  FocusLook describe(Search& search, const Object& o, bool look_at_ancestors, bool* editable_focus = nullptr,
                     Described* asked = nullptr) {
    using Kind = FocusLook::Kind;
    const auto known_parent = asked ? asked->known_parent : parent_of(id_of(o));
    auto replies = asked ? std::move(asked->replies) : search.batch(describe_asks(o, known_parent));
    const auto bits = states_of(replies[0]);
    // Gone (an error answer) or unanswered.
    if (!bits) return FocusLook::none(search.ran_out() ? Kind::RanOut : Kind::NotOnBus);
    const auto parent = object_of(replies[1]);
    TextObject t = told_text(o, replies, 2);
    FocusedField out;
    out.id = id_of(o);
    if (known_parent && parent && id_of(*parent) == id_of(*known_parent))
      out.siblings = int_of(replies[2 + kTextAsks]).value_or(-1);
    if (!has(*bits, kStateFocused) || !has(*bits, kStateEditable)) return FocusLook::of(std::move(out));
    if (editable_focus) *editable_focus = true;
    if (!t.count || !t.role) {
      // No text interface is an answer; an unanswered call is not.
      if (search.ran_out()) return FocusLook::none(Kind::RanOut);
      return FocusLook::of(std::move(out));
    }
    complete_texts(search, {&t});
    if (!t.text) return FocusLook::none(Kind::RanOut);
    int budget = kMostEmbedded;
    out.text = spliced(search, t, 0, budget, out.embedded);
    if (search.ran_out()) return FocusLook::none(Kind::RanOut);
    if (*t.role == kRoleTerminal) return FocusLook::of(std::move(out));
    if (parent) remember_parent(out.id, *parent);
    // The parent's children are counted with the first step up, or alone.
    const bool count_siblings = parent && out.siblings < 0;
    if (count_siblings && !look_at_ancestors)
      out.siblings = int_of(search.call(property(*parent, kAccessible, "ChildCount"))).value_or(-1);
    const auto known_place = look_at_ancestors ? place_of(out.id) : std::nullopt;
    if (known_place) {
      if (*known_place == Place::InBar) return FocusLook::of(std::move(out));
      if (count_siblings)
        out.siblings = int_of(search.call(property(*parent, kAccessible, "ChildCount"))).value_or(-1);
      if (search.ran_out()) return FocusLook::none(Kind::RanOut);
    } else if (look_at_ancestors) {
      std::optional<Object> up = parent;
      for (int i = 0; up && i < kMostAncestors; ++i) {
        std::vector<Call> step;
        step.push_back(method(*up, kAccessible, "GetRole", nullptr, "(u)"));
        step.push_back(property(*up, kAccessible, "Parent"));
        if (i == 0 && count_siblings) step.push_back(property(*up, kAccessible, "ChildCount"));
        auto r = search.batch(std::move(step));
        if (i == 0 && count_siblings) out.siblings = int_of(r[2]).value_or(-1);
        auto role = int_of(r[0]);
        if (!role) {
          if (search.ran_out()) return FocusLook::none(Kind::RanOut);
          break;  // an ancestor that answers without a role: the climb ends there
        }
        if (uint32_t(*role) == kRoleToolBar) {
          remember_place(out.id, Place::InBar);
          return FocusLook::of(std::move(out));
        }
        // A web page's field: the bars above its document are the
        // browser's, and the climb through the browser's frame (a dozen
        // round trips) would tell nothing more.
        if (uint32_t(*role) == kRoleDocumentWeb) break;
        up = object_of(r[1]);
      }
      if (search.ran_out()) return FocusLook::none(Kind::RanOut);
      remember_place(out.id, Place::OutsideBars);
    }
    out.text_field = true;
    return FocusLook::of(std::move(out));
  }

  // The parent a field had when it was last read, so that a read asks its
  // siblings in the same batch as the field.
  std::optional<Object> parent_of(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = parents_.find(id);
    if (it == parents_.end()) return std::nullopt;
    return it->second;
  }
  void remember_parent(const std::string& id, const Object& parent) {
    std::lock_guard lock(mutex_);
    if (parents_.size() > 64) parents_.clear();
    parents_[id] = parent;
  }

  // The application object of a process, as the last look found it on the
  // connection of `generation`.
  std::optional<Object> known_application(uint64_t generation, std::int64_t pid) {
    std::lock_guard lock(mutex_);
    auto it = applications_.find(pid);
    if (it == applications_.end() || it->second.generation != generation) return std::nullopt;
    return it->second.app;
  }
  void remember_application(uint64_t generation, std::int64_t pid, const Object& app) {
    std::lock_guard lock(mutex_);
    if (applications_.size() > 64) applications_.clear();
    applications_[pid] = {generation, app};
  }
  void forget_application(std::int64_t pid) {
    std::lock_guard lock(mutex_);
    applications_.erase(pid);
  }

  // Where a field stands: in a tool bar (a browser's address or search bar),
  // or outside them; kept for kPlaceKept.
  enum class Place { InBar, OutsideBars };
  std::optional<Place> place_of(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = places_.find(id);
    if (it == places_.end() || Clock::now() - it->second.second > kPlaceKept) return std::nullopt;
    return it->second.first;
  }
  void remember_place(const std::string& id, Place place) {
    std::lock_guard lock(mutex_);
    if (places_.size() > 64) places_.clear();
    places_[id] = {place, Clock::now()};
  }

  struct KnownApplication {
    uint64_t generation = 0;
    Object app;
  };

  BusLink link_;
  ProcessNames names_;
  std::mutex mutex_;  // guards the maps below, held for no call
  std::map<std::string, Object> parents_;
  std::map<std::int64_t, KnownApplication> applications_;
  std::map<std::string, std::pair<Place, Clock::time_point>> places_;
  std::map<std::string, std::string> last_fields_;  // by the application's id
};

}  // namespace

std::shared_ptr<AccessibleText> open_accessible_text() { return std::make_shared<AtspiText>(); }

std::shared_ptr<FocusedFields> open_focused_fields() { return std::make_shared<AtspiFocusedFields>(); }

}  // namespace pellorin::platform::x11
