#include "desktop/plugins/opener.h"

#include <gio/gio.h>

#include "common/local_file.h"
#include "desktop/plugins/answer.h"
#include "platform/x11/dbus_file_manager.h"

namespace pellorin::desktop::plugins {

namespace {

// Glob with backtracking over the last star; `slash_stops` makes a single star
// stop at '/', while "**" never stops.
bool glob(std::string_view p, std::string_view s, bool slash_stops) {
  if (p.empty()) return s.empty();
  if (p[0] == '*') {
    bool dbl = p.size() > 1 && p[1] == '*';
    std::string_view rest = p.substr(dbl ? 2 : 1);
    bool any = dbl || !slash_stops;
    for (size_t i = 0; i <= s.size(); ++i) {
      if (glob(rest, s.substr(i), slash_stops)) return true;
      if (i < s.size() && !any && s[i] == '/') return false;
    }
    return false;
  }
  return !s.empty() && p[0] == s[0] && glob(p.substr(1), s.substr(1), slash_stops);
}

bool entries_match(const json::Array& entries, std::string_view key, std::string_view target) {
  for (const auto& e : entries) {
    const json::Value* v = e.find(key);
    if (v == nullptr || !v->is_string()) continue;
    bool hit = key == "path" ? path_pattern_matches(v->as_string(), target) : url_pattern_matches(v->as_string(), target);
    if (hit) return true;
  }
  return false;
}

std::string gerror_text(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

Result<void> no_program(const dispatch::CallArgs& args) {
  PELLORIN_TRY(auto with, args.optional_text("with"));
  if (with) return fail("Opening with a named program is not supported");
  return ok();
}

void opener_command(const PluginCall& call, dispatch::Reply reply) {
  const auto& table = context::PermissionTable::instance();
  const auto& a = call.args;
  if (call.command == "open_path") {
    auto path = a.text("path");
    if (!path.ok()) return reply(path.failure());
    if (auto named = check_path_text(*path); !named.ok()) return reply(named.failure());
    if (auto r = no_program(a); !r.ok()) return reply(r.failure());
    if (!in_scope(table, call, "path", *path)) return reply(fail("Not allowed to open path " + *path));
    return reply(answer(launch_default_for_path(*path)));
  }
  if (call.command == "open_url") {
    auto url = a.text("url");
    if (!url.ok()) return reply(url.failure());
    if (auto named = check_path_text(*url); !named.ok()) return reply(named.failure());
    if (auto r = no_program(a); !r.ok()) return reply(r.failure());
    if (!in_scope(table, call, "url", *url)) return reply(fail("Not allowed to open url " + *url));
    return reply(answer(launch_default_for_uri(*url)));
  }
  if (call.command == "reveal_item_in_dir") {
    std::vector<std::string> paths;
    if (const json::Value* list = a.object().find("paths"); list != nullptr && list->is_array()) {
      for (const auto& p : list->as_array())
        if (p.is_string()) paths.push_back(p.as_string());
    } else {
      auto path = a.text("path");
      if (!path.ok()) return reply(path.failure());
      paths.push_back(*path);
    }
    if (paths.empty()) return reply(fail("No path to reveal"));
    platform::x11::DbusFileManager files;
    for (const auto& p : paths) {
      if (auto named = check_path_text(p); !named.ok()) return reply(named.failure());
      if (p.empty() || p[0] != '/') return reply(fail("The path must be absolute: " + p));
      if (auto r = files.show_item(p); !r.ok()) return reply(r.failure());
    }
    return reply(std::string("null"));
  }
  reply(fail(dispatch::command_not_found_text(call.name)));
}

}  // namespace

bool url_pattern_matches(std::string_view pattern, std::string_view url) { return glob(pattern, url, false); }

bool path_pattern_matches(std::string_view pattern, std::string_view path) { return glob(pattern, path, true); }

bool in_scope(const context::PermissionTable& table, const PluginCall& call, std::string_view key,
              std::string_view target) {
  std::vector<const context::Scope*> scopes;
  for (const auto* g : call.grants)
    if (g->scope)
      if (const auto* s = table.command_scope(*g->scope)) scopes.push_back(s);
  if (const auto* s = table.global_scope(call.plugin)) scopes.push_back(s);
  bool allowed = false;
  for (const auto* s : scopes) {
    if (entries_match(s->deny, key, target)) return false;
    allowed = allowed || entries_match(s->allow, key, target);
  }
  return allowed;
}

Result<void> launch_default_for_uri(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
    return fail("Failed to open " + uri + ": " + gerror_text(error));
  return ok();
}

Result<void> launch_default_for_path(const std::string& path) {
  if (path.empty() || path[0] != '/') return fail("The path must be absolute: " + path);
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  std::string text = uri;
  g_free(uri);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error))
    return fail("Failed to open " + path + ": " + gerror_text(error));
  return ok();
}

Plugin opener_plugin() {
  return Plugin{"opener", nullptr,
                [](Application& app, PluginCall call, dispatch::Reply reply) {
                  app.runtime().spawn([call = std::move(call), reply = std::move(reply)] { opener_command(call, reply); });
                },
                nullptr};
}

}  // namespace pellorin::desktop::plugins
