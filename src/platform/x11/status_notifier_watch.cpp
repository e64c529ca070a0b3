#include "platform/x11/status_notifier_watch.h"

#include <gio/gio.h>

namespace pellorin::platform::x11 {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr int kAskLimitMs = 2000;

class StatusNotifierWatch : public TrayHostWatch {
 public:
  explicit StatusNotifierWatch(std::function<void(bool)> on_change) : on_change_(std::move(on_change)) {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus_ == nullptr) return;
    cancel_ = g_cancellable_new();
    // The answer at the start, before any window can be closed.
    GVariant* reply = g_dbus_connection_call_sync(bus_, kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties",
                                                  "Get", g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskLimitMs,
                                                  cancel_, nullptr);
    present_ = reply != nullptr && registered_in(reply);
    if (reply != nullptr) g_variant_unref(reply);
    // Any sender: a signal only makes us ask the watcher itself again.
    signals_ = g_dbus_connection_signal_subscribe(bus_, nullptr, kWatcher, nullptr, kWatcherPath, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    properties_ = g_dbus_connection_signal_subscribe(bus_, nullptr, "org.freedesktop.DBus.Properties",
                                                     "PropertiesChanged", kWatcherPath, kWatcher,
                                                     G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, on_signal, this, nullptr);
    name_ = g_bus_watch_name_on_connection(bus_, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared, on_vanished,
                                           this, nullptr);
  }

  ~StatusNotifierWatch() override {
    if (bus_ == nullptr) return;
    g_cancellable_cancel(cancel_);
    g_bus_unwatch_name(name_);
    g_dbus_connection_signal_unsubscribe(bus_, signals_);
    g_dbus_connection_signal_unsubscribe(bus_, properties_);
    g_object_unref(cancel_);
    g_object_unref(bus_);
  }

  bool host_present() const override { return present_; }

 private:
  static bool registered_in(GVariant* reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    bool yes = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    return yes;
  }

  void set(bool present) {
    if (present == present_) return;
    present_ = present;
    if (on_change_) on_change_(present);
  }

  void ask() {
    g_dbus_connection_call(bus_, kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskLimitMs, cancel_, on_answer, this);
  }

  static void on_answer(GObject* bus, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply == nullptr) {
      // Cancelled: the watch is gone, and `self` with it.
      bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_error_free(error);
      if (!cancelled) static_cast<StatusNotifierWatch*>(self)->set(false);
      return;
    }
    static_cast<StatusNotifierWatch*>(self)->set(registered_in(reply));
    g_variant_unref(reply);
  }

  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                        gpointer self) {
    static_cast<StatusNotifierWatch*>(self)->ask();
  }

  static void on_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
    static_cast<StatusNotifierWatch*>(self)->ask();
  }

  static void on_vanished(GDBusConnection*, const char*, gpointer self) {
    static_cast<StatusNotifierWatch*>(self)->set(false);
  }

  std::function<void(bool)> on_change_;
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancel_ = nullptr;
  guint signals_ = 0, properties_ = 0, name_ = 0;
  bool present_ = false;
};

}  // namespace

std::unique_ptr<TrayHostWatch> watch_status_notifier_host(std::function<void(bool)> on_change) {
  return std::make_unique<StatusNotifierWatch>(std::move(on_change));
}

}  // namespace pellorin::platform::x11
