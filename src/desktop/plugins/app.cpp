#include "desktop/plugins/app.h"

#include "desktop/plugins/answer.h"

namespace pellorin::desktop::plugins {

std::optional<dispatch::Answer> app_answer(const context::AppConfiguration& config, std::string_view command) {
  if (command == "version") return answer_text(config.version);
  if (command == "name") return answer_text(config.product_name);
  if (command == "identifier") return answer_text(config.identifier);
  // The framework is part of the program and shares its version.
  if (command == "framework_version") return answer_text(config.version);
  // Not installed from a bundle of a known kind (the program runs from its build).
  if (command == "bundle_type") return dispatch::Answer(std::string("null"));
  return std::nullopt;
}

Plugin app_plugin() {
  return Plugin{"app", nullptr,
                [](Application& app, PluginCall call, dispatch::Reply reply) {
                  auto a = app_answer(app.context().config, call.command);
                  reply(a ? std::move(*a) : dispatch::Answer(fail(dispatch::command_not_found_text(call.name))));
                },
                nullptr};
}

}  // namespace pellorin::desktop::plugins
