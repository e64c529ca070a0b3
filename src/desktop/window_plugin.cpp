#include "desktop/window_plugin.h"

#include <map>

#include "desktop/application.h"
#include "desktop/plugins/answer.h"

namespace pellorin::desktop {

namespace {

using plugins::answer;

// Keeping above is only a hint to the window manager and GTK offers no getter:
// the state is the one last set, starting from the configuration. Main thread.
bool& always_on_top_state(Application& app, const std::string& label) {
  static std::map<std::string, bool> states;
  auto it = states.find(label);
  if (it == states.end()) {
    const auto* config = app.context().config.window(label);
    it = states.emplace(label, config != nullptr && config->always_on_top).first;
  }
  return it->second;
}

}  // namespace

void window_plugin(Application& app, PluginCall call, dispatch::Reply reply) {
  auto label = call.args.optional_text("label");
  if (!label.ok()) return reply(label.failure());
  AppWindow* w = app.window(label->value_or("main"));
  if (w == nullptr) return reply(fail("window not found"));
  const std::string& c = call.command;
  if (c == "start_dragging") return reply(answer(w->start_dragging()));
  if (c == "internal_toggle_maximize") return reply(answer(w->toggle_maximize()));
  if (c == "minimize") return reply(answer(w->minimize()));
  if (c == "unminimize") return reply(answer(w->unminimize()));
  if (c == "show") return reply(answer(w->show()));
  if (c == "hide") return reply(answer(w->hide()));
  if (c == "close") return reply(answer(w->close()));
  if (c == "set_focus") return reply(answer(w->set_focus()));
  if (c == "is_visible") return reply(answer(w->is_visible()));
  if (c == "is_minimized") return reply(answer(w->is_minimized()));
  if (c == "is_maximized") return reply(answer(w->is_maximized()));
  if (c == "set_always_on_top") {
    auto value = call.args.boolean("value");
    if (!value.ok()) return reply(value.failure());
    auto r = w->set_always_on_top(*value);
    if (r.ok()) always_on_top_state(app, w->label()) = *value;
    return reply(answer(r));
  }
  if (c == "is_always_on_top") return reply(answer(Result<bool>(always_on_top_state(app, w->label()))));
  // Read-outs granted by the default set: the cheap ones answer, the rest say so.
  const auto* config = app.context().config.window(w->label());
  GtkWindow* gw = w->gtk_window();
  if (c == "title") return reply(plugins::answer_text(gtk_window_get_title(gw) ? gtk_window_get_title(gw) : ""));
  if (c == "is_decorated") return reply(answer(Result<bool>(gtk_window_get_decorated(gw) != FALSE)));
  if (c == "is_resizable") return reply(answer(Result<bool>(gtk_window_get_resizable(gw) != FALSE)));
  if (c == "is_closable") return reply(answer(Result<bool>(gtk_window_get_deletable(gw) != FALSE)));
  if (c == "is_focused") return reply(answer(Result<bool>(gtk_window_is_active(gw) != FALSE)));
  if (c == "is_enabled") return reply(answer(Result<bool>(gtk_widget_is_sensitive(GTK_WIDGET(gw)) != FALSE)));
  if (c == "is_maximizable") return reply(answer(Result<bool>(config != nullptr && config->maximizable)));
  if (c == "is_minimizable") return reply(answer(Result<bool>(config != nullptr && config->minimizable)));
  if (c == "is_fullscreen") {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gw));
    bool full = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return reply(answer(Result<bool>(full)));
  }
  if (c == "scale_factor") {
    auto f = w->scale_factor();
    if (!f.ok()) return reply(f.failure());
    return reply(json::to_compact(json::Value(*f)));
  }
  if (c == "inner_size" || c == "outer_size") {
    auto size = c == "inner_size" ? w->inner_size() : w->outer_size();
    if (!size.ok()) return reply(size.failure());
    return reply(json::to_compact(json::Value(json::Object{{"width", json::Value(uint64_t(size->width))},
                                                           {"height", json::Value(uint64_t(size->height))}})));
  }
  if (c == "outer_position" || c == "inner_position") {
    auto p = w->outer_position();
    if (!p.ok()) return reply(p.failure());
    return reply(json::to_compact(json::Value(json::Object{{"x", json::Value(int64_t(p->x))},
                                                           {"y", json::Value(int64_t(p->y))}})));
  }
  if (c == "get_all_windows") return reply(json::to_compact(json::Value(json::Array{json::Value(w->label())})));
  if (c == "theme") return reply(std::string("null"));  // the page follows the system through its media query
  if (c == "available_monitors" || c == "current_monitor" || c == "primary_monitor" || c == "monitor_from_point" ||
      c == "cursor_position")
    return reply(plugins::not_supported(call.name));
  reply(fail(dispatch::command_not_found_text(call.name)));
}

}  // namespace pellorin::desktop
