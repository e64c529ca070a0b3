// The window commands: recognition, the browser setting, docking geometry.
#include "delivery/command_groups.h"

#include <algorithm>
#include <cstdint>
#include <unistd.h>

#include "delivery/browser_attach_settings.h"
#include "delivery/diagnostics.h"
#include "delivery/dock_geometry.h"
#include "delivery/im_recognition.h"
#include "records/window.h"

namespace pellorin::delivery {
namespace {

using dispatch::Answer;
using dispatch::CallContext;

constexpr std::string_view kNull = "null";

using dispatch::kLargestWindowCoordinate;
using dispatch::kSmallestWindowCoordinate;

Result<std::shared_ptr<BrowserAttachSettings>> browser_settings(CallContext& ctx) {
  auto settings = ctx.app->state().try_get<BrowserAttachSettings>();
  if (!settings) return fail("Browser attach settings not initialized");
  return settings;
}

Result<records::WindowRect> window_rect_of(DeliveryServices& services, platform::WindowId window) {
  auto r = services.windows->rect(window);
  if (!r) return fail("Failed to get window rectangle");
  return records::WindowRect{r->left, r->top, r->right, r->bottom};
}

Result<dispatch::MainWindow*> main_window(CallContext& ctx) {
  auto* w = ctx.app->main_window();
  if (!w) return fail("Failed to get main window");
  return w;
}

Result<void> prefixed(Result<void> r, std::string_view prefix) {
  if (!r) return fail(std::string(prefix) + r.error());
  return ok();
}

int32_t saturated(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The panel at `at`, as large as `size`, kept inside the work area of the
// monitor it lands on: where it is to stand and how tall it can be there.
struct DockedPlace {
  dispatch::PhysicalPosition at;
  uint32_t height;
};

DockedPlace within_work_area(const std::vector<platform::ScreenRect>& areas, dispatch::PhysicalPosition at,
                             dispatch::PhysicalSize size) {
  const platform::ScreenRect wanted{at.x, at.y, saturated(int64_t(at.x) + size.width),
                                    saturated(int64_t(at.y) + size.height)};
  const platform::ScreenRect kept = keep_within_work_area(wanted, areas);
  return DockedPlace{{kept.left, kept.top}, uint32_t(int64_t(kept.bottom) - kept.top)};
}

// Whether the active window belongs to a program other than this one (or to
// one whose process cannot be told).
bool another_program_is_active(DeliveryServices& services) {
  const auto active = services.windows->foreground_window();
  if (!active) return false;
  const auto owner = services.windows->owning_process(*active);
  return owner.pid == 0 || owner.pid != static_cast<int64_t>(::getpid());
}

}  // namespace

void register_window_commands(dispatch::CommandTable& table, std::shared_ptr<DeliveryServices> services) {
  using dispatch::sync_body;

  table.add("get_active_im_window", sync_body([services](CallContext& ctx) -> Answer {
              PELLORIN_TRY(auto info, find_active_im_window(*services, *ctx.app));
              std::string out;
              records::window_info_to_json(info, out);
              return out;
            }));

  table.add("get_social_apps", sync_body([services](CallContext& ctx) -> Answer {
              std::string out;
              records::window_infos_to_json(list_im_windows(*services, include_browsers(*ctx.app)), out);
              return out;
            }));

  table.add("set_attach_to_browser", sync_body([](CallContext& ctx) -> Answer {
              PELLORIN_TRY(bool value, ctx.args.boolean("include_browsers"));
              PELLORIN_TRY(auto settings, browser_settings(ctx));
              {
                std::lock_guard lock(settings->mutex);
                settings->include_browsers = value;
              }
              say(std::string("Browser attachment setting updated: include_browsers = ") + (value ? "true" : "false"));
              return std::string(kNull);
            }));

  table.add("get_attach_to_browser", sync_body([](CallContext& ctx) -> Answer {
              PELLORIN_TRY(auto settings, browser_settings(ctx));
              std::lock_guard lock(settings->mutex);
              return std::string(settings->include_browsers ? "true" : "false");
            }));

  table.add("get_window_rect", sync_body([services](CallContext& ctx) -> Answer {
              PELLORIN_TRY(uint64_t hwnd, ctx.args.window_handle("hwnd"));
              PELLORIN_TRY(auto rect, window_rect_of(*services, hwnd));
              std::string out;
              records::window_rect_to_json(rect, out);
              return out;
            }));

  table.add("is_window_active", sync_body([services](CallContext& ctx) -> Answer {
              PELLORIN_TRY(uint64_t hwnd, ctx.args.window_handle("hwnd"));
              const auto active = services->windows->foreground_window();
              return std::string(active.value_or(0) == hwnd ? "true" : "false");
            }));

  table.add("attach_to_window", sync_body([services](CallContext& ctx) -> Answer {
              PELLORIN_TRY(uint64_t hwnd, ctx.args.window_handle("hwnd"));
              PELLORIN_TRY(auto rect, window_rect_of(*services, hwnd));
              PELLORIN_TRY(auto* window, main_window(ctx));
              dispatch::PhysicalPosition at{rect.right, rect.top};
              // Beside a chat at the screen's edge the panel moves in until all of it can be seen.
              if (const auto areas = services->windows->work_areas(); !areas.empty())
                if (auto size = window->inner_size(); size.ok()) at = within_work_area(areas, at, *size).at;
              PELLORIN_TRY_VOID(prefixed(window->set_position(at), "Failed to set window position: "));
              PELLORIN_TRY_VOID(prefixed(window->show(), "Failed to show window: "));
              // The panel comes to the front; the keyboard stays with the chat.
              // A program in the background may not take the focus from the
              // active window of another program.
              PELLORIN_TRY_VOID(prefixed(another_program_is_active(*services) ? window->raise() : window->set_focus(),
                                         "Failed to focus window: "));
              say("Successfully attached to window: " + std::to_string(hwnd) + " at position (" +
                  std::to_string(at.x) + ", " + std::to_string(at.y) + ")");
              return std::string(kNull);
            }));

  table.add("detach_from_window", sync_body([](CallContext& ctx) -> Answer {
              PELLORIN_TRY(auto* window, main_window(ctx));
              auto monitor = window->current_monitor();
              if (!monitor) return fail("Failed to get monitor info: " + monitor.error());
              if (!monitor->has_value()) return fail("No monitor found");
              auto size = window->inner_size();
              if (!size) return fail("Failed to get window size: " + size.error());
              const auto& m = **monitor;
              const dispatch::PhysicalPosition at{
                  m.position.x + (int32_t(m.size.width) - int32_t(size->width)) / 2,
                  m.position.y + (int32_t(m.size.height) - int32_t(size->height)) / 2};
              PELLORIN_TRY_VOID(prefixed(window->set_position(at), "Failed to set window position: "));
              say("Detached from window and centered");
              return std::string(kNull);
            }));

  table.add("set_current_window_position", sync_body([services](CallContext& ctx) -> Answer {
              PELLORIN_TRY(int32_t x, ctx.args.i32("x"));
              PELLORIN_TRY(int32_t y, ctx.args.i32("y"));
              PELLORIN_TRY(int32_t width, ctx.args.i32("width"));
              PELLORIN_TRY(int32_t height, ctx.args.i32("height"));
              // A size below zero means nothing, and X11 holds nothing past 32767;
              // both are refused before anything moves.
              if (width < 0 || height < 0) return fail("Failed to set window position: negative size");
              if (x < kSmallestWindowCoordinate || x > kLargestWindowCoordinate || y < kSmallestWindowCoordinate ||
                  y > kLargestWindowCoordinate)
                return fail("Failed to set window position: the position (" + std::to_string(x) + ", " +
                            std::to_string(y) + ") is outside -32768..32767");
              if (width > kLargestWindowCoordinate || height > kLargestWindowCoordinate)
                return fail("Failed to set window size: the size " + std::to_string(width) + " x " +
                            std::to_string(height) + " is larger than 32767");
              PELLORIN_TRY(auto* window, main_window(ctx));
              auto current = window->inner_size();
              if (!current) return fail("Failed to get current window size: " + current.error());
              dispatch::PhysicalSize size{width != 0 ? uint32_t(width) : current->width,
                                          height != 0 ? uint32_t(height) : current->height};
              // The panel stays inside the work area of its monitor: moved up or
              // in, and no taller than that area. Its smallest size counts, since
              // a short chat still gets a panel of that height.
              dispatch::PhysicalPosition at{x, y};
              if (const auto areas = services->windows->work_areas(); !areas.empty()) {
                dispatch::PhysicalSize shown = size;
                if (auto least = window->min_size(); least.ok())
                  shown = {std::max(size.width, least->width), std::max(size.height, least->height)};
                const DockedPlace place = within_work_area(areas, at, shown);
                at = place.at;
                if (place.height < shown.height) size.height = place.height;
              }
              PELLORIN_TRY_VOID(prefixed(window->set_position(at), "Failed to set window position: "));
              PELLORIN_TRY_VOID(prefixed(window->set_size(size), "Failed to set window size: "));
              return std::string(kNull);
            }));
}

}  // namespace pellorin::delivery
