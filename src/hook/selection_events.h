#pragma once
// The payloads of "selection://mouse-event" and "selection://mouse-selected_text":
// compact JSON objects with their keys in ascending byte order, coordinates
// as integers. Texts that are not valid UTF-8 carry U+FFFD in place of the
// invalid bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "hook/press_list.h"

namespace pellorin::hook {

inline constexpr std::string_view kMouseEvent = "selection://mouse-event";
inline constexpr std::string_view kMouseEventLabel = "setting";
inline constexpr std::string_view kSelectedTextEvent = "selection://mouse-selected_text";
inline constexpr std::string_view kSelectedTextLabel = "selection-translator";

struct ReleasePoint {
  Action action = Action::Click;
  int32_t x = 0;
  int32_t y = 0;
};

struct ForegroundProcess {
  std::string title;
  int64_t pid = 0;
  std::string path;
  std::string app_name;
};

std::string distance_insufficient_payload(const ReleasePoint& r, int32_t last_x, int32_t last_y);
std::string ctrl_not_pressed_payload(const ReleasePoint& r);
std::string process_info_error_payload(const ReleasePoint& r);
// Type "process_info_self" when `own` is set, else "process_info".
std::string process_info_payload(const ReleasePoint& r, const ForegroundProcess& p, bool own);
// Type "text" for a text of 3 bytes or more, else "text_short".
std::string text_payload(const ReleasePoint& r, std::string_view text);
std::string selected_text_payload(int32_t x, int32_t y, std::string_view text);

// Long enough for the AI reply: 3 bytes of UTF-8 or more.
inline bool is_long_text(std::string_view text) { return text.size() >= 3; }

}  // namespace pellorin::hook
