#include "platform/fake/fake_global_shortcut.h"

namespace pellorin::platform {

Result<void> FakeGlobalShortcuts::register_shortcut(std::string_view text, ShortcutHandler handler) {
  PELLORIN_TRY(Shortcut shortcut, parse_shortcut(text));
  std::lock_guard lock(mutex_);
  const std::string quoted = "\"" + std::string(text) + "\"";
  if (registrations_.count(shortcut.id())) return fail("shortcut " + quoted + " is already registered");
  if (held_elsewhere_.count(shortcut.id()))
    return fail("shortcut " + quoted + " is already held by another application");
  registrations_[shortcut.id()] = Registration{std::string(text), std::move(handler)};
  return ok();
}

Result<void> FakeGlobalShortcuts::unregister(std::string_view text) {
  PELLORIN_TRY(Shortcut shortcut, parse_shortcut(text));
  std::lock_guard lock(mutex_);
  if (!registrations_.erase(shortcut.id()))
    return fail("shortcut \"" + std::string(text) + "\" is not registered");
  return ok();
}

Result<bool> FakeGlobalShortcuts::is_registered(std::string_view text) {
  PELLORIN_TRY(Shortcut shortcut, parse_shortcut(text));
  std::lock_guard lock(mutex_);
  return registrations_.count(shortcut.id()) > 0;
}

void FakeGlobalShortcuts::hold_elsewhere(std::string_view text) {
  if (auto shortcut = parse_shortcut(text)) {
    std::lock_guard lock(mutex_);
    held_elsewhere_.insert(shortcut->id());
  }
}

bool FakeGlobalShortcuts::play(std::string_view text, ShortcutState state) {
  auto shortcut = parse_shortcut(text);
  if (!shortcut) return false;
  ShortcutEvent event;
  ShortcutHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = registrations_.find(shortcut->id());
    if (it == registrations_.end()) return false;
    event = {it->second.text, shortcut->id(), state};
    handler = it->second.handler;
  }
  handler(event);
  return true;
}

}  // namespace pellorin::platform
