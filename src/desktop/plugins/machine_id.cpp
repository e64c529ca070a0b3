#include "desktop/plugins/machine_id.h"

#include "desktop/plugins/answer.h"
#include "platform/machine_id.h"

namespace pellorin::desktop::plugins {

Plugin machine_id_plugin() {
  return Plugin{"machine-uid", nullptr,
                [](Application&, PluginCall call, dispatch::Reply reply) {
                  if (call.command != "get_machine_uid") return reply(fail(dispatch::command_not_found_text(call.name)));
                  json::Object o;
                  auto id = platform::machine_id();
                  o["id"] = id ? json::Value(*id) : json::Value();
                  reply(json::to_compact(json::Value(std::move(o))));
                },
                nullptr};
}

}  // namespace pellorin::desktop::plugins
