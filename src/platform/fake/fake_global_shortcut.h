#pragma once
// A scripted hotkey service for tests: the same registration rules as the real
// one, with presses and releases played by the test and reported on the calling thread.

#include <map>
#include <mutex>
#include <set>

#include "platform/global_shortcut.h"

namespace pellorin::platform {

class FakeGlobalShortcuts final : public GlobalShortcuts {
 public:
  Result<void> register_shortcut(std::string_view text, ShortcutHandler handler) override;
  Result<void> unregister(std::string_view text) override;
  Result<bool> is_registered(std::string_view text) override;

  // Another application takes the combination: registering it is then refused.
  void hold_elsewhere(std::string_view text);
  // Plays a report of the combination; false when nothing is registered for it.
  bool play(std::string_view text, ShortcutState state);

 private:
  struct Registration {
    std::string text;
    ShortcutHandler handler;
  };
  std::mutex mutex_;  // guards both maps
  std::map<uint32_t, Registration> registrations_;
  std::set<uint32_t> held_elsewhere_;
};

}  // namespace pellorin::platform
