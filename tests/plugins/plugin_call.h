#pragma once
// Calling a plugin's command function the way the bridge does (the call built
// by the shared helper of the plugin tests), and waiting for its one answer.

#include <future>
#include <string>

#include "../plugins2/plugin_call.h"

namespace pellorin::desktop::plugins::calls {

inline PluginCall make_call(const std::string& plugin, const std::string& command, const std::string& args_json = "{}") {
  return desktop::testing::plugin_call(plugin, command, args_json);
}

template <class F>
dispatch::Answer call_sync(F&& command, const PluginCall& call) {
  std::promise<dispatch::Answer> answered;
  command(call, [&answered](dispatch::Answer a) { answered.set_value(std::move(a)); });
  return answered.get_future().get();
}

}  // namespace pellorin::desktop::plugins::calls
