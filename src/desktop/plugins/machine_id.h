#pragma once
// The "machine-uid" plugin: the application-specific machine identifier
// (platform/machine_id.h), never the raw /etc/machine-id. The permission table
// gives the page no command of it; native code uses the platform function.

#include "desktop/application.h"

namespace pellorin::desktop::plugins {

Plugin machine_id_plugin();

}  // namespace pellorin::desktop::plugins
