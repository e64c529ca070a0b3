#pragma once
// The framework's "window" module as the page calls it ("plugin:window|…"): the
// operations of the current window that the front end uses, among them the drag
// region's start_dragging and internal_toggle_maximize.

#include "desktop/bridge.h"

namespace pellorin::desktop {

class Application;

void window_plugin(Application& app, PluginCall call, dispatch::Reply reply);

}  // namespace pellorin::desktop
