#include "desktop/plugins/shell.h"

#include "common/local_file.h"
#include "desktop/plugins/answer.h"
#include "desktop/plugins/opener.h"

namespace pellorin::desktop::plugins {

namespace {
bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
}  // namespace

bool shell_open_allowed(std::string_view t) {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (!t.starts_with(prefix)) continue;
    std::string_view rest = t.substr(prefix.size());
    // \w+ then .+: one word character, then any character but a line
    // terminator (a longer \w+ only ever starts .+ on a word character).
    if (rest.size() < 2 || !is_word(rest[0])) continue;
    std::string_view next = rest.substr(1);
    bool terminator = next[0] == '\n' || next[0] == '\r' || next.starts_with("\xE2\x80\xA8") ||
                      next.starts_with("\xE2\x80\xA9");
    if (!terminator) return true;
  }
  return false;
}

void shell_command(bool open_enabled, const PluginCall& call, dispatch::Reply reply) {
  if (call.command != "open") {
    if (call.command == "execute" || call.command == "spawn" || call.command == "kill" || call.command == "stdin_write")
      return reply(not_supported(call.name));
    return reply(fail(dispatch::command_not_found_text(call.name)));
  }
  if (!open_enabled) return reply(fail("The shell's open operation is switched off"));
  auto path = call.args.text("path");
  if (!path.ok()) return reply(path.failure());
  if (auto named = check_path_text(*path); !named.ok()) return reply(named.failure());
  auto with = call.args.optional_text("with");
  if (!with.ok()) return reply(with.failure());
  if (*with) return reply(fail("Opening with a named program is not supported"));
  if (!shell_open_allowed(*path))
    return reply(fail("Not allowed to open " + *path + ": it must match ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+"));
  reply(answer(launch_default_for_uri(*path)));
}

Plugin shell_plugin() {
  return Plugin{"shell", nullptr,
                [](Application& app, PluginCall call, dispatch::Reply reply) {
                  const json::Value* settings = app.context().config.plugins.count("shell")
                                                    ? &app.context().config.plugins.at("shell")
                                                    : nullptr;
                  const json::Value* open = settings != nullptr ? settings->find("open") : nullptr;
                  bool enabled = open != nullptr && open->is_bool() && open->as_bool();
                  app.runtime().spawn([enabled, call = std::move(call), reply = std::move(reply)] {
                    shell_command(enabled, call, reply);
                  });
                },
                nullptr};
}

}  // namespace pellorin::desktop::plugins
