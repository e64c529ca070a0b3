#pragma once
// Whether the desktop has a tray to show the program's icon in: on this
// platform a StatusNotifier host registered with the session bus's
// org.kde.StatusNotifierWatcher. Bare window managers (openbox, a plain X
// session) have none, and a panel may come or go while the program runs. The
// X11 implementation is in x11/status_notifier_watch.h.

namespace pellorin::platform {

class TrayHostWatch {
 public:
  virtual ~TrayHostWatch() = default;
  // Main thread.
  virtual bool host_present() const = 0;
};

}  // namespace pellorin::platform
