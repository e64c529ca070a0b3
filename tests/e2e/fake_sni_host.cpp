// A fake StatusNotifier host for the tray test: it owns
// org.kde.StatusNotifierWatcher on the session bus, waits for the program's
// item, reads its id and its menu (com.canonical.dbusmenu), prints them, and
// clicks the entry named on the command line.
//
//   fake_sni_host LABEL-TO-CLICK     prints "ready", "item <id>", "menu A|B|-|C", "clicked <label>"
//   fake_sni_host --host | --no-host
//       stays until killed, with a host registered or not; prints "ready" and
//       "item <id>" for each item; the lines "host" and "no-host" on its
//       standard input register and unregister the host (signal and property
//       change as a panel's watcher sends them), each answered by "ok".

#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* kIntrospection = R"XML(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)XML";

std::string to_click;
GMainLoop* loop = nullptr;
int status = 1;
bool serving = false;       // --host / --no-host
bool host_registered = true;

GVariant* get_property(GDBusConnection* bus, const std::string& name, const std::string& path, const char* iface,
                       const char* prop) {
  GError* e = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                            g_variant_new("(ss)", iface, prop), G_VARIANT_TYPE("(v)"),
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &e);
  if (r == nullptr) {
    std::fprintf(stderr, "fake_sni_host: %s\n", e->message);
    g_error_free(e);
    return nullptr;
  }
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  g_variant_unref(r);
  return v;
}

void read_and_click(GDBusConnection* bus, std::string name, std::string path) {
  if (GVariant* id = get_property(bus, name, path, "org.kde.StatusNotifierItem", "Id")) {
    std::printf("item %s\n", g_variant_get_string(id, nullptr));
    g_variant_unref(id);
  }
  if (serving) {
    std::fflush(stdout);
    return;
  }
  GVariant* menu_path = get_property(bus, name, path, "org.kde.StatusNotifierItem", "Menu");
  if (menu_path == nullptr) return g_main_loop_quit(loop);
  std::string menu = g_variant_get_string(menu_path, nullptr);
  g_variant_unref(menu_path);

  GError* e = nullptr;
  GVariant* layout = g_dbus_connection_call_sync(
      bus, name.c_str(), menu.c_str(), "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &e);
  if (layout == nullptr) {
    std::fprintf(stderr, "fake_sni_host: %s\n", e->message);
    g_error_free(e);
    return g_main_loop_quit(loop);
  }
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  std::string labels;
  int target = -1;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    int id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    const char* label = nullptr;
    const char* type = nullptr;
    g_variant_lookup(props, "label", "&s", &label);
    g_variant_lookup(props, "type", "&s", &type);
    std::string text = type != nullptr && std::string(type) == "separator" ? "-" : (label ? label : "?");
    labels += (labels.empty() ? "" : "|") + text;
    if (text == to_click) target = id;
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(layout);
  std::printf("menu %s\n", labels.c_str());
  std::fflush(stdout);
  if (target >= 0) {
    g_dbus_connection_call_sync(bus, name.c_str(), menu.c_str(), "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", target, "clicked", g_variant_new_int32(0), 0u), nullptr,
                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    std::printf("clicked %s\n", to_click.c_str());
    status = 0;
  }
  std::fflush(stdout);
  g_main_loop_quit(loop);
}

void on_method(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
               GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  if (std::string(method) == "RegisterStatusNotifierItem") {
    const char* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    std::string name = sender, path = service;
    if (path.empty() || path[0] != '/') {  // a bus name: the item sits at the usual path
      name = path;
      path = "/StatusNotifierItem";
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    g_timeout_add(300, [](gpointer data) -> gboolean {
      auto* np = static_cast<std::pair<GDBusConnection*, std::pair<std::string, std::string>>*>(data);
      read_and_click(np->first, np->second.first, np->second.second);
      delete np;
      return G_SOURCE_REMOVE;
    }, new std::pair<GDBusConnection*, std::pair<std::string, std::string>>(bus, {name, path}));
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* prop, GError**, gpointer) {
  std::string p = prop;
  if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(host_registered);
  if (p == "ProtocolVersion") return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

GDBusConnection* the_bus = nullptr;

void set_host(bool registered) {
  host_registered = registered;
  g_dbus_connection_emit_signal(the_bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered",
                                nullptr, nullptr);
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", "IsStatusNotifierHostRegistered", g_variant_new_boolean(registered));
  g_dbus_connection_emit_signal(the_bus, nullptr, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
                                "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", "org.kde.StatusNotifierWatcher", &changed, nullptr),
                                nullptr);
  g_dbus_connection_flush_sync(the_bus, nullptr, nullptr);
}

gboolean on_stdin(GIOChannel* in, GIOCondition, gpointer) {
  gchar* line = nullptr;
  if (g_io_channel_read_line(in, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
  }
  std::string command = g_strstrip(line);
  g_free(line);
  if (command == "host" || command == "no-host") set_host(command == "host");
  std::printf("ok\n");
  std::fflush(stdout);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  to_click = argv[1];
  serving = to_click == "--host" || to_click == "--no-host";
  host_registered = to_click != "--no-host";
  GError* e = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (bus == nullptr) {
    std::fprintf(stderr, "fake_sni_host: %s\n", e->message);
    return 1;
  }
  the_bus = bus;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method, on_get, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                               [](GDBusConnection*, const char*, gpointer) {
                                 std::printf("ready\n");
                                 std::fflush(stdout);
                               },
                               [](GDBusConnection*, const char*, gpointer) { g_main_loop_quit(loop); }, nullptr, nullptr);
  if (serving) {
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
    status = 0;
  } else {
    g_timeout_add_seconds(30, [](gpointer) -> gboolean {
      std::fprintf(stderr, "fake_sni_host: no item registered\n");
      g_main_loop_quit(loop);
      return G_SOURCE_REMOVE;
    }, nullptr);
  }
  g_main_loop_run(loop);
  return status;
}
