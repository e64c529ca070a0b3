#pragma once
// Managed state: one shared value per type, registered once at setup and looked
// up by type from any thread.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace pellorin::dispatch {

class ManagedState {
 public:
  // Registers the value for its type; a second registration of the same type is
  // ignored and answers false, as the first one stays in place.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;  // guards values_
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace pellorin::dispatch
