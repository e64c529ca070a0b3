#include "platform/x11/main_loop.h"

#include <glib.h>

namespace pellorin::platform::x11 {

void post_to_main_loop(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool on_main_loop_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace pellorin::platform::x11
