// A stand-in for a session's clipboard manager under Xvfb (Xlib only): it owns
// CLIPBOARD_MANAGER; on SAVE_TARGETS it reads the clipboard's UTF8_STRING from
// its owner, answers the request, and from then on owns the clipboard itself and
// serves that text. It writes "ready" once it owns CLIPBOARD_MANAGER and
// "saved <bytes>" after each save to the log file named by its argument.
// As a clipboard history does, it can also fetch the clipboard's text on its
// own ("fetched <bytes>" each time), after the log file:
//   --after-owner MS  MS ms after each new owner of the clipboard (0: at once);
//   --every MS        every MS ms.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

FILE* g_log = nullptr;

void log_line(const std::string& line) {
  std::fprintf(g_log, "%s\n", line.c_str());
  std::fflush(g_log);
}

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::optional<int> after_owner, every;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--after-owner") after_owner = std::atoi(argv[i + 1]);
    else if (option == "--every") every = std::atoi(argv[i + 1]);
    else return 2;
  }
  g_log = std::fopen(argv[1], "a");
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr || g_log == nullptr) return 1;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // The history's fetches come back to a window of their own.
  Window history = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  int fixes_event = 0, fixes_error = 0;
  const bool fixes = XFixesQueryExtension(d, &fixes_event, &fixes_error);
  Atom manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
  Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  Atom save_targets = XInternAtom(d, "SAVE_TARGETS", False);
  Atom targets = XInternAtom(d, "TARGETS", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom keep = XInternAtom(d, "PELLORIN_SAVED", False);
  Atom fetched = XInternAtom(d, "PELLORIN_HISTORY", False);
  if (after_owner && fixes) XFixesSelectSelectionInput(d, w, clipboard, XFixesSetSelectionOwnerNotifyMask);
  XSetSelectionOwner(d, manager, w, CurrentTime);
  if (XGetSelectionOwner(d, manager) != w) return 1;
  log_line("ready");

  std::string saved;
  bool have = false;
  std::vector<XSelectionRequestEvent> pending;  // SAVE_TARGETS requests waiting for the clipboard's text
  std::optional<Clock::time_point> next_fetch;
  if (every) next_fetch = Clock::now() + std::chrono::milliseconds(*every);
  auto fetch = [&] { XConvertSelection(d, clipboard, utf8, fetched, history, CurrentTime); XFlush(d); };
  for (;;) {
    while (XPending(d) == 0) {
      int timeout = -1;
      if (next_fetch) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next_fetch - Clock::now()).count();
        if (left <= 0) {
          fetch();
          next_fetch = every ? std::optional(Clock::now() + std::chrono::milliseconds(*every)) : std::nullopt;
          continue;
        }
        timeout = int(left);
      }
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      ::poll(&p, 1, timeout);
      if (p.revents & (POLLERR | POLLHUP)) return 0;
      if (p.revents & POLLIN) XEventsQueued(d, QueuedAfterReading);
    }
    XEvent e;
    XNextEvent(d, &e);
    if (fixes && e.type == fixes_event + XFixesSelectionNotify) {
      auto* owner = reinterpret_cast<XFixesSelectionNotifyEvent*>(&e);
      if (owner->owner != None && owner->owner != w) {
        if (*after_owner == 0) fetch();
        else next_fetch = Clock::now() + std::chrono::milliseconds(*after_owner);
      }
      continue;
    }
    if (e.type == SelectionNotify && e.xselection.requestor == history) {
      unsigned long count = 0;
      if (e.xselection.property != None) {
        Atom type;
        int format;
        unsigned long after;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, history, fetched, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count, &after,
                           &data);
        if (data != nullptr) XFree(data);
      }
      log_line("fetched " + std::to_string(count));
      continue;
    }
    if (e.type == SelectionRequest) {
      XSelectionRequestEvent r = e.xselectionrequest;
      XSelectionEvent reply{};
      reply.type = SelectionNotify;
      reply.requestor = r.requestor;
      reply.selection = r.selection;
      reply.target = r.target;
      reply.property = None;
      reply.time = r.time;
      if (r.selection == manager && r.target == save_targets) {
        pending.push_back(r);
        XConvertSelection(d, clipboard, utf8, keep, w, r.time);
        continue;
      }
      if (r.selection == clipboard && have) {
        Atom property = r.property != None ? r.property : r.target;
        if (r.target == targets) {
          Atom list[] = {targets, utf8};
          XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(list), 2);
          reply.property = property;
        } else if (r.target == utf8) {
          XChangeProperty(d, r.requestor, property, utf8, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(saved.data()), static_cast<int>(saved.size()));
          reply.property = property;
        }
      }
      XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
      XFlush(d);
    } else if (e.type == SelectionNotify && e.xselection.selection == clipboard) {
      if (e.xselection.property != None) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, w, keep, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count, &after, &data);
        if (data != nullptr) {
          saved.assign(reinterpret_cast<char*>(data), count);
          XFree(data);
          have = true;
        }
      }
      for (const auto& r : pending) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.property = have ? r.property : None;
        reply.time = r.time;
        XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
      }
      pending.clear();
      if (have) {
        XSetSelectionOwner(d, clipboard, w, CurrentTime);
        log_line("saved " + std::to_string(saved.size()));
      }
      XFlush(d);
    }
  }
}
