#pragma once
// DeliveryLock: one first-come-first-served lock over every section that writes
// the clipboard and sends keys (a delivery whole, a copy command's write, the
// selection capture's simulated copy). Sections run in the order they asked,
// so a copy can never land between a delivery's clipboard write and its Ctrl+V.
//
// A delivery holds the lock across timer pauses, so the lock is not tied to a
// thread: it is held by a Hold, released when the last copy of it goes.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace pellorin::dispatch {
class TaskRuntime;
}

namespace pellorin::delivery {

class DeliveryLock : public std::enable_shared_from_this<DeliveryLock> {
 public:
  class Hold {
   public:
    explicit Hold(std::shared_ptr<DeliveryLock> lock) : lock_(std::move(lock)) {}
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    std::shared_ptr<DeliveryLock> lock_;
  };
  using HoldPtr = std::shared_ptr<Hold>;

  static std::shared_ptr<DeliveryLock> create() { return std::shared_ptr<DeliveryLock>(new DeliveryLock); }
  // The one lock of the running program, shared by the delivery commands and
  // the selection capture's simulated copy.
  static std::shared_ptr<DeliveryLock> program_lock();

  // Queues a section. When the lock is free it starts at once on the calling
  // thread; otherwise on the runtime once every earlier section has ended.
  void enqueue(dispatch::TaskRuntime& runtime, std::function<void(HoldPtr)> start);
  // Blocks the calling thread until its turn.
  HoldPtr acquire();
  // How many sections wait for their turn now.
  size_t waiting();

 private:
  DeliveryLock() = default;
  void release();

  std::mutex mutex_;  // guards held_ and waiters_
  bool held_ = false;
  // Each waiter's grant: called, outside the mutex, when its turn comes.
  std::deque<std::function<void()>> waiters_;
};

}  // namespace pellorin::delivery
