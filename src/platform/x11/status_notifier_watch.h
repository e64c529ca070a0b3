#pragma once
// Watches org.kde.StatusNotifierWatcher on the session bus: whether it is
// there and says IsStatusNotifierHostRegistered, read once at the start and
// again whenever the watcher appears, goes, or signals a host registered or
// unregistered (or its properties changed). Main thread: the bus's answers
// and signals arrive on the main loop.

#include <functional>
#include <memory>

#include "platform/tray_host.h"

namespace pellorin::platform::x11 {

// `on_change` is called with the new answer each time it changes. Without a
// session bus no host is present, ever.
std::unique_ptr<TrayHostWatch> watch_status_notifier_host(std::function<void(bool)> on_change);

}  // namespace pellorin::platform::x11
