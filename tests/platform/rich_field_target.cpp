// A window whose focused field holds an embedded child, for the accessibility
// tests: a GtkTextView with "hello ", a picture at a child anchor, " world" and
// a second line. Argument: the title. Writes "ready" once shown.

#include <gtk/gtk.h>

#include <cstdio>

static gboolean report(gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "Rich field");
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 200);
  GtkWidget* view = gtk_text_view_new();
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_insert(buffer, &end, "hello ", -1);
  GtkTextChildAnchor* anchor = gtk_text_buffer_create_child_anchor(buffer, &end);
  gtk_text_buffer_insert(buffer, &end, " world\nsecond", -1);
  GtkWidget* picture = gtk_image_new_from_icon_name("image-missing", GTK_ICON_SIZE_BUTTON);
  gtk_text_view_add_child_at_anchor(GTK_TEXT_VIEW(view), picture, anchor);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  g_timeout_add(500, report, nullptr);
  gtk_main();
  return 0;
}
