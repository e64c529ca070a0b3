// A stand-in Secret Service for the token tests: it owns org.freedesktop.secrets
// on the session bus and answers reads (it holds no items, so every lookup
// finds nothing) but takes no write, as a keyring does whose password prompt
// waits for a user who is not there.
//
//   stand_in_secret_service refuse   a write is refused at once with an error
//   stand_in_secret_service hold     a write is never answered
//
// Prints "ready" once it owns the name, then one line a method call ("call
// ReadAlias", ...). Ends when its standard input closes.

#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* kIntrospection = R"XML(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg type="a{ss}" direction="in"/><arg type="ao" direction="out"/><arg type="ao" direction="out"/>
    </method>
    <method name="ReadAlias"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="CreateCollection">
      <arg type="a{sv}" direction="in"/><arg type="s" direction="in"/>
      <arg type="o" direction="out"/><arg type="o" direction="out"/>
    </method>
    <method name="Unlock"><arg type="ao" direction="in"/><arg type="ao" direction="out"/><arg type="o" direction="out"/></method>
    <method name="GetSecrets">
      <arg type="ao" direction="in"/><arg type="o" direction="in"/><arg type="a{o(oayays)}" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.Secret.Session"><method name="Close"/></interface>
</node>)XML";

bool hold = false;
std::vector<GDBusMethodInvocation*> held;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  std::printf("call %s\n", method);
  std::fflush(stdout);
  if (std::strcmp(method, "OpenSession") == 0) {
    // Only the plain session: libsecret then falls back from the encrypted one.
    const gchar* algorithm = nullptr;
    g_variant_get_child(parameters, 0, "&s", &algorithm);
    if (std::strcmp(algorithm, "plain") != 0)
      return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                        "Only plain sessions");
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/s1"));
  } else if (std::strcmp(method, "SearchItems") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao@ao)", g_variant_new_array(G_VARIANT_TYPE_OBJECT_PATH, nullptr, 0),
                                                                    g_variant_new_array(G_VARIANT_TYPE_OBJECT_PATH, nullptr, 0)));
  } else if (std::strcmp(method, "GetSecrets") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{o(oayays)})",
                                                                    g_variant_new_array(G_VARIANT_TYPE("{o(oayays)}"), nullptr, 0)));
  } else if (std::strcmp(interface, "org.freedesktop.Secret.Session") == 0) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (hold) {
    held.push_back(g_object_ref(invocation));  // a prompt that nobody answers
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.IsLocked",
                                               "The keyring is locked");
  }
}

gboolean on_stdin(GIOChannel*, GIOCondition, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "refuse") != 0 && std::strcmp(argv[1], "hold") != 0)) {
    std::fprintf(stderr, "usage: stand_in_secret_service refuse|hold\n");
    return 2;
  }
  hold = std::strcmp(argv[1], "hold") == 0;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "stand_in_secret_service: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/secrets", node->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  g_dbus_connection_register_object(bus, "/org/freedesktop/secrets/session/s1", node->interfaces[1], &vtable, nullptr,
                                    nullptr, nullptr);
  // Replace whatever Secret Service the bus may have started, and refuse to be replaced.
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 2u | 4u),
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  guint32 answer = 0;
  if (r != nullptr) {
    g_variant_get(r, "(u)", &answer);
    g_variant_unref(r);
  }
  if (answer != 1) {
    std::fprintf(stderr, "stand_in_secret_service: could not own org.freedesktop.secrets\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, loop);
  g_main_loop_run(loop);
  for (auto* invocation : held) g_object_unref(invocation);
  g_io_channel_unref(in);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
  return 0;
}
