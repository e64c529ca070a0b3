// The accessibility code (the real AT-SPI client, not the fake) against buses
// the test starts itself: private dbus-daemons for a session bus and an
// accessibility bus, a stand-in that owns org.a11y.Bus on the session bus
// (answering at once, late, never, or with the address of a socket that never
// speaks), and a stand-in program on the accessibility bus whose tree holds
// the fields of rich editors.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "platform/x11/accessibility_x11.h"

namespace pellorin::platform {
namespace {

using namespace std::chrono_literals;
using Kind = FocusLook::Kind;

constexpr uint32_t kRoleApplication = 75;
constexpr uint32_t kRoleFrame = 23;
constexpr uint32_t kRoleEntry = 79;
constexpr uint32_t kRoleDocumentWeb = 95;
constexpr uint32_t kRoleParagraph = 73;
constexpr uint32_t kRoleSection = 85;
constexpr uint32_t kRoleImage = 27;
constexpr uint32_t kRoleLink = 88;
constexpr uint32_t kRoleLabel = 29;
constexpr uint32_t kRoleToolBar = 63;
constexpr uint64_t kShowing = uint64_t(1) << 25;
constexpr uint64_t kFocused = kShowing | (uint64_t(1) << 12);
constexpr uint64_t kFocusedField = kFocused | (uint64_t(1) << 7);
const std::string kObj = "\xEF\xBF\xBC";

// A private bus daemon that starts no services, ended with the test.
class Daemon {
 public:
  Daemon() {
    const std::string config = std::string("--config-file=") + PELLORIN_SOURCE_DIR + "/tests/plugins/bus-without-services.conf";
    const gchar* argv[] = {"dbus-daemon", config.c_str(), "--nofork", "--print-address=1", nullptr};
    gint out = -1;
    GError* error = nullptr;
    EXPECT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                         nullptr, &pid_, nullptr, &out, nullptr, &error))
        << (error ? error->message : "");
    g_clear_error(&error);
    char c = 0;
    while (out >= 0 && ::read(out, &c, 1) == 1 && c != '\n') address_ += c;
    if (out >= 0) ::close(out);
  }
  ~Daemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      g_spawn_close_pid(pid_);
    }
  }
  const std::string& address() const { return address_; }

 private:
  GPid pid_ = 0;
  std::string address_;
};

// One connection to a bus, served on a thread of its own.
class Peer {
 public:
  explicit Peer(const std::string& address) : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    invoke([&] {
      GError* error = nullptr;
      bus_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      EXPECT_TRUE(bus_) << (error ? error->message : "");
      g_clear_error(&error);
    });
  }
  virtual ~Peer() {
    leave();
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // Answers the calls it holds, takes its objects off the bus and closes
  // its connection: no call reaches it after this. A subclass calls it
  // before what its objects are served from goes.
  void leave() {
    invoke([&] {
      for (GDBusMethodInvocation* held : held_)
        g_dbus_method_invocation_return_dbus_error(held, "org.freedesktop.DBus.Error.Failed", "ended");
      held_.clear();
      for (guint id : registrations_) g_dbus_connection_unregister_object(bus_, id);
      registrations_.clear();
      if (bus_) {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        bus_ = nullptr;
      }
    });
  }

  // Runs `f` on the peer's thread and waits for it.
  void invoke(std::function<void()> f) {
    std::promise<void> done;
    struct Job {
      std::function<void()> f;
      std::promise<void>* done;
    };
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* job = static_cast<Job*>(data);
          job->f();
          job->done->set_value();
          return G_SOURCE_REMOVE;
        },
        new Job{std::move(f), &done}, [](gpointer data) { delete static_cast<Job*>(data); });
    done.get_future().wait();
  }

  void own(const char* name) {
    GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_TRUE(r);
    g_variant_unref(r);
  }
  std::string unique_name() const { return g_dbus_connection_get_unique_name(bus_); }

 protected:
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
  GDBusConnection* bus_ = nullptr;
  std::vector<guint> registrations_;
  std::vector<GDBusMethodInvocation*> held_;  // calls never answered
};

// org.a11y.Bus on the session bus: GetAddress answered at once, after a
// while, or never.
class BusLauncher : public Peer {
 public:
  enum class Answer { AtOnce, Late, Never };
  BusLauncher(const std::string& session, Answer answer, std::string a11y, std::chrono::milliseconds late = 0ms)
      : Peer(session), answer_(answer), a11y_(std::move(a11y)), late_(late) {
    invoke([&] {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.a11y.Bus'><method name='GetAddress'><arg type='s' direction='out'/></method>"
          "</interface></node>",
          nullptr);
      static const GDBusInterfaceVTable vtable = {&BusLauncher::on_call, nullptr, nullptr, {}};
      registrations_.push_back(
          g_dbus_connection_register_object(bus_, "/org/a11y/bus", info->interfaces[0], &vtable, this, nullptr, nullptr));
      g_dbus_node_info_unref(info);
      own("org.a11y.Bus");
    });
  }
  bool answered() const { return answered_; }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<BusLauncher*>(data);
    switch (self->answer_) {
      case Answer::AtOnce: return self->reply(invocation);
      case Answer::Never: self->held_.push_back(invocation); return;
      case Answer::Late:
        self->held_.push_back(invocation);
        if (self->held_.size() == 1) {
          GSource* later = g_timeout_source_new(guint(self->late_.count()));
          g_source_set_callback(
              later,
              [](gpointer d) -> gboolean {
                auto* s = static_cast<BusLauncher*>(d);
                for (auto* held : s->held_) s->reply(held);
                s->held_.clear();
                return G_SOURCE_REMOVE;
              },
              self, nullptr);
          g_source_attach(later, self->context_);
          g_source_unref(later);
        }
        return;
    }
  }
  void reply(GDBusMethodInvocation* invocation) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", a11y_.c_str()));
    answered_ = true;
  }

  Answer answer_;
  std::string a11y_;
  std::chrono::milliseconds late_;
  std::atomic<bool> answered_{false};
};

// One object of the stand-in program's tree.
struct Node {
  uint32_t role = kRoleLabel;
  uint64_t states = kShowing;
  std::optional<std::string> text;  // none: no text interface
  std::vector<std::string> children;
  int link_at = -1;       // the character offset of its U+FFFC in its parent's text, where it is linked
  bool silent = false;    // its calls are never answered
};
using Tree = std::map<std::string, Node>;

Node leaf(uint32_t role, uint64_t states, std::optional<std::string> text) {
  Node n;
  n.role = role;
  n.states = states;
  n.text = std::move(text);
  return n;
}

// The program: the registry's root lists it, and it serves its tree; with
// `searches`, its application also answers the collection's search for the
// focused objects, as GTK and Firefox do.
class Program : public Peer {
 public:
  Program(const std::string& a11y, Tree tree, bool listed = true, bool searches = false)
      : Peer(a11y), tree_(std::move(tree)) {
    tree_["/org/a11y/atspi/accessible/root"] = Node{kRoleApplication, kShowing, std::nullopt,
                                                    listed ? std::vector<std::string>{"/app"} : std::vector<std::string>{}};
    invoke([&] {
      info_ = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
      static const GDBusInterfaceVTable vtable = {&Program::on_call, &Program::on_property, nullptr, {}};
      for (const auto& [path, node] : tree_) {
        for (const char* iface : {"org.a11y.atspi.Accessible", "org.a11y.atspi.Text", "org.a11y.atspi.Hypertext"}) {
          if (std::string_view(iface) == "org.a11y.atspi.Text" && !node.text) continue;
          registrations_.push_back(g_dbus_connection_register_object(
              bus_, path.c_str(), g_dbus_node_info_lookup_interface(info_, iface), &vtable, this, nullptr, nullptr));
        }
        if (searches && path == "/app")
          registrations_.push_back(g_dbus_connection_register_object(
              bus_, path.c_str(), g_dbus_node_info_lookup_interface(info_, "org.a11y.atspi.Collection"), &vtable,
              this, nullptr, nullptr));
        if (node.link_at >= 0)
          registrations_.push_back(g_dbus_connection_register_object(
              bus_, (path + "/link").c_str(), g_dbus_node_info_lookup_interface(info_, "org.a11y.atspi.Hyperlink"),
              &vtable, this, nullptr, nullptr));
      }
      own("org.a11y.atspi.Registry");
    });
  }
  ~Program() override {
    // A call that a look gave up on may still come in: not once the tree
    // is gone.
    leave();
    if (info_) g_dbus_node_info_unref(info_);
  }

  // The focus moves: `path`'s states are now `states`.
  void set_states(const std::string& path, uint64_t states) {
    invoke([&] { tree_.at(path).states = states; });
  }

 private:
  static constexpr const char* kInterfaces =
      "<node>"
      "<interface name='org.a11y.atspi.Accessible'>"
      "<method name='GetChildren'><arg type='a(so)' direction='out'/></method>"
      "<method name='GetState'><arg type='au' direction='out'/></method>"
      "<method name='GetRole'><arg type='u' direction='out'/></method>"
      "<property name='Parent' type='(so)' access='read'/>"
      "<property name='ChildCount' type='i' access='read'/>"
      "</interface>"
      "<interface name='org.a11y.atspi.Text'>"
      "<method name='GetText'><arg type='i' direction='in'/><arg type='i' direction='in'/>"
      "<arg type='s' direction='out'/></method>"
      "<method name='GetNSelections'><arg type='i' direction='out'/></method>"
      "<property name='CharacterCount' type='i' access='read'/>"
      "</interface>"
      "<interface name='org.a11y.atspi.Hypertext'>"
      "<method name='GetNLinks'><arg type='i' direction='out'/></method>"
      "<method name='GetLink'><arg type='i' direction='in'/><arg type='(so)' direction='out'/></method>"
      "</interface>"
      "<interface name='org.a11y.atspi.Collection'>"
      "<method name='GetMatches'><arg type='(aiia{ss}iaiiasib)' direction='in'/><arg type='u' direction='in'/>"
      "<arg type='i' direction='in'/><arg type='b' direction='in'/><arg type='a(so)' direction='out'/></method>"
      "</interface>"
      "<interface name='org.a11y.atspi.Hyperlink'>"
      "<method name='GetObject'><arg type='i' direction='in'/><arg type='(so)' direction='out'/></method>"
      "<property name='StartIndex' type='i' access='read'/>"
      "</interface>"
      "</node>";

  GVariant* ref(const std::string& path) const {
    return g_variant_new("(so)", unique_name().c_str(), path.empty() ? "/org/a11y/atspi/null" : path.c_str());
  }
  std::string parent_of(const std::string& path) const {
    for (const auto& [p, n] : tree_)
      if (std::find(n.children.begin(), n.children.end(), path) != n.children.end()) return p;
    return "";
  }
  std::vector<std::string> links_of(const Node& n) const {
    std::vector<std::string> out;
    for (const auto& c : n.children)
      if (tree_.at(c).link_at >= 0) out.push_back(c);
    return out;
  }
  static std::string characters(const std::string& text, int start, int end) {
    std::string out;
    int at = 0;
    for (size_t i = 0; i < text.size(); ++at) {
      size_t length = 1;
      while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) ++length;
      if (at >= start && (end < 0 || at < end)) out.append(text, i, length);
      i += length;
    }
    return out;
  }
  static int count(const std::string& text) {
    return int(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar* path, const gchar* iface, const gchar* name,
                      GVariant* args, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Program*>(data);
    std::string p = path;
    const bool link = std::string_view(iface) == "org.a11y.atspi.Hyperlink";
    if (link) p = p.substr(0, p.size() - 5);
    const Node& n = self->tree_.at(p);
    if (n.silent) {
      self->held_.push_back(invocation);
      return;
    }
    const std::string m = name;
    GVariant* out = nullptr;
    if (m == "GetChildren") {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a(so)"));
      for (const auto& c : n.children) g_variant_builder_add_value(&b, self->ref(c));
      out = g_variant_new("(a(so))", &b);
    } else if (m == "GetState") {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("au"));
      g_variant_builder_add(&b, "u", guint32(n.states));
      g_variant_builder_add(&b, "u", guint32(n.states >> 32));
      out = g_variant_new("(au)", &b);
    } else if (m == "GetRole") {
      out = g_variant_new("(u)", n.role);
    } else if (m == "GetText") {
      gint start = 0, end = 0;
      g_variant_get(args, "(ii)", &start, &end);
      out = g_variant_new("(s)", characters(*n.text, start, end).c_str());
    } else if (m == "GetNSelections") {
      out = g_variant_new("(i)", 0);
    } else if (m == "GetNLinks") {
      out = g_variant_new("(i)", gint(self->links_of(n).size()));
    } else if (m == "GetLink") {
      gint i = 0;
      g_variant_get(args, "(i)", &i);
      const auto links = self->links_of(n);
      out = g_variant_new("(@(so))", self->ref(i >= 0 && size_t(i) < links.size() ? links[i] + "/link" : ""));
    } else if (m == "GetObject") {
      out = g_variant_new("(@(so))", self->ref(p));
    } else if (m == "GetMatches") {
      // The objects under the application that have all of the rule's
      // states, in the tree's order, at most `count` of them.
      GVariant* rule = g_variant_get_child_value(args, 0);
      GVariant* wanted = g_variant_get_child_value(rule, 0);
      uint64_t bits = 0;
      for (gsize i = 0; i < g_variant_n_children(wanted) && i < 2; ++i) {
        GVariant* word = g_variant_get_child_value(wanted, i);
        bits |= uint64_t(uint32_t(g_variant_get_int32(word))) << (32 * i);
        g_variant_unref(word);
      }
      g_variant_unref(wanted);
      g_variant_unref(rule);
      gint most = 0;
      g_variant_get_child(args, 2, "i", &most);
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a(so)"));
      int found = 0;
      std::function<void(const std::string&)> visit = [&](const std::string& at) {
        for (const auto& c : self->tree_.at(at).children) {
          if ((self->tree_.at(c).states & bits) == bits && (most <= 0 || found < most)) {
            g_variant_builder_add_value(&b, self->ref(c));
            ++found;
          }
          visit(c);
        }
      };
      visit(p);
      out = g_variant_new("(a(so))", &b);
    }
    g_dbus_method_invocation_return_value(invocation, out);
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar* path, const gchar* iface,
                               const gchar* name, GError**, gpointer data) {
    auto* self = static_cast<Program*>(data);
    std::string p = path;
    if (std::string_view(iface) == "org.a11y.atspi.Hyperlink") p = p.substr(0, p.size() - 5);
    const Node& n = self->tree_.at(p);
    const std::string m = name;
    if (m == "Parent") return self->ref(self->parent_of(p));
    if (m == "ChildCount") return g_variant_new_int32(gint(n.children.size()));
    if (m == "CharacterCount") return g_variant_new_int32(count(*n.text));
    if (m == "StartIndex") return g_variant_new_int32(n.link_at);
    return nullptr;
  }

  Tree tree_;
  GDBusNodeInfo* info_ = nullptr;
};

// A unix socket that takes connections and never says a word.
class SilentSocket {
 public:
  SilentSocket() {
    dir_ = std::filesystem::temp_directory_path() / ("silent-bus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::string path = (dir_ / "socket").string();
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ::unlink(path.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 64), 0);
    address_ = "unix:path=" + path;
  }
  ~SilentSocket() {
    ::close(fd_);
    std::filesystem::remove_all(dir_);
  }
  const std::string& address() const { return address_; }

 private:
  std::filesystem::path dir_;
  int fd_ = -1;
  std::string address_;
};

// A tree: the program's frame and, under it, what the test puts there.
Tree program_tree(Tree nodes, std::vector<std::string> top) {
  nodes["/app"] = Node{kRoleApplication, kShowing, std::nullopt, {"/frame"}};
  nodes["/frame"] = Node{kRoleFrame, kShowing, std::nullopt, std::move(top)};
  return nodes;
}

class AccessibilityBus : public ::testing::Test {
 protected:
  void SetUp() override {
    g_unsetenv("AT_SPI_BUS_ADDRESS");
    g_setenv("DBUS_SESSION_BUS_ADDRESS", session_.address().c_str(), TRUE);
  }

  // A look of our own process, within a guard far past its limit: a look
  // that does not come back at all is what fails here. Where the bus answers,
  // the limit is far from what the stand-ins need on a loaded machine; where
  // it does not, the look is given the send's own 300 ms, as long as a look
  // waits for the connection.
  static FocusLook look(FocusedFields& fields, std::chrono::milliseconds limit = 5000ms) {
    auto f = std::async(std::launch::async, [&] { return fields.focused(::getpid(), limit); });
    if (f.wait_for(60s) != std::future_status::ready) {
      ADD_FAILURE() << "the look did not come back";
      std::abort();
    }
    return f.get();
  }

  // A look at a program that answers: the first ones until the connection
  // is made, and again where a call ran out of its limit because the
  // stand-in was slow on a loaded machine (nothing in these programs' trees
  // is silent).
  static FocusLook told_look(FocusedFields& fields) {
    FocusLook now = look(fields);
    for (int i = 0; i < 200 && (now.kind == Kind::NoBus || now.kind == Kind::RanOut); ++i) now = look(fields);
    return now;
  }

  Daemon session_;
  Daemon a11y_;
};

const Tree kOneEntry = program_tree({{"/entry", leaf(kRoleEntry, kFocusedField, "hello")}}, {"/entry"});

// Whatever the bus does, each look comes back, and tells "no bus" where no
// accessibility bus answers: none named, one whose address is never told, one
// that accepts and never speaks. Each look tries again: a second look is no
// worse off than the first.
TEST_F(AccessibilityBus, ABusThatDoesNotAnswerIsNoBusAndHoldsNoLook) {
  SilentSocket silent;
  struct Case {
    const char* name;
    std::optional<BusLauncher::Answer> answer;  // none: nothing owns org.a11y.Bus
    std::string address;
  };
  const Case cases[] = {
      {"nothing owns org.a11y.Bus", std::nullopt, ""},
      {"org.a11y.Bus never answers", BusLauncher::Answer::Never, ""},
      {"the bus accepts and never speaks", BusLauncher::Answer::AtOnce, silent.address()},
      {"the address names nothing", BusLauncher::Answer::AtOnce, "unix:path=/nonexistent/bus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<BusLauncher> launcher;
    if (c.answer) launcher.emplace(session_.address(), *c.answer, c.address);
    auto fields = x11::open_focused_fields();
    EXPECT_EQ(look(*fields, 300ms).kind, Kind::NoBus);
    EXPECT_EQ(look(*fields).kind, Kind::NoBus);
    EXPECT_EQ(fields->read(FocusedField{true, "", ":1.1 /entry"}, 500ms).kind, Kind::NoBus);
  }
}

// A bus whose address comes only after 4 s: the looks before tell "no bus"
// (the send goes on beside it), and once it has answered, a look finds the
// field. An empty registry is a bus that answers without the program on it.
TEST_F(AccessibilityBus, ABusThatAnswersLateWorksOnceItHasAnswered) {
  Program program(a11y_.address(), kOneEntry);
  BusLauncher launcher(session_.address(), BusLauncher::Answer::Late, a11y_.address(), 4000ms);
  auto fields = x11::open_focused_fields();
  EXPECT_EQ(look(*fields, 300ms).kind, Kind::NoBus);
  while (!launcher.answered()) std::this_thread::sleep_for(50ms);
  FocusLook now = look(*fields);
  for (int i = 0; i < 200 && now.kind == Kind::NoBus; ++i) {
    std::this_thread::sleep_for(50ms);
    now = look(*fields);
  }
  ASSERT_EQ(now.kind, Kind::Told);
  EXPECT_TRUE(now.field.text_field);
  EXPECT_EQ(now.field.text, "hello");
}

// The bus answers: the program not on it (or no registry at all) is
// NotOnBus; on it with nothing focused, NotOnBus too; on it but never answering about its tree, RanOut,
// and a read of a field of it as well.
TEST_F(AccessibilityBus, TheCasesOfABusThatAnswers) {
  BusLauncher launcher(session_.address(), BusLauncher::Answer::AtOnce, a11y_.address());
  struct Case {
    const char* name;
    Tree tree;
    bool listed;
    Kind kind;
  };
  Tree silent = kOneEntry;
  silent["/frame"].silent = true;
  Tree unfocused = kOneEntry;
  unfocused["/entry"].states = kShowing | (uint64_t(1) << 7);
  const Case cases[] = {
      {"not on the bus", kOneEntry, false, Kind::NotOnBus},
      {"nothing focused", unfocused, true, Kind::NotOnBus},
      {"its tree never answers", silent, true, Kind::RanOut},
      {"its field", kOneEntry, true, Kind::Told},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program program(a11y_.address(), c.tree, c.listed);
    auto fields = x11::open_focused_fields();
    FocusLook now = look(*fields);
    for (int i = 0; i < 200 && now.kind == Kind::NoBus; ++i) now = look(*fields);  // the first connection
    EXPECT_EQ(now.kind, c.kind);
  }
  {
    // A bus with no registry on it: no program can be on it.
    auto fields = x11::open_focused_fields();
    FocusLook now = look(*fields);
    for (int i = 0; i < 200 && now.kind == Kind::NoBus; ++i) now = look(*fields);
    EXPECT_EQ(now.kind, Kind::NotOnBus);
  }
  Tree stuck = kOneEntry;
  stuck["/stuck"] = Node{kRoleEntry, kFocusedField, "", {}, -1, true};
  Program program(a11y_.address(), stuck);
  auto fields = x11::open_focused_fields();
  FocusLook first = look(*fields);
  for (int i = 0; i < 200 && first.kind == Kind::NoBus; ++i) first = look(*fields);
  ASSERT_EQ(first.kind, Kind::Told);
  // The field's object gone: read as NotOnBus.
  FocusedField gone = first.field;
  gone.id = program.unique_name() + " /gone";
  EXPECT_EQ(fields->read(gone, 500ms).kind, Kind::NotOnBus);
  // The field's object never answering: read as RanOut.
  FocusedField silent_field = first.field;
  silent_field.id = program.unique_name() + " /stuck";
  EXPECT_EQ(fields->read(silent_field, 500ms).kind, Kind::RanOut);
}

// A rich field reads as it shows: the children that its U+FFFC stand for
// spliced in, blocks on lines of their own, pictures kept and counted; the
// siblings beside the field counted; a field in a tool bar is no text field.
TEST_F(AccessibilityBus, ARichFieldReadsAsItShows) {
  BusLauncher launcher(session_.address(), BusLauncher::Answer::AtOnce, a11y_.address());
  struct Case {
    const char* name;
    Tree tree;
    std::string text;
    int embedded;
    int siblings;
    bool text_field;
  };
  const Case cases[] = {
      {"a plain entry", kOneEntry, "hello", 0, 1, true},
      {"an editor whose lines are paragraphs",
       program_tree({{"/ed", Node{kRoleSection, kFocusedField, kObj + kObj + kObj, {"/p1", "/p2", "/p3"}}},
                     {"/p1", leaf(kRoleParagraph, kShowing, "first line")},
                     {"/p2", leaf(kRoleParagraph, kShowing, "")},
                     {"/p3", leaf(kRoleParagraph, kShowing, "third 😀 line")}},
                    {"/ed"}),
       "first line\n\nthird 😀 line", 0, 1, true},
      {"a two-line phrase in a contenteditable",
       program_tree({{"/ce", Node{kRoleSection, kFocusedField, "hello" + kObj, {"/div"}}},
                     {"/div", leaf(kRoleSection, kShowing, "there")}},
                    {"/ce"}),
       "hello\nthere", 0, 1, true},
      {"a picture in the field and one in a paragraph, an attachment beside it",
       program_tree({{"/ed", Node{kRoleSection, kFocusedField, "look " + kObj + kObj, {"/img", "/p"}}},
                     {"/img", leaf(kRoleImage, kShowing, std::nullopt)},
                     {"/p", Node{kRoleParagraph, kShowing, "at " + kObj, {"/img2"}}},
                     {"/img2", leaf(kRoleImage, kShowing, "")},
                     {"/attachment", leaf(kRoleImage, kShowing, std::nullopt)}},
                    {"/ed", "/attachment"}),
       "look " + kObj + "\nat " + kObj, 2, 2, true},
      {"children that are not all embedded: the links tell which is where",
       program_tree({{"/ce", Node{kRoleSection, kFocusedField, "see " + kObj + " now", {"/note", "/a"}}},
                     {"/note", leaf(kRoleLabel, kShowing, "not in the text")},
                     {"/a", Node{kRoleLink, kShowing, "the link", {}, 4}}},
                    {"/ce"}),
       "see the link now", 0, 1, true},
      {"a picture at a child anchor that the text leaves out, as GTK tells it",
       program_tree({{"/tv", Node{kRoleEntry, kFocusedField, "hello  world", {"/img"}}},
                     {"/img", leaf(kRoleImage, kShowing, std::nullopt)}},
                    {"/tv"}),
       "hello  world", 1, 1, true},
      {"a field under a document and a block marked focused as well, beside an empty focused document, as Chromium "
       "tells it",
       program_tree({{"/empty", leaf(kRoleDocumentWeb, kFocused, std::nullopt)},
                     {"/doc", Node{kRoleDocumentWeb, kFocused, std::nullopt, {"/block"}}},
                     {"/block", Node{kRoleSection, kFocused, std::nullopt, {"/row"}}},
                     {"/row", Node{kRoleSection, kShowing, std::nullopt, {"/in"}}},
                     {"/in", leaf(kRoleEntry, kFocusedField, "draft")}},
                    {"/empty", "/doc"}),
       "draft", 0, 1, true},
      {"the page itself focused, nothing in it",
       program_tree({{"/doc", Node{kRoleDocumentWeb, kFocused, std::nullopt, {"/p"}}},
                     {"/p", leaf(kRoleParagraph, kShowing, "text")}},
                    {"/doc"}),
       "", 0, -1, false},
      {"a field in a tool bar",
       program_tree({{"/bar", Node{kRoleToolBar, kShowing, std::nullopt, {"/url"}}},
                     {"/url", leaf(kRoleEntry, kFocusedField, "example.org")}},
                    {"/bar"}),
       "example.org", 0, 1, false},
      {"a page's field inside its document",
       program_tree({{"/doc", Node{kRoleDocumentWeb, kShowing, std::nullopt, {"/ta"}}},
                     {"/ta", leaf(kRoleEntry, kFocusedField, "two\nlines")}},
                    {"/doc"}),
       "two\nlines", 0, 1, true},
      {"a page's field, the page shown inside a tool bar of the browser's",
       program_tree({{"/bar", Node{kRoleToolBar, kShowing, std::nullopt, {"/doc"}}},
                     {"/doc", Node{kRoleDocumentWeb, kShowing, std::nullopt, {"/in"}}},
                     {"/in", leaf(kRoleEntry, kFocusedField, "hi")}},
                    {"/bar"}),
       "hi", 0, 1, true},
      {"a field in a tool bar of the page's own",
       program_tree({{"/doc", Node{kRoleDocumentWeb, kShowing, std::nullopt, {"/bar"}}},
                     {"/bar", Node{kRoleToolBar, kShowing, std::nullopt, {"/in"}}},
                     {"/in", leaf(kRoleEntry, kFocusedField, "find")}},
                    {"/doc"}),
       "find", 0, 1, false},
  };
  for (const bool searches : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (searches ? ", found by the program's own search" : ""));
      Program program(a11y_.address(), c.tree, true, searches);
      auto fields = x11::open_focused_fields();
      FocusLook now = told_look(*fields);
      ASSERT_EQ(now.kind, Kind::Told);
      EXPECT_EQ(now.field.text, c.text);
      EXPECT_EQ(now.field.embedded, c.embedded);
      EXPECT_EQ(now.field.siblings, c.siblings);
      EXPECT_EQ(now.field.text_field, c.text_field);
      // Read again, it tells the same; and a second look as well.
      FocusLook again = fields->read(now.field, 500ms);
      for (int i = 0; i < 200 && again.kind == Kind::RanOut; ++i) again = fields->read(now.field, 500ms);
      ASSERT_EQ(again.kind, Kind::Told);
      EXPECT_EQ(again.field.text, c.text);
      EXPECT_EQ(again.field.embedded, c.embedded);
      EXPECT_EQ(again.field.siblings, c.siblings);
      FocusLook second = told_look(*fields);
      ASSERT_EQ(second.kind, Kind::Told);
      EXPECT_EQ(second.field.text, c.text);
      EXPECT_EQ(second.field.siblings, c.siblings);
      EXPECT_EQ(second.field.text_field, c.text_field);
    }
  }
}

// Looks one after another, as sends come: each tells the focus where it is
// now (a field of the page, the browser's address bar, the field again,
// another field, nothing), and
// a program that left the bus and came back (the same process, a new
// connection) is found again by the next look.
TEST_F(AccessibilityBus, EachLookTellsTheFocusAsItIsNow) {
  BusLauncher launcher(session_.address(), BusLauncher::Answer::AtOnce, a11y_.address());
  constexpr uint64_t kUnfocusedField = kShowing | (uint64_t(1) << 7);
  const Tree browser = program_tree({{"/bar", Node{kRoleToolBar, kShowing, std::nullopt, {"/url"}}},
                                     {"/url", leaf(kRoleEntry, kUnfocusedField, "example.org")},
                                     {"/doc", Node{kRoleDocumentWeb, kShowing, std::nullopt, {"/in", "/other"}}},
                                     {"/in", leaf(kRoleEntry, kFocusedField, "draft")},
                                     {"/other", leaf(kRoleEntry, kUnfocusedField, "other")}},
                                    {"/bar", "/doc"});
  // The focus moves from one object to the next (none: the program as it
  // starts, or nothing focused at all), and the look tells the new one.
  struct Move {
    const char* from;
    const char* to;
    bool text_field;
    const char* text;
  };
  const Move moves[] = {
      {nullptr, "/in", true, "draft"},
      {"/in", "/url", false, "example.org"},  // the address bar: a field, not a text field of the page
      {"/url", "/in", true, "draft"},
      {"/in", "/other", true, "other"},
      {"/other", nullptr, false, nullptr},
  };
  for (const bool searches : {false, true}) {
    SCOPED_TRACE(searches ? "found by the program's own search" : "found level by level");
    auto fields = x11::open_focused_fields();
    {
      Program program(a11y_.address(), browser, true, searches);
      for (const auto& m : moves) {
        SCOPED_TRACE(std::string(m.from ? m.from : "nothing") + " to " + (m.to ? m.to : "nothing"));
        if (m.from) program.set_states(m.from, kUnfocusedField);
        if (m.to) program.set_states(m.to, kFocusedField);
        FocusLook now = told_look(*fields);
        if (!m.to) {
          EXPECT_EQ(now.kind, Kind::NotOnBus);  // nothing focused
          continue;
        }
        ASSERT_EQ(now.kind, Kind::Told);
        EXPECT_EQ(now.field.text_field, m.text_field);
        EXPECT_EQ(now.field.text, m.text);
      }
    }
    Tree later = kOneEntry;
    later["/entry"].text = "back again";
    Program again(a11y_.address(), later, true, searches);
    FocusLook now = told_look(*fields);
    ASSERT_EQ(now.kind, Kind::Told);
    EXPECT_TRUE(now.field.text_field);
    EXPECT_EQ(now.field.text, "back again");
  }
}

}  // namespace
}  // namespace pellorin::platform
