// A stand-in for an IM client under Xvfb: a window with one text field. Its
// executable carries a known client's name. It writes what it receives to the
// log file named by its argument: "ready <window id>" once shown, "paste" with
// the clipboard's targets (and the file URIs or the picture's size) on every
// Ctrl+V, and on every Enter "sent-at <monotonic microseconds>" and
// "sent: <text>". Options after the log file:
//   --draft TEXT     the field holds TEXT at start and again after each Enter,
//                    as a draft that the agent has typed;
//   --paste-after MS the paste asks for the clipboard MS ms after Ctrl+V (and
//                    logs "pasted-at <monotonic microseconds>" once it has it);
//   --never-fetch    Ctrl+V is logged and does nothing, as in a chat that
//                    ignores the paste.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

FILE* g_log_file = nullptr;
GtkWidget* g_entry = nullptr;
int g_paste_after = 0;  // ms; 0: the field's own paste, at once
bool g_never_fetch = false;
std::string g_draft;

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

// A late paste: the text asked for now, put where the cursor is.
gboolean paste_late(gpointer) {
  gtk_clipboard_request_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_targets, nullptr);
  gtk_clipboard_request_text(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
      [](GtkClipboard*, const gchar* text, gpointer) {
        log_line("pasted-at " + std::to_string(g_get_monotonic_time()));
        if (!text) return;
        gint position = gtk_editable_get_position(GTK_EDITABLE(g_entry));
        gtk_editable_insert_text(GTK_EDITABLE(g_entry), text, -1, &position);
        gtk_editable_set_position(GTK_EDITABLE(g_entry), position);
      },
      nullptr);
  return G_SOURCE_REMOVE;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer) {
  if ((event->state & GDK_CONTROL_MASK) && (event->keyval == GDK_KEY_v || event->keyval == GDK_KEY_V)) {
    log_line("paste");
    if (g_never_fetch) return TRUE;
    if (g_paste_after > 0) {
      g_timeout_add(guint(g_paste_after), paste_late, nullptr);
      return TRUE;
    }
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
  std::string& draft = g_draft;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--never-fetch") g_never_fetch = true;
    else if (option == "--draft" && i + 1 < argc) draft = argv[++i];
    else if (option == "--paste-after" && i + 1 < argc) g_paste_after = std::atoi(argv[++i]);
    else return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Stand-in chat");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_move(GTK_WINDOW(window), 100, 80);
  GtkWidget* entry = g_entry = gtk_entry_new();
  if (!draft.empty()) {
    // The draft stays as typed: the cursor after it, nothing selected on focus.
    g_object_set(gtk_settings_get_default(), "gtk-entry-select-on-focus", FALSE, nullptr);
    gtk_entry_set_text(GTK_ENTRY(entry), draft.c_str());
    gtk_editable_set_position(GTK_EDITABLE(entry), -1);
  }
  gtk_container_add(GTK_CONTAINER(window), entry);
  g_signal_connect(entry, "key-press-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkEntry* e, gpointer) {
                     log_line("sent-at " + std::to_string(g_get_monotonic_time()));
                     log_line(std::string("sent: ") + gtk_entry_get_text(e));
                     gtk_entry_set_text(e, g_draft.c_str());
                     gtk_editable_set_position(GTK_EDITABLE(e), -1);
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
