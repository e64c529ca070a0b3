#pragma once
// The framework's "app" module: the program's name, version, identifier and
// bundle type, and the framework's own version.

#include "desktop/application.h"

namespace pellorin::desktop::plugins {

// The answer to "plugin:app|<command>", or nothing for a command it lacks.
std::optional<dispatch::Answer> app_answer(const context::AppConfiguration& config, std::string_view command);

Plugin app_plugin();

}  // namespace pellorin::desktop::plugins
