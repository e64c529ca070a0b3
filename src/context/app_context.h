#pragma once
// The application context: everything compiled in that the framework is handed
// at start — the configuration, the embedded assets, the default window icon,
// the package information and the permission table.

#include "context/app_config.h"
#include "context/assets.h"
#include "context/permissions.h"

namespace pellorin::context {

struct AppContext {
  AppConfiguration config;
  PackageInformation package;
  const EmbeddedAssetTable* assets = nullptr;
  Icon default_window_icon;
  const PermissionTable* permissions = nullptr;
};

// Builds the context from compiled-in data; the program runs it once, on a thread
// of its own with an 8 MiB stack.
AppContext build_app_context();

}  // namespace pellorin::context
