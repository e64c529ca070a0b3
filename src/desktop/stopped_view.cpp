#include "desktop/stopped_view.h"

namespace pellorin::desktop {

namespace {

struct Actions {
  std::function<void()> restart, quit;
};

GtkWidget* wrapped_label(const std::string& text, const char* css_class) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 32);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_style_context_add_class(gtk_widget_get_style_context(label), css_class);
  return label;
}

}  // namespace

GtkWidget* stopped_view_panel(const StoppedViewTexts& texts, std::function<void()> restart,
                              std::function<void()> quit) {
  GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_name(panel, "pellorin-stopped-view");
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  "#pellorin-stopped-view { background-color: #f8fafc; padding: 32px 24px; }"
                                  "#pellorin-stopped-view .title { font-size: 16px; font-weight: bold; color: #1e293b; }"
                                  "#pellorin-stopped-view .body { color: #475569; }",
                                  -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(panel), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_widget_set_valign(panel, GTK_ALIGN_FILL);

  GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_valign(inner, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(inner, TRUE);
  gtk_box_pack_start(GTK_BOX(inner), wrapped_label(texts.title, "title"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(inner), wrapped_label(texts.body, "body"), FALSE, FALSE, 0);

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_halign(buttons, GTK_ALIGN_CENTER);
  GtkWidget* restart_button = gtk_button_new_with_label(texts.restart.c_str());
  GtkWidget* quit_button = gtk_button_new_with_label(texts.quit.c_str());
  gtk_widget_set_name(restart_button, "pellorin-restart");
  gtk_widget_set_name(quit_button, "pellorin-quit");
  gtk_box_pack_start(GTK_BOX(buttons), restart_button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), quit_button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(inner), buttons, FALSE, FALSE, 8);
  gtk_box_pack_start(GTK_BOX(panel), inner, TRUE, TRUE, 0);

  auto* actions = new Actions{std::move(restart), std::move(quit)};
  g_object_set_data_full(G_OBJECT(panel), "pellorin-actions", actions,
                         [](gpointer data) { delete static_cast<Actions*>(data); });
  g_signal_connect(restart_button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     static_cast<Actions*>(data)->restart();
                   }),
                   actions);
  g_signal_connect(quit_button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     static_cast<Actions*>(data)->quit();
                   }),
                   actions);
  gtk_widget_show_all(panel);
  return panel;
}

}  // namespace pellorin::desktop
