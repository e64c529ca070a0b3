#pragma once
// The "global-shortcut" plugin: the page's system-wide hotkeys.
//   register {shortcuts: [text...], handler: channel}: grabs every combination,
//     or none of them when one is refused (a keystroke the program sends
//     itself, Ctrl+V and the like, is always refused); each press and release goes to the
//     channel as {shortcut, id, state: "Pressed" | "Released"}.
//   unregister {shortcuts: [text...]}: releases the combinations.
//   is_registered {shortcut}: whether this program holds the combination.
// The native side registers nothing of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/application.h"
#include "desktop/bridge.h"
#include "platform/global_shortcut.h"

namespace pellorin::desktop::plugins {

class GlobalShortcutCommands {
 public:
  // Opens the hotkey service at the first call that needs it, and again after a
  // failed opening.
  using Opener = std::function<Result<std::unique_ptr<platform::GlobalShortcuts>>()>;
  // Hands a message to a channel of the page (the bridge takes it to the main thread).
  using ChannelSender = std::function<void(uint64_t channel, std::string message_json)>;

  GlobalShortcutCommands(Opener open, ChannelSender send);

  // Answers on the calling thread; the X11 service's calls are short round trips.
  void call(const PluginCall& call, dispatch::Reply reply);

 private:
  Result<platform::GlobalShortcuts*> service();
  Result<void> register_all(const PluginCall& call);
  Result<void> unregister_all(const PluginCall& call);

  Opener open_;
  ChannelSender send_;
  std::mutex mutex_;  // guards service_ and serialises the commands
  std::unique_ptr<platform::GlobalShortcuts> service_;
};

// The JSON message of one report, as the page's handler receives it.
std::string shortcut_report_json(const platform::ShortcutEvent& event);

Plugin global_shortcut_plugin();

}  // namespace pellorin::desktop::plugins
