#pragma once
// WindowInfo and WindowRect: other applications' windows as the front end sees
// them. Written as compact JSON only.

#include <cstdint>
#include <string>
#include <vector>

namespace pellorin::records {

struct WindowInfo {
  std::string title;
  std::string process_name;  // file name of the owning executable
  uint64_t hwnd = 0;         // the window handle's value

  friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

struct WindowRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

void window_info_to_json(const WindowInfo& w, std::string& out);
void window_infos_to_json(const std::vector<WindowInfo>& list, std::string& out);
void window_rect_to_json(const WindowRect& r, std::string& out);

}  // namespace pellorin::records
