// A window holding text for the selection tests: a GtkTextView with one line.
// Arguments: the window class (WM_CLASS instance) and the title. Once shown it
// writes "ready" and the screen points of text offsets 0, 10 and 13 ("alpha
// beta gamma": the start, the end of "beta", inside "gamma"), then "copy" each
// time the view copies. With a third argument "echo" it also writes its text
// at each change, and "primary" each time it has taken the PRIMARY selection
// (the display server's notice of the new owner has come back).

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

static GtkWidget* g_view;

static void point_of(int offset, int* x, int* y) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(g_view));
  GtkTextIter iter;
  gtk_text_buffer_get_iter_at_offset(buffer, &iter, offset);
  GdkRectangle r;
  gtk_text_view_get_iter_location(GTK_TEXT_VIEW(g_view), &iter, &r);
  int wx = 0, wy = 0;
  gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(g_view), GTK_TEXT_WINDOW_TEXT, r.x, r.y + r.height / 2, &wx, &wy);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_text_view_get_window(GTK_TEXT_VIEW(g_view), GTK_TEXT_WINDOW_TEXT), &ox, &oy);
  *x = ox + wx;
  *y = oy + wy;
}

static gboolean report(gpointer) {
  int x0, y0, x1, y1, x2, y2;
  point_of(0, &x0, &y0);
  point_of(10, &x1, &y1);
  point_of(13, &x2, &y2);
  std::printf("ready %d %d %d %d %d %d\n", x0, y0, x1, y1, x2, y2);
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

static void on_copy(GtkTextView*, gpointer) {
  std::printf("copy\n");
  std::fflush(stdout);
}

static void on_changed(GtkTextBuffer* buffer, gpointer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string line = "text: ";
  for (const char* c = text; *c != '\0'; ++c) line += *c == '\n' ? std::string("\\n") : std::string(1, *c);
  g_free(text);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

static void on_owner_change(GtkClipboard* primary, GdkEvent*, gpointer) {
  if (!gtk_clipboard_get_owner(primary)) return;  // another program's, or none
  std::printf("primary\n");
  std::fflush(stdout);
}

int main(int argc, char** argv) {
  g_set_prgname(argc > 1 ? argv[1] : "selection-target");
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argc > 2 ? argv[2] : "Selection target");
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 200);
  gtk_window_move(GTK_WINDOW(window), 100, 100);
  g_view = gtk_text_view_new();
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(g_view)), "alpha beta gamma", -1);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "textview { font: 24px monospace; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_signal_connect(g_view, "copy-clipboard", G_CALLBACK(on_copy), nullptr);
  if (argc > 3 && std::string(argv[3]) == "echo") {
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(g_view)), "changed", G_CALLBACK(on_changed), nullptr);
    g_signal_connect(gtk_clipboard_get(GDK_SELECTION_PRIMARY), "owner-change", G_CALLBACK(on_owner_change), nullptr);
  }
  gtk_container_add(GTK_CONTAINER(window), g_view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(g_view);
  g_timeout_add(500, report, nullptr);
  gtk_main();
  return 0;
}
