#include "desktop/bridge.h"

#include <atomic>
#include <charconv>

#include "desktop/origin_policy.h"

namespace pellorin::desktop {

namespace {

struct ReplyState {
  RawReply raw;
  Poster post;
  std::atomic<bool> answered{false};

  ~ReplyState() {
    if (!answered.exchange(true)) post([raw = std::move(raw)] { raw(std::nullopt); });
  }
};

std::string encode(const dispatch::Answer& answer) {
  return answer.ok() ? "o" + answer.value() : "e" + answer.error();
}

}  // namespace

dispatch::Reply reply_once(RawReply raw, Poster post) {
  auto state = std::make_shared<ReplyState>();
  state->raw = std::move(raw);
  state->post = std::move(post);
  return [state](dispatch::Answer answer) {
    if (state->answered.exchange(true)) return;
    state->post([raw = state->raw, text = encode(answer)] { raw(text); });
  };
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

std::optional<uint64_t> parse_channel(const json::Value& value) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  std::string_view s = value.as_string();
  if (!s.starts_with(prefix)) return std::nullopt;
  s.remove_prefix(prefix.size());
  uint64_t id = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return id;
}

Bridge::Bridge(const context::PermissionTable& acl, std::string window_label, Poster post)
    : acl_(acl), window_label_(std::move(window_label)), post_(std::move(post)) {
  plugins_.emplace("event", [this](PluginCall call, dispatch::Reply reply) {
    event_plugin(std::move(call), std::move(reply));
  });
}

void Bridge::add_plugin(std::string name, PluginHandler handler) { plugins_[std::move(name)] = std::move(handler); }

void Bridge::hold_calls() { held_ = true; }

void Bridge::release_calls() {
  held_ = false;
  auto calls = std::move(held_calls_);
  held_calls_.clear();
  for (auto& [text, raw] : calls) on_message(text, std::move(raw));
}

size_t utf16_units(std::string_view text) {
  size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++units;  // a lead byte or ASCII
    if (c >= 0xF0) ++units;           // a pair
  }
  return units;
}

void Bridge::on_message(std::string_view text, RawReply raw, std::optional<size_t> units) {
  if (units && utf16_units(text) != *units)
    return reply_once(std::move(raw), post_)(fail(std::string(unescaped_surrogate_text)));
  if (held_) {
    held_calls_.emplace_back(std::string(text), std::move(raw));
    return;
  }
  auto reply = reply_once(std::move(raw), post_);
  auto parsed = json::parse_call(text);
  if (!parsed.ok()) return reply(fail("invalid call: " + parsed.error()));
  const json::Value* cmd = parsed->find("cmd");
  if (cmd == nullptr || !cmd->is_string()) return reply(fail("invalid call: no command name"));
  const json::Value* args = parsed->find("args");
  std::string name = cmd->as_string();
  dispatch::CallArgs call_args(name, args != nullptr ? *args : json::Value(json::Object{}));
  dispatch_call(std::move(name), std::move(call_args), std::move(reply));
}

void Bridge::dispatch_call(std::string name, dispatch::CallArgs args, dispatch::Reply reply) {
  // Only the program's own pages reach any command at all.
  bool local = page_ != nullptr && is_app_uri(page_->current_uri());
  if (!local) return reply(fail(context::acl_refusal_text(name)));
  auto grants = acl_.check(name, context::Caller{window_label_, local});
  if (!grants.ok()) return reply(grants.failure());

  if (!name.starts_with("plugin:")) {
    if (command_handler_ && command_handler_(name, std::move(args), reply)) return;
    return reply(fail(dispatch::command_not_found_text(name)));
  }
  std::string_view rest = std::string_view(name).substr(7);
  auto bar = rest.find('|');
  auto plugin = bar == std::string_view::npos ? plugins_.end() : plugins_.find(rest.substr(0, bar));
  if (plugin == plugins_.end()) return reply(fail(dispatch::command_not_found_text(name)));
  PluginCall call{name, std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1)), std::move(args),
                  std::move(grants).value()};
  plugin->second(std::move(call), std::move(reply));
}

void Bridge::event_plugin(PluginCall call, dispatch::Reply reply) {
  const auto& a = call.args;
  auto event = a.text("event");
  if (!event.ok()) return reply(event.failure());
  if (!is_valid_event_name(*event))
    return reply(fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));

  if (call.command == "listen") {
    auto handler = a.window_handle("handler");
    if (!handler.ok()) return reply(handler.failure());
    EventTarget target;
    if (const json::Value* t = a.object().find("target"); t != nullptr && t->is_object()) {
      if (const json::Value* k = t->find("kind"); k != nullptr && k->is_string()) target.kind = k->as_string();
      if (const json::Value* l = t->find("label"); l != nullptr && l->is_string()) target.label = l->as_string();
    }
    uint64_t id = next_listener_++;
    listeners_.push_back(Listener{id, *event, std::move(target), *handler});
    return reply(std::to_string(id));
  }
  if (call.command == "unlisten") {
    auto id = a.window_handle("eventId");
    if (!id.ok()) return reply(id.failure());
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == *id && l.event == *event; });
    return reply(std::string("null"));
  }
  if (call.command == "emit" || call.command == "emit_to") {
    std::optional<std::string> label;
    if (call.command == "emit_to") {
      const json::Value* t = a.object().find("target");
      if (t != nullptr && t->is_string()) label = t->as_string();
      else if (t != nullptr && t->is_object() && t->find("label") && t->find("label")->is_string())
        label = t->find("label")->as_string();
    }
    const json::Value* payload = a.object().find("payload");
    emit_on_main(*event, payload != nullptr ? json::to_compact(*payload) : "null", label);
    return reply(std::string("null"));
  }
  reply(fail(dispatch::command_not_found_text(call.name)));
}

void Bridge::emit(std::string event, std::string payload_json, std::optional<std::string> label) {
  post_([this, event = std::move(event), payload = std::move(payload_json), label = std::move(label)] {
    emit_on_main(event, payload, label);
  });
}

void Bridge::emit_on_main(const std::string& event, const std::string& payload_json,
                          const std::optional<std::string>& label) {
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    if (label && l.target.kind != "Any" && l.target.label != *label) continue;
    std::string script = "window.__PELLORIN__&&window.__PELLORIN__.__event(" + std::to_string(l.handler) + ",{\"event\":";
    json::write_string(event, script);
    script += ",\"id\":" + std::to_string(l.id) + ",\"payload\":" + payload_json + "})";
    deliver(script);
  }
}

void Bridge::send_to_channel(uint64_t channel_id, std::string message_json) {
  post_([this, channel_id, message = std::move(message_json)] {
    deliver("window.__PELLORIN__&&window.__PELLORIN__.__channel(" + std::to_string(channel_id) + "," + message + ")");
  });
}

void Bridge::deliver(const std::string& script) {
  if (!ready_ || page_ == nullptr) {
    queued_.push_back(script);
    return;
  }
  page_->evaluate(script);
}

void Bridge::on_page_started() {
  // Scripts still queued name handlers of the old document: in the new one they
  // find nothing and do nothing, so they can stay.
  ready_ = false;
  listeners_.clear();
}

void Bridge::on_page_ready() {
  ready_ = true;
  auto queued = std::move(queued_);
  queued_.clear();
  for (const auto& s : queued) deliver(s);
}

}  // namespace pellorin::desktop
