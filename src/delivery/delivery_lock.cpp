#include "delivery/delivery_lock.h"

#include "dispatch/task_runtime.h"

namespace pellorin::delivery {

std::shared_ptr<DeliveryLock> DeliveryLock::program_lock() {
  static const std::shared_ptr<DeliveryLock> lock = create();
  return lock;
}

DeliveryLock::Hold::~Hold() { lock_->release(); }

void DeliveryLock::enqueue(dispatch::TaskRuntime& runtime, std::function<void(HoldPtr)> start) {
  std::unique_lock lock(mutex_);
  if (!held_) {
    held_ = true;
    lock.unlock();
    start(std::make_shared<Hold>(shared_from_this()));
    return;
  }
  waiters_.push_back([self = shared_from_this(), &runtime, start = std::move(start)]() mutable {
    auto hold = std::make_shared<Hold>(self);
    runtime.spawn([start = std::move(start), hold]() mutable { start(std::move(hold)); });
  });
}

DeliveryLock::HoldPtr DeliveryLock::acquire() {
  std::unique_lock lock(mutex_);
  if (!held_) {
    held_ = true;
    return std::make_shared<Hold>(shared_from_this());
  }
  auto granted = std::make_shared<bool>(false);
  auto cv = std::make_shared<std::condition_variable>();
  waiters_.push_back([this, granted, cv] {
    std::lock_guard inner(mutex_);
    *granted = true;
    cv->notify_one();
  });
  cv->wait(lock, [&] { return *granted; });
  return std::make_shared<Hold>(shared_from_this());
}

size_t DeliveryLock::waiting() {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

void DeliveryLock::release() {
  std::function<void()> next;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  next();  // the lock passes to the next waiter, still held
}

}  // namespace pellorin::delivery
