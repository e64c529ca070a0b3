// Another X client that holds a hotkey: grabs the key with the given modifier
// mask on the root window, prints "grabbed" (or "refused"), and keeps the grab
// until its standard input closes.
//   x11_grab_key <keysym name> <modifier mask>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {
bool refused = false;
int on_error(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) refused = true;
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return 3;
  XSetErrorHandler(on_error);
  KeyCode code = XKeysymToKeycode(d, XStringToKeysym(argv[1]));
  XGrabKey(d, code, static_cast<unsigned>(std::strtoul(argv[2], nullptr, 0)), DefaultRootWindow(d), True,
           GrabModeAsync, GrabModeAsync);
  XSync(d, False);
  std::printf("%s\n", refused ? "refused" : "grabbed");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  XCloseDisplay(d);
  return 0;
}
