#pragma once
// Test helpers: plugin calls as the bridge hands them over (with the grants of
// the permission table), answers waited for with a generous limit, and the
// messages that plugins send to the page's channels.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "context/permissions.h"
#include "desktop/bridge.h"
#include "records/json_value.h"

namespace pellorin::desktop::testing {

// A call of "plugin:<plugin>|<command>" from the window "main", with the grants
// that admit it there (none when the table refuses it).
inline PluginCall plugin_call(const std::string& plugin, const std::string& command, const std::string& args_json) {
  std::string name = "plugin:" + plugin + "|" + command;
  auto args = json::parse(args_json);
  PluginCall call{name, plugin, command, dispatch::CallArgs(name, args.ok() ? *args : json::Value()), {}};
  auto grants = context::PermissionTable::instance().check(name, context::Caller{"main", true});
  if (grants.ok()) call.grants = *grants;
  return call;
}

// One answer to come: "ok:<json>" or "err:<text>".
class Answer {
 public:
  dispatch::Reply reply() {
    return [shared = shared_](dispatch::Answer a) {
      std::lock_guard lock(shared->mutex);
      if (shared->set) return;
      shared->set = true;
      shared->promise.set_value(a.ok() ? "ok:" + a.value() : "err:" + a.error());
    };
  }
  // The answer, or "<none>" when nothing came within the limit.
  std::string get(std::chrono::seconds limit = std::chrono::seconds(20)) const {
    if (shared_->future.wait_for(limit) != std::future_status::ready) return "<none>";
    return shared_->future.get();
  }
  bool ready() const { return shared_->future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

 private:
  struct Shared {
    std::mutex mutex;  // guards set
    bool set = false;
    std::promise<std::string> promise;
    std::shared_future<std::string> future = promise.get_future().share();
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// The messages sent to channels, in order, per channel id.
class Channels {
 public:
  std::function<void(uint64_t, std::string)> sender() {
    return [this](uint64_t id, std::string message) {
      std::lock_guard lock(mutex_);
      messages_[id].push_back(std::move(message));
      changed_.notify_all();
    };
  }
  // Waits until the channel holds `count` messages (or the limit passes) and returns them.
  std::vector<std::string> wait(uint64_t id, size_t count, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return messages_[id].size() >= count; });
    return messages_[id];
  }
  std::vector<std::string> of(uint64_t id) {
    std::lock_guard lock(mutex_);
    return messages_[id];
  }

 private:
  std::mutex mutex_;  // guards messages_
  std::condition_variable changed_;
  std::map<uint64_t, std::vector<std::string>> messages_;
};

}  // namespace pellorin::desktop::testing
