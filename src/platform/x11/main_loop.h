#pragma once
// Work for the GTK main loop: posted to the default main context and waited
// for with a time limit. Called on the main thread itself, the work runs at
// once. The work answers through `done`, which may be called later (from a
// callback of the loop).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "common/result.h"

namespace pellorin::platform::x11 {

// Posts `fn` to the default main context; the context owner runs it.
void post_to_main_loop(std::function<void()> fn);
// Whether the calling thread runs the default main context.
bool on_main_loop_thread();

template <class T>
Result<T> run_on_main_loop(std::function<void(std::function<void(Result<T>)>)> start,
                           std::chrono::milliseconds limit) {
  struct Shared {
    std::mutex mutex;  // guards answer
    std::condition_variable ready;
    std::optional<Result<T>> answer;
  };
  auto shared = std::make_shared<Shared>();
  auto done = [shared](Result<T> r) {
    std::lock_guard lock(shared->mutex);
    if (!shared->answer) shared->answer.emplace(std::move(r));
    shared->ready.notify_all();
  };
  if (on_main_loop_thread()) {
    start(done);
  } else {
    post_to_main_loop([start = std::move(start), done] { start(done); });
  }
  std::unique_lock lock(shared->mutex);
  if (!shared->ready.wait_for(lock, limit, [&] { return shared->answer.has_value(); }))
    return fail("the main loop did not answer in time");
  return std::move(*shared->answer);
}

}  // namespace pellorin::platform::x11
