#pragma once
// Which windows are IM windows: the known applications and, when the browser
// setting is on, the three common browsers. A process is told by the file name
// of its executable. Windows file names (also those of Wine-run clients) match
// by the substring rule, so msedge.exe counts as "edge.exe"; the Linux names
// match exactly, ignoring letter case, since without the ".exe" ending a
// substring would take "pipeline" for LINE.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "delivery/services.h"
#include "dispatch/app_handle.h"
#include "records/window.h"

namespace pellorin::delivery {

extern const std::array<std::string_view, 20> IM_APP_NAMES;
extern const std::array<std::string_view, 3> BROWSER_NAMES;
// The same applications as their Linux executables show in /proc/PID/exe.
extern const std::array<std::string_view, 11> IM_APP_LINUX_NAMES;
extern const std::array<std::string_view, 5> BROWSER_LINUX_NAMES;

// True when a lower-cased entry occurs in the lower-cased file name.
bool name_matches_any(std::span<const std::string_view> names, std::string_view file_name);
// The whole recognition rule for one process file name.
bool is_im_process(std::string_view file_name, bool include_browsers);

// The browser setting, false when it is not registered.
bool include_browsers(dispatch::AppHandle& app);

// The title as the page gets it: valid UTF-8, at most 255 UTF-16 units.
std::string window_title_text(std::string_view raw);

// The foreground window when it is an IM window, else the first failed check's text.
Result<records::WindowInfo> find_active_im_window(DeliveryServices& services, dispatch::AppHandle& app);
// Every open IM window in the system's order; never fails.
std::vector<records::WindowInfo> list_im_windows(DeliveryServices& services, bool include_browsers);

// Whether the window still exists and belongs to an IM application (or a
// browser, with the setting on): checked again before every keystroke.
bool is_delivery_target(DeliveryServices& services, dispatch::AppHandle& app, platform::WindowId window);

}  // namespace pellorin::delivery
