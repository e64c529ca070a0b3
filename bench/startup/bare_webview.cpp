// The baseline of the start-up benchmark: a bare WebKitGTK window with the same
// WebKit settings as the program (DMA-BUF renderer off, default sandbox, a
// persistent website-data directory, a custom secure scheme) showing one static
// page whose first script posts a message; on it, the line "Page script started".
// Given a file, it shows that page instead (the static copy of the program's
// first screen), whose one line of script posts a message at its first frame;
// on it, the line "Page drawn".
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

static const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>bare</title>"
    "<script>window.webkit.messageHandlers.bench.postMessage('started')</script></head>"
    "<body><p>A static page.</p></body></html>";

static std::string page_file;
static std::string page_text;

static void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* text = page_file.empty() ? kPage : page_text.c_str();
  GInputStream* s = g_memory_input_stream_new_from_data(text, -1, nullptr);
  webkit_uri_scheme_request_finish(request, s, -1, "text/html");
  g_object_unref(s);
}

static void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  static bool once = false;
  if (!once) std::printf(page_file.empty() ? "Page script started\n" : "Page drawn\n");
  std::fflush(stdout);
  once = true;
}

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  gtk_init(&argc, &argv);
  if (argc > 1) {
    page_file = argv[1];
    gchar* contents = nullptr;
    if (!g_file_get_contents(page_file.c_str(), &contents, nullptr, nullptr)) {
      std::fprintf(stderr, "cannot read %s\n", page_file.c_str());
      return 1;
    }
    page_text = contents;
    g_free(contents);
  }
  std::string base = std::string(g_get_user_data_dir()) + "/bare-webview";
  g_mkdir_with_parents(base.c_str(), 0700);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", (base + "/cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 350, 800);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_main();
}
