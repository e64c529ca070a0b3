#include "delivery/im_recognition.h"

#include <algorithm>

#include "delivery/browser_attach_settings.h"
#include "delivery/text_util.h"

namespace pellorin::delivery {

const std::array<std::string_view, 20> IM_APP_NAMES = {
    "line.exe",    "skype.exe",  "telegram.exe", "whatsapp.exe", "discord.exe",
    "signal.exe",  "slack.exe",  "wechat.exe",   "qq.exe",       "weixin.exe",
    "wxwork.exe",  "aliim.exe",  "aliworkbench.exe", "dingtalk.exe", "feishu.exe",
    "douyin.exe",  "tiktok.exe", "Potato.exe",   "Zalo.exe",     "LetstalkApplication.exe",
};

const std::array<std::string_view, 3> BROWSER_NAMES = {"chrome.exe", "firefox.exe", "edge.exe"};

const std::array<std::string_view, 11> IM_APP_LINUX_NAMES = {
    "telegram", "telegram-desktop", "signal-desktop", "slack", "discord", "skypeforlinux",
    "wechat",   "qq",               "dingtalk",       "feishu", "zalo",
};

const std::array<std::string_view, 5> BROWSER_LINUX_NAMES = {"chrome", "chromium", "msedge", "firefox",
                                                              "firefox-esr"};

namespace {

bool equals_ignoring_case(std::span<const std::string_view> names, std::string_view file_name) {
  const std::string lowered = lower_case(file_name);
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return lower_case(n) == lowered; });
}

}  // namespace

bool name_matches_any(std::span<const std::string_view> names, std::string_view file_name) {
  if (file_name.empty()) return false;
  const std::string lowered = lower_case(file_name);
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view n) { return lowered.find(lower_case(n)) != std::string::npos; });
}

bool is_im_process(std::string_view file_name, bool browsers) {
  if (name_matches_any(IM_APP_NAMES, file_name) || equals_ignoring_case(IM_APP_LINUX_NAMES, file_name))
    return true;
  return browsers &&
         (name_matches_any(BROWSER_NAMES, file_name) || equals_ignoring_case(BROWSER_LINUX_NAMES, file_name));
}

bool include_browsers(dispatch::AppHandle& app) {
  auto settings = app.state().try_get<BrowserAttachSettings>();
  if (!settings) return false;
  std::lock_guard lock(settings->mutex);
  return settings->include_browsers;
}

std::string window_title_text(std::string_view raw) {
  // Windows hands over at most 255 UTF-16 units; a pair cut in half leaves a
  // lone surrogate, which becomes U+FFFD like every other unpaired one.
  std::string out;
  int units = 0;
  for_each_code_point(raw, [&](char32_t cp) {
    if (units >= 255) return false;
    const int need = cp > 0xFFFF ? 2 : 1;
    if (units + need > 255) {
      append_utf8(out, 0xFFFD);
      units = 255;
      return false;
    }
    append_utf8(out, cp);
    units += need;
    return true;
  });
  return out;
}

namespace {

bool is_main_window(platform::WindowSystem& windows, platform::WindowId id) {
  return !windows.owner(id).has_value();
}

}  // namespace

Result<records::WindowInfo> find_active_im_window(DeliveryServices& services, dispatch::AppHandle& app) {
  auto& windows = *services.windows;
  auto foreground = windows.foreground_window();
  if (!foreground) return fail("No foreground window found");
  const platform::WindowId id = *foreground;
  if (!windows.is_visible(id)) return fail("Foreground window is not visible");
  if (!is_main_window(windows, id)) return fail("Foreground window is not a main window");
  auto rect = windows.rect(id);
  if (!rect) return fail("Failed to get window rectangle");
  const int64_t width = int64_t(rect->right) - int64_t(rect->left);
  if (width < 300) return fail("Window width is too small to be considered an IM window");
  std::string title = window_title_text(windows.title(id));
  if (title.empty()) return fail("Failed to get window title");
  auto process = windows.owning_process(id);
  if (process.failed == platform::ProcessLookup::Failed::Open)
    return fail("Failed to open process: " + process.open_error);
  if (process.failed == platform::ProcessLookup::Failed::Image) return fail("Failed to get process name");
  const std::string process_name = valid_utf8(process.file_name);
  if (!is_im_process(process_name, include_browsers(app)))
    return fail("Active window is not an IM application or supported browser");
  return records::WindowInfo{std::move(title), process_name, id};
}

std::vector<records::WindowInfo> list_im_windows(DeliveryServices& services, bool browsers) {
  auto& windows = *services.windows;
  std::vector<records::WindowInfo> found;
  for (platform::WindowId id : windows.top_level_windows()) {
    if (!windows.is_visible(id) || !is_main_window(windows, id)) continue;
    std::string title = window_title_text(windows.title(id));
    if (title.empty()) continue;
    auto process = windows.owning_process(id);
    if (process.failed != platform::ProcessLookup::Failed::Nothing) continue;
    std::string process_name = valid_utf8(process.file_name);
    if (!is_im_process(process_name, browsers)) continue;
    found.push_back(records::WindowInfo{std::move(title), std::move(process_name), id});
  }
  return found;
}

bool is_delivery_target(DeliveryServices& services, dispatch::AppHandle& app, platform::WindowId window) {
  if (!services.windows->exists(window)) return false;
  auto process = services.windows->owning_process(window);
  if (process.failed != platform::ProcessLookup::Failed::Nothing) return false;
  return is_im_process(process.file_name, include_browsers(app));
}

}  // namespace pellorin::delivery
