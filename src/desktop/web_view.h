#pragma once
// The one WebKitGTK view: its context with the pellorin:// scheme serving the
// embedded assets, its website data in the data directory, the bridge script and
// message handler, the navigation policy that keeps every frame on the program's
// own origin, the page loaded again when its web process ends (a few times a
// minute at most), the toolkit's dark look for what the view draws over a dark
// page, and the test mode's automation hooks.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "context/assets.h"
#include "desktop/bridge.h"
#include "desktop/reload_budget.h"

namespace pellorin::desktop {

struct WebViewOptions {
  std::string data_directory;  // the website data lives in <data_directory>/webview
  std::string start_path;      // "index.html"
  bool automation = false;     // WebKitWebDriver may drive the view
  std::string product_name;
  std::string version;
};

class WebView : public PageSink {
 public:
  // Main thread. `on_closed` runs when the page or the automation session closes
  // the view.
  WebView(const WebViewOptions& options, const context::EmbeddedAssetTable& assets, Bridge& bridge,
          std::function<void()> on_closed);
  ~WebView() override;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  // Runs once the view is given up: its web process ended too often within a
  // minute and the page is not loaded again. Main thread.
  void set_on_stopped(std::function<void()> on_stopped) { on_stopped_ = std::move(on_stopped); }
  void load_start_page();
  void set_transparent(bool transparent);

  // PageSink
  void evaluate(const std::string& script) override;
  std::string current_uri() override;

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_close(WebKitWebView*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static bool open_outside(WebKitNavigationAction* action, bool new_window);
  void follow_color_scheme(bool dark);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);

  const context::EmbeddedAssetTable& assets_;
  Bridge& bridge_;
  std::function<void()> on_closed_;
  std::function<void()> on_stopped_;
  std::string start_path_;
  std::string product_name_, version_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  ReloadBudget reloads_;
  // The toolkit's own choice of its dark look, which stands while the page is light.
  gboolean toolkit_prefers_dark_ = FALSE;
};

// Creates the folder and its missing parents, private to the user.
Result<void> create_private_directory(const std::string& path);

}  // namespace pellorin::desktop
