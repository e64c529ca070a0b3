#include "desktop/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <iostream>

#include "platform/x11/status_notifier_watch.h"

namespace pellorin::desktop {

namespace {

class IndicatorTray : public Tray {
 public:
  IndicatorTray(AppIndicator* indicator, GtkWidget* menu, std::function<void(const MenuEvent&)> on_menu)
      : indicator_(indicator),
        menu_(menu),
        on_menu_(std::move(on_menu)),
        host_(platform::x11::watch_status_notifier_host([](bool present) {
          std::cout << (present ? "Tray host registered" : "No tray host") << std::endl;
        })) {}
  ~IndicatorTray() override {
    g_object_unref(indicator_);
    g_object_unref(menu_);
  }

  bool shown() const override { return host_->host_present(); }

  static void on_activate(GtkMenuItem* item, gpointer self) {
    auto* t = static_cast<IndicatorTray*>(self);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "pellorin-id"));
    if (t->on_menu_ && id != nullptr) t->on_menu_(MenuEvent{id});
  }

  AppIndicator* indicator_;
  GtkWidget* menu_;
  std::function<void(const MenuEvent&)> on_menu_;
  std::unique_ptr<platform::TrayHostWatch> host_;
};

}  // namespace

Result<void> write_icon_png(const context::Icon& icon, const std::string& path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(icon.width), static_cast<int>(icon.height),
                                               static_cast<int>(icon.width * 4), nullptr, nullptr);
  if (pixbuf == nullptr) return fail("the icon cannot be read");
  GError* error = nullptr;
  gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string why = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return fail(why);
  }
  return ok();
}

Result<std::unique_ptr<Tray>> Tray::create(const TrayDescription& d, std::function<void(const MenuEvent&)> on_menu) {
  if (d.icon.rgba.size() != static_cast<size_t>(d.icon.width) * d.icon.height * 4) return fail("no tray icon");
  std::string png = d.icon_directory + "/" + d.id + ".png";
  PELLORIN_TRY_VOID(write_icon_png(d.icon, png));

  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  AppIndicator* indicator = app_indicator_new(d.id.c_str(), png.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (indicator == nullptr) {
    g_object_unref(menu);
    return fail("the tray icon cannot be created");
  }
  auto tray = std::make_unique<IndicatorTray>(indicator, menu, std::move(on_menu));
  GtkWidget* secondary = nullptr;
  for (const auto& entry : d.menu) {
    GtkWidget* item;
    if (entry.kind == TrayMenuEntry::Kind::Separator) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(entry.label.c_str());
      g_object_set_data_full(G_OBJECT(item), "pellorin-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(IndicatorTray::on_activate), tray.get());
      if (entry.id == d.secondary_activation) secondary = item;
    }
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  app_indicator_set_icon_full(indicator, png.c_str(), "");
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  if (secondary != nullptr) app_indicator_set_secondary_activate_target(indicator, secondary);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::unique_ptr<Tray>(std::move(tray));
}

}  // namespace pellorin::desktop
