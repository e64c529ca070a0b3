#pragma once
// One connection to the X server of the program's own, used by one service
// at a time (its mutex), with an error trap: errors on our connections are
// caught and counted, every other error goes to the handler that was there
// before (GDK's). X11 calls live in platform/x11/ only.

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "common/result.h"

namespace pellorin::platform::x11 {

class Connection {
 public:
  // Opens the display named by $DISPLAY.
  static Result<std::unique_ptr<Connection>> open();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  Window root() const { return root_; }
  Atom atom(const char* name);

  // Held for every use of the connection.
  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

  // Error trap around a group of calls, under lock(): begin_trap(), calls,
  // end_trap() answers whether an error arrived (after an XSync, where a
  // request of the group is still unanswered).
  void begin_trap();
  bool end_trap();

 private:
  explicit Connection(Display* display);
  static int on_error(Display* display, XErrorEvent* event);

  Display* display_;
  Window root_;
  std::mutex mutex_;  // guards the use of display_
  std::atomic<int> trapped_errors_{0};
};

}  // namespace pellorin::platform::x11
