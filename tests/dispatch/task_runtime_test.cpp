#include "dispatch/task_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace pellorin::dispatch {
namespace {

using namespace std::chrono_literals;

// Generous limits so that a broken runtime fails the test instead of hanging it;
// nothing asserts on how long anything took.
constexpr auto kLimit = 10s;

TEST(TaskRuntime, ATaskNoWorkerCanRunIsRefusedNotQueuedForever) {
  std::atomic<int> attempts{0};
  TaskRuntime runtime(2, [&](std::function<void()>) {
    ++attempts;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  bool ran = false;
  EXPECT_FALSE(runtime.spawn([&] { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_GE(attempts.load(), 1);

  TaskRuntime working(1);
  std::promise<void> done;
  EXPECT_TRUE(working.spawn([&] { done.set_value(); }));
  EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  working.shutdown();
  EXPECT_FALSE(working.spawn([] {}));
}

TEST(TaskRuntime, DelayedTasksHoldNoWorker) {
  TaskRuntime rt(1);
  std::atomic<int> delayed_ran{0};
  for (int i = 0; i < 50; ++i) rt.spawn_after(1h, [&] { ++delayed_ran; });
  std::promise<void> ran;
  rt.spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(kLimit), std::future_status::ready);

  std::promise<void> later;
  rt.spawn_after(1ms, [&] { later.set_value(); });
  EXPECT_EQ(later.get_future().wait_for(kLimit), std::future_status::ready);
  EXPECT_EQ(delayed_ran, 0);
}

TEST(TaskRuntime, BlockedWorkersDoNotStarveAQuickTask) {
  TaskRuntime rt(2);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::atomic<int> slow_done{0};
  for (int i = 0; i < 6; ++i) rt.spawn([open, &slow_done] { open.wait(); ++slow_done; });

  std::promise<void> quick;
  rt.spawn([&] { quick.set_value(); });
  EXPECT_EQ(quick.get_future().wait_for(kLimit), std::future_status::ready);
  EXPECT_EQ(slow_done, 0);

  gate.set_value();
  for (int i = 0; i < 1000 && slow_done < 6; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(slow_done, 6);
}

// The threads of this process.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(TaskRuntime, StartsOneWorkerForEachTaskThatWaits) {
  const std::size_t before = thread_count();
  TaskRuntime rt(4);
  EXPECT_EQ(thread_count(), before);  // nothing runs before the first task

  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::atomic<int> running{0};
  // One core worker and then, with every worker held, extra ones: one each.
  for (int tasks = 1; tasks <= 6; ++tasks) {
    rt.spawn([open, &running] { ++running; open.wait(); });
    for (int i = 0; i < 1000 && running < tasks; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(running, tasks);
    EXPECT_EQ(thread_count(), before + std::size_t(tasks));
  }
  gate.set_value();
}

TEST(TaskRuntime, ShutdownDropsWhatHasNotStarted) {
  auto token = std::make_shared<int>(0);
  std::atomic<int> ran{0};
  {
    TaskRuntime rt(2);
    for (int i = 0; i < 10; ++i) rt.spawn_after(1h, [token, &ran] { ++ran; });
    EXPECT_EQ(token.use_count(), 11);
    rt.shutdown();
    // Dropped, not kept: their captures are gone at once.
    EXPECT_EQ(token.use_count(), 1);
    rt.spawn([token, &ran] { ++ran; });
    rt.spawn_after(0ms, [token, &ran] { ++ran; });
    EXPECT_EQ(token.use_count(), 1);
  }
  EXPECT_EQ(ran, 0);
}

TEST(TaskRuntime, TasksPostFurtherTasks) {
  TaskRuntime rt(1);
  std::promise<std::vector<int>> done;
  auto steps = std::make_shared<std::vector<int>>();
  rt.spawn([&, steps] {
    steps->push_back(1);
    rt.spawn_after(1ms, [&, steps] {
      steps->push_back(2);
      rt.spawn([&, steps] {
        steps->push_back(3);
        done.set_value(*steps);
      });
    });
  });
  auto f = done.get_future();
  ASSERT_EQ(f.wait_for(kLimit), std::future_status::ready);
  EXPECT_EQ(f.get(), (std::vector<int>{1, 2, 3}));
}

TEST(TaskRuntime, AThrowingTaskDoesNotEndTheRuntime) {
  TaskRuntime rt(1);
  rt.spawn([] { throw std::runtime_error("boom"); });
  std::promise<void> after;
  rt.spawn([&] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(kLimit), std::future_status::ready);
}

// The queue's tasks run one at a time in the order posted, though the
// runtime has workers to spare; a task spawned on the runtime meanwhile is not
// held up behind them.
TEST(TaskQueue, RunsItsTasksOneAtATimeInOrder) {
  TaskRuntime runtime(4);
  TaskQueue queue(runtime);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::promise<void> all_done;
  constexpr int kTasks = 40;
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(queue.post([&, i] {
      most = std::max(most.load(), ++running);
      if (i == 0) open.wait_for(kLimit);
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      --running;
      if (i == kTasks - 1) all_done.set_value();
    }));
  }
  std::promise<void> quick;
  runtime.spawn([&] { quick.set_value(); });
  EXPECT_EQ(quick.get_future().wait_for(kLimit), std::future_status::ready);
  gate.set_value();
  ASSERT_EQ(all_done.get_future().wait_for(kLimit), std::future_status::ready);
  std::vector<int> expected(kTasks);
  for (int i = 0; i < kTasks; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_EQ(most.load(), 1);
}

// Once the runtime takes no more tasks, a post is refused and what it held
// is let go, not kept forever.
TEST(TaskQueue, APostTheRuntimeRefusesIsDropped) {
  TaskRuntime runtime(1);
  TaskQueue queue(runtime);
  runtime.shutdown();
  auto held = std::make_shared<int>(0);
  bool ran = false;
  EXPECT_FALSE(queue.post([held, &ran] { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace pellorin::dispatch
