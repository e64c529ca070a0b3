#pragma once
// Posting work to the GTK main thread: the one way other threads reach windows,
// the web view and the tray. run_on_main waits for the result; called on the main
// thread itself it runs the work at once.

#include <functional>
#include <future>
#include <type_traits>

namespace pellorin::desktop {

// Marks the calling thread as the main thread; the application does this once.
void mark_main_thread();
bool on_main_thread();

// Queues the work on the main loop (the default GLib main context).
void post_to_main(std::function<void()> work);

template <class F>
auto run_on_main(F&& work) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return work();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  post_to_main([promise, work = std::forward<F>(work)]() mutable {
    if constexpr (std::is_void_v<R>) {
      work();
      promise->set_value();
    } else {
      promise->set_value(work());
    }
  });
  return future.get();
}

}  // namespace pellorin::desktop
