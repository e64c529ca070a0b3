#include "desktop/plugins/global_shortcut_plugin.h"

#include <vector>

#include "desktop/plugins/answer.h"
#include "records/json_value.h"

namespace pellorin::desktop::plugins {

namespace {

Result<std::vector<std::string>> read_shortcuts(const dispatch::CallArgs& args) {
  PELLORIN_TRY(const json::Value* list, args.required("shortcuts"));
  if (!list->is_array()) return args.wrap("shortcuts", "expected a sequence, found " + json::describe(*list));
  std::vector<std::string> texts;
  for (const auto& item : list->as_array()) {
    if (!item.is_string()) return args.wrap("shortcuts", "expected a string, found " + json::describe(item));
    texts.push_back(item.as_string());
  }
  return texts;
}

}  // namespace

std::string shortcut_report_json(const platform::ShortcutEvent& event) {
  return json::to_compact(json::Value(json::Object{
      {"shortcut", json::Value(event.shortcut)},
      {"id", json::Value(static_cast<uint64_t>(event.id))},
      {"state", json::Value(platform::shortcut_state_text(event.state))},
  }));
}

GlobalShortcutCommands::GlobalShortcutCommands(Opener open, ChannelSender send)
    : open_(std::move(open)), send_(std::move(send)) {}

Result<platform::GlobalShortcuts*> GlobalShortcutCommands::service() {
  if (!service_) {
    PELLORIN_TRY(service_, open_());
  }
  return service_.get();
}

void GlobalShortcutCommands::call(const PluginCall& call, dispatch::Reply reply) {
  std::lock_guard lock(mutex_);
  if (call.command == "register") return reply(answer(register_all(call)));
  if (call.command == "unregister") return reply(answer(unregister_all(call)));
  if (call.command == "is_registered") {
    auto text = call.args.text("shortcut");
    if (!text.ok()) return reply(text.failure());
    auto s = service();
    if (!s.ok()) return reply(s.failure());
    return reply(answer((*s)->is_registered(*text)));
  }
  reply(fail(dispatch::command_not_found_text(call.name)));
}

Result<void> GlobalShortcutCommands::register_all(const PluginCall& call) {
  PELLORIN_TRY(auto texts, read_shortcuts(call.args));
  PELLORIN_TRY(const json::Value* handler, call.args.required("handler"));
  auto channel = parse_channel(*handler);
  if (!channel) return call.args.wrap("handler", "expected a channel, found " + json::describe(*handler));
  PELLORIN_TRY(platform::GlobalShortcuts* s, service());

  // The program's own paste, copy and send keystrokes stay its own: a grab on
  // one of them would take the program's keys before the chat gets them.
  for (const auto& text : texts) {
    auto parsed = platform::parse_shortcut(text);
    if (parsed.ok() && platform::is_sent_by_program(*parsed))
      return fail("shortcut \"" + text + "\" is a keystroke the program sends itself");
  }

  std::vector<std::string> done;
  for (const auto& text : texts) {
    auto r = s->register_shortcut(text, [send = send_, id = *channel](const platform::ShortcutEvent& e) {
      send(id, shortcut_report_json(e));
    });
    if (!r.ok()) {
      // All or nothing: what this call grabbed already goes again.
      for (const auto& t : done) (void)s->unregister(t);
      return r.failure();
    }
    done.push_back(text);
  }
  return ok();
}

Result<void> GlobalShortcutCommands::unregister_all(const PluginCall& call) {
  PELLORIN_TRY(auto texts, read_shortcuts(call.args));
  PELLORIN_TRY(platform::GlobalShortcuts* s, service());
  for (const auto& text : texts) PELLORIN_TRY_VOID(s->unregister(text));
  return ok();
}

Plugin global_shortcut_plugin() {
  auto commands = std::make_shared<std::shared_ptr<GlobalShortcutCommands>>();
  return Plugin{
      "global-shortcut",
      [commands](Application& app) -> Result<void> {
        *commands = std::make_shared<GlobalShortcutCommands>(
            [] { return platform::open_x11_global_shortcuts(); },
            [&app](uint64_t channel, std::string message) { app.bridge().send_to_channel(channel, std::move(message)); });
        return ok();
      },
      [commands](Application& app, PluginCall call, dispatch::Reply reply) {
        // Off the main thread: each grab waits for the X server's answer.
        app.runtime().spawn([commands, call = std::move(call), reply = std::move(reply)] {
          (*commands)->call(call, reply);
        });
      },
      nullptr};
}

}  // namespace pellorin::desktop::plugins
