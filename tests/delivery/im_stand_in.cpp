// A stand-in for an IM client under Xvfb: a window with one text field. Its
// executable carries a known client's name. It writes what it receives to the
// log file named by its argument: "ready <window id>" once shown, "paste" with
// the clipboard's targets (and the file URIs or the picture's size) on every
// Ctrl+V, and on every Enter "sent-at <monotonic microseconds>" and
// "sent: <text>".
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

FILE* g_log_file = nullptr;

void log_line(const std::string& line) {
  std::fprintf(g_log_file, "%s\n", line.c_str());
  std::fflush(g_log_file);
}

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint n, gpointer) {
  std::string line = "targets:";
  bool uris = false, image = false;
  for (gint i = 0; i < n; ++i) {
    gchar* name = gdk_atom_name(atoms[i]);
    line += " ";
    line += name;
    if (std::string(name) == "text/uri-list") uris = true;
    if (std::string(name) == "image/png") image = true;
    g_free(name);
  }
  log_line(line);
  if (uris) {
    gtk_clipboard_request_uris(
        clipboard,
        [](GtkClipboard*, gchar** list, gpointer) {
          std::string l = "uris:";
          for (gchar** u = list; u && *u; ++u) l += std::string(" ") + *u;
          log_line(l);
        },
        nullptr);
  }
  if (image) {
    gtk_clipboard_request_image(
        clipboard,
        [](GtkClipboard*, GdkPixbuf* pixbuf, gpointer) {
          if (pixbuf)
            log_line("image: " + std::to_string(gdk_pixbuf_get_width(pixbuf)) + "x" +
                     std::to_string(gdk_pixbuf_get_height(pixbuf)));
        },
        nullptr);
  }
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer) {
  if ((event->state & GDK_CONTROL_MASK) && (event->keyval == GDK_KEY_v || event->keyval == GDK_KEY_V)) {
    log_line("paste");
    gtk_clipboard_request_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_targets, nullptr);
  }
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  g_log_file = std::fopen(argv[1], "a");
  if (!g_log_file) return 2;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Stand-in chat");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_move(GTK_WINDOW(window), 100, 80);
  GtkWidget* entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), entry);
  g_signal_connect(entry, "key-press-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkEntry* e, gpointer) {
                     log_line("sent-at " + std::to_string(g_get_monotonic_time()));
                     log_line(std::string("sent: ") + gtk_entry_get_text(e));
                     gtk_entry_set_text(e, "");
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                     log_line("ready " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(w))));
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
