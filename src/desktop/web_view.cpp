#include "desktop/web_view.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "context/settings.h"
#include "desktop/bridge_script.h"
#include "desktop/origin_policy.h"

namespace pellorin::desktop {

namespace {
constexpr const char* kSettingsPath = "/__pellorin/settings.json";

// Answers a message of the bridge script's own with undefined.
void answer_undefined(WebKitScriptMessageReply* reply, JSCContext* js) {
  JSCValue* undefined = jsc_value_new_undefined(js);
  webkit_script_message_reply_return_value(reply, undefined);
  g_object_unref(undefined);
}

// The web process frees its caches and collects its garbage above 35 % of
// this limit and does so at once (code and free memory given back) above
// 45 %; it is never killed for its size. It measures itself by reading its
// own memory map, which at 10,000 phrases costs some tens of ms of a core:
// every 5 s that was a third of the window's processor time at rest. The
// engine fixes the period when it starts the web process, so it cannot follow
// the page's work; 30 s still brings the web process back to its level after
// a rest (bench/phrases/working_day.py) at a sixth of that cost.
constexpr guint kWebProcessMemoryLimitMB = 256;
constexpr double kConservativeThreshold = 0.35;
constexpr double kStrictThreshold = 0.45;
constexpr double kMemoryPollSeconds = 30;
}  // namespace

Result<void> create_private_directory(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) return fail(std::strerror(errno));
  return ok();
}

WebView::WebView(const WebViewOptions& options, const context::EmbeddedAssetTable& assets, Bridge& bridge,
                 std::function<void()> on_closed)
    : assets_(assets),
      bridge_(bridge),
      on_closed_(std::move(on_closed)),
      start_path_(options.start_path),
      product_name_(options.product_name),
      version_(options.version) {
  WebKitWebsiteDataManager* data = nullptr;
  if (options.data_directory.empty()) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    std::string base = options.data_directory + "/webview";
    if (auto made = create_private_directory(base); !made.ok())
      std::cerr << "Failed to create the web view's data directory " << base << ": " << made.error() << "\n";
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                           (base + "/cache").c_str(), nullptr);
  }
  // The page is one program that stays open all day and draws its list anew
  // on every search and view switch: what the engine leaves behind is bounded
  // by a limit at which the web process frees its caches and collects, and no
  // resource or page cache is kept beside it (it only ever shows its own page).
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMB);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, kConservativeThreshold);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, kStrictThreshold);
  webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollSeconds);
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                             "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  webkit_web_context_register_uri_scheme(context_, std::string(kAppScheme).c_str(), on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());

  if (options.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  content_ = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  g_signal_connect(content_, "script-message-with-reply-received::pellorin", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "pellorin", nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options.automation);
  // In test mode the page's console lines go to standard output too, where the
  // start-up benchmark reads when the phrase list is drawn.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.automation);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                       content_, "settings", settings, "is-controlled-by-automation",
                                       options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_ref_sink(view_);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_close), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &toolkit_prefers_dark_, nullptr);
  bridge_.set_page(this);
}

WebView::~WebView() {
  bridge_.set_page(nullptr);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_object_unref(view_);
  g_object_unref(content_);
  g_object_unref(context_);
}

void WebView::load_start_page() {
  std::string uri = std::string(kAppOrigin) + "/" + start_path_;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void WebView::set_transparent(bool transparent) {
  GdkRGBA color{1, 1, 1, transparent ? 0.0 : 1.0};
  webkit_web_view_set_background_color(view_, &color);
}

void WebView::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

std::string WebView::current_uri() {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr ? uri : "";
}

void WebView::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* v = static_cast<WebView*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_app_uri(uri != nullptr ? uri : "")) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "unknown host");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string p = path != nullptr ? path : "";
  std::string mime;
  GBytes* bytes = nullptr;
  if (p == kSettingsPath) {
    std::string json = context::settings_json();
    mime = "application/json";
    bytes = g_bytes_new(json.data(), json.size());
  } else {
    auto asset = context::resolve_asset_request(v->assets_, p);
    if (!asset.ok()) {
      GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().c_str());
      webkit_uri_scheme_request_finish_error(request, e);
      g_error_free(e);
      return;
    }
    mime = asset->mime;
    auto* owned = new std::vector<uint8_t>(std::move(asset->bytes));
    bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                       [](gpointer d) { delete static_cast<std::vector<uint8_t>*>(d); }, owned);
  }
  gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // The content type carries the charset; the page reads it from the header too.
  std::string type = mime.substr(0, mime.find(';'));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mime.c_str());
  soup_message_headers_replace(headers, "Content-Length", std::to_string(size).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

gboolean WebView::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self) {
  auto* v = static_cast<WebView*>(self);
  JSCContext* js = jsc_value_get_context(value);
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "invalid call");
    return TRUE;
  }
  // The bytes keep a NUL that a C string would end at; a lone surrogate ends
  // them all the same, which the bridge tells from the page's length.
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = bytes != nullptr ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  std::string message = data != nullptr ? std::string(data, size) : "";
  if (bytes != nullptr) g_bytes_unref(bytes);
  JSCValue* length = jsc_value_object_get_property(value, "length");
  std::optional<size_t> units;
  if (length != nullptr && jsc_value_is_number(length)) units = static_cast<size_t>(jsc_value_to_double(length));
  if (length != nullptr) g_object_unref(length);
  if (message == "ready") {
    // In test mode the first page's first script is announced, for the start-up benchmark.
    static bool announced = false;
    if (!announced && context::automation_mode()) {
      announced = true;
      std::cout << "Page script started" << std::endl;
    }
    v->bridge_.on_page_ready();
    answer_undefined(reply, js);
    return TRUE;
  }
  if (message == "color-scheme:dark" || message == "color-scheme:light") {
    v->follow_color_scheme(message == "color-scheme:dark");
    answer_undefined(reply, js);
    return TRUE;
  }
  // The reply is answered exactly once by the bridge, on this thread.
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  auto answer = [reply, js](std::optional<std::string> encoded) {
    JSCValue* result = nullptr;
    if (encoded) {
      // The new string copies the bytes; the answer's buffer is ours to free.
      GBytes* bytes = g_bytes_new(encoded->data(), encoded->size());
      result = jsc_value_new_string_from_bytes(js, bytes);
      g_bytes_unref(bytes);
    } else {
      result = jsc_value_new_undefined(js);
    }
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  };
  v->bridge_.on_message(message, std::move(answer), units);
  return TRUE;
}

// The lists of the page's drop-downs are the toolkit's own pop-ups, which
// WebKitGTK draws in the toolkit's theme whatever the page's colour scheme:
// over a dark page they take the theme's dark look, so they do not open as
// white lists over it; over a light page the toolkit's own choice stands.
void WebView::follow_color_scheme(bool dark) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : toolkit_prefers_dark_,
               nullptr);
}

// The opener's click handling: a left click on a link to another origin,
// with "_blank" as its target or with Ctrl or Shift held (and neither Meta nor
// Alt), goes to the system's default handler for its scheme. True when the
// link was taken from the view.
bool WebView::open_outside(WebKitNavigationAction* action, bool new_window) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
      webkit_navigation_action_get_mouse_button(action) != 1)
    return false;
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  bool ctrl_or_shift = (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  bool meta_or_alt = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK | GDK_MOD1_MASK)) != 0;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri != nullptr ? uri : "";
  if (!(new_window || ctrl_or_shift) || meta_or_alt || !opens_outside(target)) return false;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error)) {
    std::cerr << "Failed to open a link with the default handler: " << (error ? error->message : "unknown error")
              << "\n";
    if (error) g_error_free(error);
  }
  return true;
}

// A link with "_blank" as its target asks for a new view, which the program
// never makes: such a link goes to open_outside or nowhere.
GtkWidget* WebView::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  if (!open_outside(action, true)) std::cerr << "Refused navigation to another origin\n";
  return nullptr;
}

gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  std::string target = uri != nullptr ? uri : "";
  if (open_outside(action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // New windows never open; every frame stays on the program's own origin.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !navigation_allowed(target)) {
    std::cerr << "Refused navigation to another origin\n";
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void WebView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<WebView*>(self)->bridge_.on_page_started();
}

// The web process ended under the page (a crash, the memory limit): the view
// would stay blank, so the page starts again, as at program start. A page that
// takes its process down again and again is reloaded a few times a minute at
// most; then the view is given up and the window says so.
void WebView::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* v = static_cast<WebView*>(self);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                  ? "it crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                                                                          : "it was terminated";
  if (!v->reloads_.take(std::chrono::steady_clock::now())) {
    std::cerr << "The web process ended (" << why << "); not reloading the page again: it ended "
              << ReloadBudget::kMaxReloadsPerMinute + 1 << " times within a minute" << std::endl;
    if (v->on_stopped_) v->on_stopped_();
    return;
  }
  std::cerr << "The web process ended (" << why << "); reloading the page" << std::endl;
  v->load_start_page();
}

void WebView::on_close(WebKitWebView*, gpointer self) {
  auto* v = static_cast<WebView*>(self);
  if (v->on_closed_) v->on_closed_();
}

void WebView::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* v = static_cast<WebView*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, v->product_name_.c_str());
  webkit_application_info_set_version(info, 0, 8, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

WebKitWebView* WebView::on_automation_create_web_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<WebView*>(self)->view_;
}

}  // namespace pellorin::desktop
