#include "context/app_context.h"

namespace pellorin::context {

AppContext build_app_context() {
  AppContext c;
  c.config = build_app_configuration();
  c.package = build_package_information();
  c.assets = &EmbeddedAssetTable::instance();
  c.default_window_icon = default_window_icon();
  c.permissions = &PermissionTable::instance();
  return c;
}

}  // namespace pellorin::context
