#include "platform/x11/x11_connection.h"

#include <mutex>
#include <set>

namespace pellorin::platform::x11 {
namespace {

std::mutex g_registry_mutex;  // guards g_connections and g_previous_handler
std::set<Connection*>& connections() {
  static std::set<Connection*> set;
  return set;
}
XErrorHandler g_previous_handler = nullptr;

// Whether every request sent on the connection has been answered (its reply or
// its error read): then no error of an earlier request can still arrive, and a
// sync would only cost a round trip to the server.
bool all_answered(Display* d) { return LastKnownRequestProcessed(d) == NextRequest(d) - 1; }

}  // namespace

Result<std::unique_ptr<Connection>> Connection::open() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return fail("cannot open the X display");
  return std::unique_ptr<Connection>(new Connection(d));
}

Connection::Connection(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
  std::lock_guard g(g_registry_mutex);
  connections().insert(this);
}

Connection::~Connection() {
  {
    std::lock_guard g(g_registry_mutex);
    connections().erase(this);
  }
  XCloseDisplay(display_);
}

Atom Connection::atom(const char* name) { return XInternAtom(display_, name, False); }

int Connection::on_error(Display* display, XErrorEvent* event) {
  XErrorHandler previous;
  {
    std::lock_guard g(g_registry_mutex);
    for (Connection* c : connections())
      if (c->display_ == display) {
        ++c->trapped_errors_;
        return 0;
      }
    previous = g_previous_handler;
  }
  return previous ? previous(display, event) : 0;
}

void Connection::begin_trap() {
  if (!all_answered(display_)) XSync(display_, False);
  trapped_errors_ = 0;
  // GDK may install its handler after us; whatever is there that is not ours
  // becomes the one other errors go to.
  XErrorHandler before = XSetErrorHandler(&Connection::on_error);
  if (before != &Connection::on_error) {
    std::lock_guard g(g_registry_mutex);
    g_previous_handler = before;
  }
}

bool Connection::end_trap() {
  if (!all_answered(display_)) XSync(display_, False);
  return trapped_errors_ > 0;
}

}  // namespace pellorin::platform::x11
