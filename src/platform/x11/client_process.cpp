#include "platform/x11/client_process.h"

#include <X11/extensions/XRes.h>

namespace pellorin::platform::x11 {

std::optional<std::int64_t> client_process(Display* display, Window window) {
  int event_base = 0, error_base = 0;
  // Xlib asks the server once per connection and keeps the answer.
  if (window == 0 || !XResQueryExtension(display, &event_base, &error_base)) return std::nullopt;
  XResClientIdSpec asked{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  std::optional<std::int64_t> pid;
  if (XResQueryClientIds(display, 1, &asked, &count, &values) == Success) {
    for (long i = 0; i < count; ++i)
      if (const pid_t p = XResGetClientPid(&values[i]); p > 0) pid = p;
    XResClientIdsDestroy(count, values);
  }
  return pid;
}

}  // namespace pellorin::platform::x11
