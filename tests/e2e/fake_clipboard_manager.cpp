// A stand-in for a session's clipboard manager under Xvfb (Xlib only): it owns
// CLIPBOARD_MANAGER; on SAVE_TARGETS it reads the clipboard's UTF8_STRING from
// its owner, answers the request, and from then on owns the clipboard itself and
// serves that text. It writes "ready" once it owns CLIPBOARD_MANAGER and
// "saved <bytes>" after each save to the log file named by its argument.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

FILE* g_log = nullptr;

void log_line(const std::string& line) {
  std::fprintf(g_log, "%s\n", line.c_str());
  std::fflush(g_log);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_log = std::fopen(argv[1], "a");
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr || g_log == nullptr) return 1;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
  Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  Atom save_targets = XInternAtom(d, "SAVE_TARGETS", False);
  Atom targets = XInternAtom(d, "TARGETS", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom keep = XInternAtom(d, "PELLORIN_SAVED", False);
  XSetSelectionOwner(d, manager, w, CurrentTime);
  if (XGetSelectionOwner(d, manager) != w) return 1;
  log_line("ready");

  std::string saved;
  bool have = false;
  std::vector<XSelectionRequestEvent> pending;  // SAVE_TARGETS requests waiting for the clipboard's text
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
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
