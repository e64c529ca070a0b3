#pragma once
// Calling a plugin's command function the way the bridge does, and waiting for
// its one answer.

#include <future>
#include <string>

#include "context/permissions.h"
#include "desktop/bridge.h"
#include "records/json_value.h"

namespace pellorin::desktop::plugins::calls {

// A call of "plugin:<plugin>|<command>" with the arguments' JSON text and the
// grants that the permission table admits for "main".
inline PluginCall make_call(const std::string& plugin, const std::string& command, const std::string& args_json = "{}") {
  std::string name = "plugin:" + plugin + "|" + command;
  auto args = json::parse(args_json);
  PluginCall call{name, plugin, command, dispatch::CallArgs(name, args.ok() ? *args : json::Value()), {}};
  auto grants = context::PermissionTable::instance().check(name, context::Caller{"main", true});
  if (grants.ok()) call.grants = *grants;
  return call;
}

struct Answered {
  std::promise<dispatch::Answer> promise;
  dispatch::Reply reply() {
    return [this](dispatch::Answer a) { promise.set_value(std::move(a)); };
  }
  dispatch::Answer get() { return promise.get_future().get(); }
};

template <class F>
dispatch::Answer call_sync(F&& command, const PluginCall& call) {
  Answered answered;
  command(call, answered.reply());
  return answered.get();
}

}  // namespace pellorin::desktop::plugins::calls
