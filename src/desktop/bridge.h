#pragma once
// The bridge between the page and the native side, free of WebKit: every call
// from the page passes the origin check and the permission check, goes to a
// plugin ("plugin:<plugin>|<command>") or to the command handler, and is answered
// exactly once on the main thread. Events and channel messages go back as
// scripts, queued until the page's bridge is ready. web_view.cpp connects it to
// WebKit.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/permissions.h"
#include "dispatch/call_args.h"
#include "dispatch/command_table.h"

namespace pellorin::desktop {

// Where scripts go, and which document is shown. Main thread only.
class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual void evaluate(const std::string& script) = 0;
  virtual std::string current_uri() = 0;
};

// The page's side of one call: "o" + JSON text resolves the promise with the
// value, "e" + text rejects it with the text; nothing resolves it with undefined.
using RawReply = std::function<void(std::optional<std::string> encoded)>;
// Hands work to the main thread.
using Poster = std::function<void(std::function<void()>)>;

// A dispatch::Reply that encodes the answer, hands it to the main thread and
// sends it at most once; dropped unanswered, it resolves the call with undefined.
dispatch::Reply reply_once(RawReply raw, Poster post);

// The refusal of a message whose text the script engine cut at a lone
// surrogate that the page did not escape.
inline constexpr std::string_view unescaped_surrogate_text = "invalid call: unescaped lone surrogate";

// The UTF-16 units that the UTF-8 text `text` takes (four-byte sequences two,
// every other sequence one).
size_t utf16_units(std::string_view text);

struct PluginCall {
  std::string name;     // "plugin:window|hide"
  std::string plugin;   // "window"
  std::string command;  // "hide"
  dispatch::CallArgs args;
  std::vector<const context::Grant*> grants;
};
using PluginHandler = std::function<void(PluginCall call, dispatch::Reply reply)>;

// An event listener's target: kind "Any" hears every event, a labelled one only
// events sent to everyone or to its label.
struct EventTarget {
  std::string kind = "Any";
  std::string label;
};

class Bridge {
 public:
  using CommandHandler = std::function<bool(std::string name, dispatch::CallArgs args, dispatch::Reply reply)>;

  Bridge(const context::PermissionTable& acl, std::string window_label, Poster post);

  void set_page(PageSink* page) { page_ = page; }
  void set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
  // Plugins by name; the event plugin is built in.
  void add_plugin(std::string name, PluginHandler handler);

  // Main thread: one message posted by the page's bridge script. `units`: the
  // length of the page's string in UTF-16 units, when known; the script
  // engine ends the UTF-8 text at a lone surrogate, so a text of fewer units
  // was cut there, and is refused for it.
  void on_message(std::string_view text, RawReply reply, std::optional<size_t> units = std::nullopt);
  // Main thread: while held, calls wait (in order) and run once released, so
  // nothing is dispatched before setup has finished even though the page loads
  // meanwhile.
  void hold_calls();
  void release_calls();
  // Main thread: a new document starts (its listeners and queued scripts go), and
  // its bridge reports ready (queued scripts run).
  void on_page_started();
  void on_page_ready();
  bool page_ready() const { return ready_; }

  // Any thread. An event to every listener, or to those of one label and those
  // that named no target.
  void emit(std::string event, std::string payload_json, std::optional<std::string> label = std::nullopt);
  // Any thread: one message to a channel that the page passed as "__CHANNEL__:<id>".
  void send_to_channel(uint64_t channel_id, std::string message_json);

  std::size_t listener_count() const { return listeners_.size(); }

 private:
  struct Listener {
    uint64_t id;
    std::string event;
    EventTarget target;
    uint64_t handler;
  };

  void dispatch_call(std::string name, dispatch::CallArgs args, dispatch::Reply reply);
  void event_plugin(PluginCall call, dispatch::Reply reply);
  void deliver(const std::string& script);
  void emit_on_main(const std::string& event, const std::string& payload_json, const std::optional<std::string>& label);

  const context::PermissionTable& acl_;
  std::string window_label_;
  Poster post_;
  PageSink* page_ = nullptr;
  CommandHandler command_handler_;
  std::map<std::string, PluginHandler, std::less<>> plugins_;
  std::vector<Listener> listeners_;
  uint64_t next_listener_ = 1;
  bool ready_ = false;
  std::vector<std::string> queued_;
  bool held_ = false;
  std::vector<std::pair<std::string, RawReply>> held_calls_;
};

// Event names: letters, digits, '-', '/', ':' and '_' only.
bool is_valid_event_name(std::string_view name);

// "__CHANNEL__:<id>" in an argument, as web/native/core.js writes a Channel.
std::optional<uint64_t> parse_channel(const json::Value& value);

}  // namespace pellorin::desktop
