#include "desktop/window_plugin.h"

#include "desktop/application.h"

namespace pellorin::desktop {

namespace {

dispatch::Answer answer(const Result<void>& r) {
  if (!r.ok()) return r.failure();
  return std::string("null");
}

dispatch::Answer answer(const Result<bool>& r) {
  if (!r.ok()) return r.failure();
  return std::string(*r ? "true" : "false");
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
    return reply(answer(w->set_always_on_top(*value)));
  }
  reply(fail(dispatch::command_not_found_text(call.name)));
}

}  // namespace pellorin::desktop
