#include "context/permissions.h"

#include <algorithm>

#include "context/settings.h"

namespace pellorin::context {

namespace {

constexpr Grant kOne[] = {{true, "main", std::nullopt}};
constexpr Grant kTwo[] = {{true, "main", std::nullopt}, {true, "main", std::nullopt}};
constexpr Grant kHttp1[] = {{true, "main", std::nullopt}, {true, "main", 1}};
constexpr Grant kHttp2[] = {{true, "main", std::nullopt}, {true, "main", 2}};
constexpr Grant kHttp3[] = {{true, "main", std::nullopt}, {true, "main", 3}};
constexpr Grant kHttp4[] = {{true, "main", std::nullopt}, {true, "main", 4}};
constexpr Grant kScope5[] = {{true, "main", 5}};

// Sorted by the bytes of the key.
const PermissionEntry kEntries[] = {
    {"plugin:app|bundle_type", kOne},
    {"plugin:app|framework_version", kOne},
    {"plugin:app|identifier", kOne},
    {"plugin:app|name", kOne},
    {"plugin:app|version", kOne},
    {"plugin:autostart|disable", kTwo},
    {"plugin:autostart|enable", kTwo},
    {"plugin:autostart|is_enabled", kTwo},
    {"plugin:dialog|ask", kOne},
    {"plugin:dialog|confirm", kOne},
    {"plugin:dialog|message", kOne},
    {"plugin:dialog|open", kOne},
    {"plugin:dialog|save", kOne},
    {"plugin:event|emit", kTwo},
    {"plugin:event|emit_to", kOne},
    {"plugin:event|listen", kTwo},
    {"plugin:event|unlisten", kOne},
    {"plugin:fs|close_backup", kOne},
    {"plugin:fs|create", kOne},
    {"plugin:fs|end_warm_sheet_reader", kOne},
    {"plugin:fs|exists", kTwo},
    {"plugin:fs|mkdir", kTwo},
    {"plugin:fs|open", kOne},
    {"plugin:fs|read", kOne},
    {"plugin:fs|read_backup", kOne},
    {"plugin:fs|read_backup_phrases", kOne},
    {"plugin:fs|read_dir", kOne},
    {"plugin:fs|read_file", kTwo},
    {"plugin:fs|read_sheet_rows", kOne},
    {"plugin:fs|read_text_file", kTwo},
    {"plugin:fs|read_text_file_lines", kOne},
    {"plugin:fs|read_text_file_lines_next", kOne},
    {"plugin:fs|remove", kOne},
    {"plugin:fs|scope-app-index", kOne},
    {"plugin:fs|scope-app-recursive", kOne},
    {"plugin:fs|warm_sheet_reader", kOne},
    {"plugin:fs|write", kTwo},
    {"plugin:fs|write_file", kOne},
    {"plugin:fs|write_text_file", kOne},
    {"plugin:global-shortcut|is_registered", kOne},
    {"plugin:global-shortcut|register", kOne},
    {"plugin:global-shortcut|unregister", kOne},
    {"plugin:http|fetch", kHttp1},
    {"plugin:http|fetch_cancel", kHttp2},
    {"plugin:http|fetch_read_body", kHttp3},
    {"plugin:http|fetch_send", kHttp4},
    {"plugin:image|from_bytes", kOne},
    {"plugin:image|from_path", kOne},
    {"plugin:image|new", kOne},
    {"plugin:image|rgba", kOne},
    {"plugin:image|size", kOne},
    {"plugin:menu|append", kOne},
    {"plugin:menu|create_default", kOne},
    {"plugin:menu|get", kOne},
    {"plugin:menu|insert", kOne},
    {"plugin:menu|is_checked", kOne},
    {"plugin:menu|is_enabled", kOne},
    {"plugin:menu|items", kOne},
    {"plugin:menu|new", kOne},
    {"plugin:menu|popup", kOne},
    {"plugin:menu|prepend", kOne},
    {"plugin:menu|remove", kOne},
    {"plugin:menu|remove_at", kOne},
    {"plugin:menu|set_accelerator", kOne},
    {"plugin:menu|set_as_app_menu", kOne},
    {"plugin:menu|set_as_help_menu_for_nsapp", kOne},
    {"plugin:menu|set_as_window_menu", kOne},
    {"plugin:menu|set_as_windows_menu_for_nsapp", kOne},
    {"plugin:menu|set_checked", kOne},
    {"plugin:menu|set_enabled", kOne},
    {"plugin:menu|set_icon", kOne},
    {"plugin:menu|set_text", kOne},
    {"plugin:menu|text", kOne},
    {"plugin:opener|open_path", kScope5},
    {"plugin:opener|open_url", kOne},
    {"plugin:opener|reveal_item_in_dir", kOne},
    {"plugin:os|arch", kOne},
    {"plugin:os|exe_extension", kOne},
    {"plugin:os|family", kOne},
    {"plugin:os|locale", kOne},
    {"plugin:os|os_type", kOne},
    {"plugin:os|platform", kOne},
    {"plugin:os|version", kOne},
    {"plugin:path|basename", kOne},
    {"plugin:path|dirname", kOne},
    {"plugin:path|extname", kOne},
    {"plugin:path|is_absolute", kOne},
    {"plugin:path|join", kOne},
    {"plugin:path|normalize", kOne},
    {"plugin:path|resolve", kOne},
    {"plugin:path|resolve_directory", kOne},
    {"plugin:resources|close", kOne},
    // The program's own addition: the front end keeps its tokens in the Secret Service.
    {"plugin:secrets|delete", kOne},
    {"plugin:secrets|get", kOne},
    {"plugin:secrets|scrub_web_storage", kOne},
    {"plugin:secrets|set", kOne},
    {"plugin:shell|open", kOne},
    {"plugin:tray|get_by_id", kOne},
    {"plugin:tray|new", kOne},
    {"plugin:tray|remove_by_id", kOne},
    {"plugin:tray|set_icon", kOne},
    {"plugin:tray|set_icon_as_template", kOne},
    {"plugin:tray|set_menu", kOne},
    {"plugin:tray|set_show_menu_on_left_click", kOne},
    {"plugin:tray|set_temp_dir_path", kOne},
    {"plugin:tray|set_title", kOne},
    {"plugin:tray|set_tooltip", kOne},
    {"plugin:tray|set_visible", kOne},
    {"plugin:updater|check", kTwo},
    {"plugin:updater|download", kTwo},
    {"plugin:updater|download_and_install", kTwo},
    {"plugin:updater|install", kTwo},
    {"plugin:webview|get_all_webviews", kOne},
    {"plugin:webview|internal_toggle_devtools", kOne},
    {"plugin:webview|webview_position", kOne},
    {"plugin:webview|webview_size", kOne},
    {"plugin:window-state|filename", kOne},
    {"plugin:window-state|restore_state", kOne},
    {"plugin:window-state|save_window_state", kOne},
    {"plugin:window|available_monitors", kOne},
    {"plugin:window|close", kOne},
    {"plugin:window|current_monitor", kOne},
    {"plugin:window|cursor_position", kOne},
    {"plugin:window|get_all_windows", kOne},
    {"plugin:window|hide", kOne},
    {"plugin:window|inner_position", kOne},
    {"plugin:window|inner_size", kOne},
    {"plugin:window|internal_toggle_maximize", kOne},
    {"plugin:window|is_always_on_top", kOne},
    {"plugin:window|is_closable", kOne},
    {"plugin:window|is_decorated", kOne},
    {"plugin:window|is_enabled", kOne},
    {"plugin:window|is_focused", kOne},
    {"plugin:window|is_fullscreen", kOne},
    {"plugin:window|is_maximizable", kOne},
    {"plugin:window|is_maximized", kOne},
    {"plugin:window|is_minimizable", kOne},
    {"plugin:window|is_minimized", kTwo},
    {"plugin:window|is_resizable", kOne},
    {"plugin:window|is_visible", kTwo},
    {"plugin:window|minimize", kOne},
    {"plugin:window|monitor_from_point", kOne},
    {"plugin:window|outer_position", kOne},
    {"plugin:window|outer_size", kOne},
    {"plugin:window|primary_monitor", kOne},
    {"plugin:window|scale_factor", kOne},
    {"plugin:window|set_always_on_top", kOne},
    {"plugin:window|set_focus", kOne},
    {"plugin:window|show", kOne},
    {"plugin:window|start_dragging", kOne},
    {"plugin:window|theme", kOne},
    {"plugin:window|title", kOne},
    {"plugin:window|unminimize", kOne},
};

json::Value url_object(std::string url) { return json::Value(json::Object{{"url", json::Value(std::move(url))}}); }

json::Array http_scope_urls() {
  return {url_object(setting(Setting::CloudOrigin)), url_object("http://localhost:3010/*"),
          url_object("https://**"), url_object("http://**")};
}

}  // namespace

PermissionTable::PermissionTable() : entries_(kEntries) {
  for (int i = 0; i < 4; ++i) command_scopes_.push_back(Scope{http_scope_urls(), {}});
  command_scopes_.push_back(Scope{{json::Value(json::Object{{"path", json::Value("**")}})}, {}});
  global_scopes_.emplace_back("fs", Scope{});
  global_scopes_.emplace_back(
      "opener", Scope{{url_object("mailto:*"), url_object("tel:*"), url_object("http://*"), url_object("https://*")}, {}});
}

const PermissionTable& PermissionTable::instance() {
  static const PermissionTable table;
  return table;
}

std::size_t PermissionTable::grant_count() const {
  std::size_t n = 0;
  for (const auto& e : entries_) n += e.grants.size();
  return n;
}

const PermissionEntry* PermissionTable::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const PermissionEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

Result<std::vector<const Grant*>> PermissionTable::check(std::string_view command, const Caller& caller) const {
  std::vector<const Grant*> admitted;
  if (!command.starts_with("plugin:")) return admitted;
  if (const auto* entry = find(command)) {
    for (const auto& g : entry->grants)
      if ((!g.local || caller.local_page) && label_matches(g.window_pattern, caller.window_label))
        admitted.push_back(&g);
  }
  if (admitted.empty()) return fail(acl_refusal_text(command));
  return admitted;
}

const Scope* PermissionTable::command_scope(int number) const {
  if (number < 1 || number > static_cast<int>(command_scopes_.size())) return nullptr;
  return &command_scopes_[number - 1];
}

const Scope* PermissionTable::global_scope(std::string_view plugin) const {
  for (const auto& [name, scope] : global_scopes_)
    if (name == plugin) return &scope;
  return nullptr;
}

std::string acl_refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with one backtrack point, linear in practice.
  std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace pellorin::context
