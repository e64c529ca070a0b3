#include "hook/selection_events.h"

#include "delivery/text_util.h"
#include "records/json_value.h"

namespace pellorin::hook {
namespace {

json::Object base(std::string_view type, const ReleasePoint& r) {
  return json::Object{{"action", json::Value(action_text(r.action))},
                      {"type", json::Value(type)},
                      {"x", json::Value(int64_t(r.x))},
                      {"y", json::Value(int64_t(r.y))}};
}

std::string text_value(std::string_view text) { return delivery::valid_utf8(text); }

}  // namespace

std::string distance_insufficient_payload(const ReleasePoint& r, int32_t last_x, int32_t last_y) {
  auto o = base("distance_insufficient", r);
  o["last_x"] = json::Value(int64_t(last_x));
  o["last_y"] = json::Value(int64_t(last_y));
  return json::to_compact(json::Value(std::move(o)));
}

std::string ctrl_not_pressed_payload(const ReleasePoint& r) {
  return json::to_compact(json::Value(base("ctrl_not_pressed", r)));
}

std::string process_info_error_payload(const ReleasePoint& r) {
  return json::to_compact(json::Value(base("process_info_error", r)));
}

std::string process_info_payload(const ReleasePoint& r, const ForegroundProcess& p, bool own) {
  auto o = base(own ? "process_info_self" : "process_info", r);
  o["title"] = json::Value(text_value(p.title));
  o["pid"] = json::Value(p.pid);
  o["path"] = json::Value(text_value(p.path));
  o["app_name"] = json::Value(text_value(p.app_name));
  return json::to_compact(json::Value(std::move(o)));
}

std::string text_payload(const ReleasePoint& r, std::string_view text) {
  auto o = base(is_long_text(text) ? "text" : "text_short", r);
  o["text"] = json::Value(text_value(text));
  return json::to_compact(json::Value(std::move(o)));
}

std::string selected_text_payload(int32_t x, int32_t y, std::string_view text) {
  json::Object o{{"text", json::Value(text_value(text))},
                 {"x", json::Value(int64_t(x))},
                 {"y", json::Value(int64_t(y))}};
  return json::to_compact(json::Value(std::move(o)));
}

}  // namespace pellorin::hook
