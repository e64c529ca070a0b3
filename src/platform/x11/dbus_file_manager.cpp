#include "platform/x11/dbus_file_manager.h"

#include <gio/gio.h>

#include <filesystem>

#include "platform/x11/gtk_clipboard.h"

namespace pellorin::platform::x11 {
namespace {

std::string take_error(GError*& error, const char* otherwise) {
  std::string text = error ? error->message : otherwise;
  g_clear_error(&error);
  return text;
}

Result<void> show_items(const std::string& uri, std::chrono::milliseconds limit) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return fail(take_error(error, "no session bus"));
  const gchar* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, int(limit.count()), nullptr,
      &error);
  g_object_unref(bus);
  if (!reply) return fail(take_error(error, "the file manager did not answer"));
  g_variant_unref(reply);
  return ok();
}

// Starts xdg-open on the folder without waiting for it; GLib reaps it.
Result<void> open_folder(const std::string& folder) {
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(folder.c_str()), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error))
    return fail(take_error(error, "xdg-open could not be started"));
  return ok();
}

}  // namespace

Result<void> DbusFileManager::show_item(const std::string& path) {
  if (auto uris = file_uri_list({path})) {
    std::string uri = *uris;
    uri.resize(uri.size() - 2);  // the line end
    if (show_items(uri, limit_)) return ok();
  }
  std::error_code ec;
  auto folder = std::filesystem::absolute(path, ec).parent_path();
  return open_folder(ec ? std::filesystem::path(path).parent_path().string() : folder.string());
}

}  // namespace pellorin::platform::x11
