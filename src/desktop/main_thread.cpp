#include "desktop/main_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace pellorin::desktop {

namespace {
std::atomic<std::thread::id> main_id{};

gboolean run_posted(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  (*work)();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void mark_main_thread() { main_id = std::this_thread::get_id(); }

bool on_main_thread() { return main_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, boxed, free_posted);
}

}  // namespace pellorin::desktop
