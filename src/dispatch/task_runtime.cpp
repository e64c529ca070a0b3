#include "dispatch/task_runtime.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace pellorin::dispatch {

// The workers: up to `core` threads that live as long as the runtime once
// started, and extra ones started whenever more tasks wait than workers are
// idle (up to kMaxWorkers), so that calls which block a thread (an HTTP
// request, a wait for a database connection) never keep a quick one waiting.
// An extra worker leaves after kExtraIdle without work. One timer thread moves
// delayed tasks into the ready queue when they come due; no worker waits for a
// delay.
namespace {
constexpr std::size_t kMaxWorkers = 64;
constexpr auto kExtraIdle = std::chrono::seconds(10);
}  // namespace

struct TaskRuntime::State {
  struct Timer {
    std::chrono::steady_clock::time_point due;
    uint64_t seq;  // keeps tasks of the same due time in posting order
    Task task;
  };
  // Heap order: the earliest due time on top.
  static bool later(const Timer& a, const Timer& b) {
    return a.due != b.due ? a.due > b.due : a.seq > b.seq;
  }

  std::mutex mutex;  // guards everything below
  std::condition_variable work_ready;
  std::condition_variable timers_changed;
  std::deque<Task> ready;
  std::vector<Timer> timers;
  uint64_t next_seq = 0;
  bool stopped = false;
  std::size_t core = 1;
  std::size_t workers = 0;  // running worker threads
  std::size_t idle = 0;     // workers waiting for work
  std::size_t starting = 0; // workers started that have not yet looked for work
  std::vector<std::thread> threads;
  TaskRuntime::ThreadStarter starter;  // empty: std::thread
  std::vector<std::thread::id> finished;  // extra workers that left, to be joined
  std::thread timer_thread;

  // Called with the mutex held, after tasks joined the ready queue.
  void ensure_workers(const std::shared_ptr<State>& self) {
    join_finished();
    // A worker just started takes a task as soon as it runs: it counts as idle.
    while (ready.size() > idle + starting && workers < std::max(core, kMaxWorkers)) {
      if (!start_worker(self)) break;
    }
    if (ready.size() == 1) work_ready.notify_one(); else work_ready.notify_all();
  }

  // An extra worker that cannot be started leaves the task to the ones running.
  bool start_worker(const std::shared_ptr<State>& self) {
    try {
      if (starter) starter([self] { self->work(); });
      else threads.emplace_back([self] { self->work(); });
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "Task runtime: cannot start a worker: %s\n", e.what());
      return false;
    }
    ++workers;
    ++starting;
    return true;
  }

  // Called with the mutex held.
  void join_finished() {
    for (auto id : finished) {
      auto it = std::find_if(threads.begin(), threads.end(), [&](auto& t) { return t.get_id() == id; });
      if (it != threads.end()) {
        it->join();  // the worker has left its loop: this returns at once
        threads.erase(it);
      }
    }
    finished.clear();
  }

  void work() {
    std::unique_lock lock(mutex);
    --starting;
    for (;;) {
      if (stopped) break;
      if (!ready.empty()) {
        Task task = std::move(ready.front());
        ready.pop_front();
        lock.unlock();
        run(task);
        task = nullptr;  // what the task holds goes before the lock is taken again
        lock.lock();
        continue;
      }
      ++idle;
      bool woke;
      if (workers > core) {
        woke = work_ready.wait_for(lock, kExtraIdle, [&] { return stopped || !ready.empty(); });
      } else {
        work_ready.wait(lock, [&] { return stopped || !ready.empty(); });
        woke = true;
      }
      --idle;
      if (!woke && workers > core) {
        --workers;
        finished.push_back(std::this_thread::get_id());
        return;
      }
    }
    --workers;
  }

  static void run(Task& task) {
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "Task failed\n");
    }
  }

  void tick(const std::shared_ptr<State>& self) {
    std::unique_lock lock(mutex);
    while (!stopped) {
      if (timers.empty()) {
        timers_changed.wait(lock);
        continue;
      }
      auto now = std::chrono::steady_clock::now();
      if (auto due = timers.front().due; due > now) {
        // A copy: the wait reads it again after the queue may have changed.
        timers_changed.wait_until(lock, due);
        continue;
      }
      bool moved = false;
      while (!timers.empty() && timers.front().due <= now) {
        std::pop_heap(timers.begin(), timers.end(), later);
        ready.push_back(std::move(timers.back().task));
        timers.pop_back();
        moved = true;
      }
      if (moved) ensure_workers(self);
    }
  }
};

// The threads start when the first tasks arrive: a process that runs one
// command (the test driver) starts only the workers that command needs.
TaskRuntime::TaskRuntime(std::size_t workers) : state_(std::make_shared<State>()) {
  state_->core = std::max<std::size_t>(workers, 1);
}

TaskRuntime::TaskRuntime(std::size_t workers, ThreadStarter starter) : TaskRuntime(workers) {
  state_->starter = std::move(starter);
}

TaskRuntime::~TaskRuntime() {
  shutdown();
  std::vector<std::thread> threads;
  TaskRuntime::ThreadStarter starter;  // empty: std::thread
  std::thread timer;
  {
    std::lock_guard lock(state_->mutex);
    threads = std::move(state_->threads);
    timer = std::move(state_->timer_thread);
  }
  // A runtime destroyed by one of its own tasks cannot wait for that task.
  auto self = std::this_thread::get_id();
  for (auto& t : threads) {
    if (t.get_id() == self) t.detach(); else t.join();
  }
  if (timer.joinable()) {
    if (timer.get_id() == self) timer.detach(); else timer.join();
  }
}

bool TaskRuntime::spawn(Task task) {
  std::unique_lock lock(state_->mutex);
  if (state_->stopped) {
    lock.unlock();
    return false;  // `task` is dropped here, outside the lock
  }
  state_->ready.push_back(std::move(task));
  state_->ensure_workers(state_);
  if (state_->workers == 0) {
    // Nothing would ever run it.
    Task dropped = std::move(state_->ready.back());
    state_->ready.pop_back();
    lock.unlock();
    return false;
  }
  return true;
}

void TaskRuntime::spawn_after(std::chrono::steady_clock::duration delay, Task task) {
  std::unique_lock lock(state_->mutex);
  if (state_->stopped) {
    lock.unlock();
    return;
  }
  auto due = std::chrono::steady_clock::now() + std::max(delay, std::chrono::steady_clock::duration::zero());
  state_->timers.push_back({due, state_->next_seq++, std::move(task)});
  std::push_heap(state_->timers.begin(), state_->timers.end(), State::later);
  if (!state_->timer_thread.joinable()) {
    state_->timer_thread = std::thread([s = state_] { s->tick(s); });
  }
  state_->timers_changed.notify_one();
}

void TaskRuntime::shutdown() {
  std::deque<Task> ready;
  std::vector<State::Timer> timers;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    ready.swap(state_->ready);
    timers.swap(state_->timers);
  }
  state_->work_ready.notify_all();
  state_->timers_changed.notify_all();
  // The dropped tasks are destroyed here, outside the lock: what they hold may
  // post again (and is then dropped as well).
}

struct TaskQueue::State {
  std::mutex mutex;  // guards both below
  std::deque<TaskRuntime::Task> waiting;
  bool draining = false;  // a worker runs the waiting tasks

  // Runs the waiting tasks in order until none is left.
  static void drain(const std::shared_ptr<State>& s) {
    for (;;) {
      TaskRuntime::Task task;
      {
        std::lock_guard lock(s->mutex);
        if (s->waiting.empty()) {
          s->draining = false;
          return;
        }
        task = std::move(s->waiting.front());
        s->waiting.pop_front();
      }
      task();
    }
  }
};

TaskQueue::TaskQueue(TaskRuntime& runtime) : runtime_(runtime), state_(std::make_shared<State>()) {}

bool TaskQueue::post(TaskRuntime::Task task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->waiting.push_back(std::move(task));
    if (state_->draining) return true;
    state_->draining = true;
  }
  if (runtime_.spawn([s = state_] { State::drain(s); })) return true;
  std::deque<TaskRuntime::Task> dropped;
  {
    std::lock_guard lock(state_->mutex);
    dropped.swap(state_->waiting);
    state_->draining = false;
  }
  return false;  // the dropped tasks are destroyed here, outside the lock
}

}  // namespace pellorin::dispatch
