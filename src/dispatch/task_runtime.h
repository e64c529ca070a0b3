#pragma once
// The task runtime: worker threads and a timer queue. A pause is a delayed post,
// never a sleeping worker. Up to `workers` threads start as tasks arrive and
// then stay; when more tasks wait than workers are idle (every worker held by a
// blocking call: an HTTP request, a wait for a database connection), extra
// workers start, up to 64 in all, and leave again after 10 s without work, so a
// slow call cannot starve the quick ones. Safe to use from any thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace pellorin::dispatch {

class TaskRuntime {
 public:
  using Task = std::function<void()>;

  // Starts one worker thread; throws std::system_error when it cannot.
  using ThreadStarter = std::function<void(std::function<void()> body)>;

  explicit TaskRuntime(std::size_t workers);
  // With threads started by `starter` (a test's stand-in for a system that
  // has no thread to give).
  TaskRuntime(std::size_t workers, ThreadStarter starter);
  ~TaskRuntime();  // shutdown(), then joins
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Runs the task on a worker as soon as one is free. False when the task is
  // dropped: the runtime is shut down, or no worker runs and none can start.
  bool spawn(Task task);
  // Runs the task on a worker once the delay has passed.
  void spawn_after(std::chrono::steady_clock::duration delay, Task task);
  // Stops taking tasks; queued and delayed tasks that have not started are dropped.
  void shutdown();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Tasks that run on a runtime's workers one at a time, each after every task
// posted before it has returned: calls whose effects must follow the order in
// which they came (an import's batches, each placed after the rows of the one
// before). Safe to use from any thread; the queue may be destroyed while its
// tasks still run.
class TaskQueue {
 public:
  explicit TaskQueue(TaskRuntime& runtime);
  // False when the task is dropped (the runtime takes no more tasks); the
  // tasks still waiting behind it are dropped with it.
  bool post(TaskRuntime::Task task);

 private:
  struct State;
  TaskRuntime& runtime_;
  std::shared_ptr<State> state_;
};

}  // namespace pellorin::dispatch
