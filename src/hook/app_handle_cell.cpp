#include "hook/app_handle_cell.h"

#include <atomic>

namespace pellorin::hook {
namespace {
std::atomic<dispatch::AppHandle*> g_app{nullptr};
}

bool set_app_handle(dispatch::AppHandle* app) {
  dispatch::AppHandle* empty = nullptr;
  return app != nullptr && g_app.compare_exchange_strong(empty, app);
}

dispatch::AppHandle* app_handle() { return g_app.load(); }

}  // namespace pellorin::hook
