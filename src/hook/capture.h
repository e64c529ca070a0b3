#pragma once
// SelectionCapture: the switch of the selection capture and what runs while it
// is on. Each start owns its capture (a platform mouse capture and one worker
// that handles its events in arrival order, timed by their server
// timestamps); a stop ends exactly that one and waits for nothing that could
// be waiting for the main thread. A left release that may have selected text
// (a double click, a drag) with Ctrl held, while the main window is shown and
// another process's window is in front, starts one selection thread, which
// reads the text and sends the selection events.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"
#include "dispatch/app_handle.h"
#include "get_selected_text/sources.h"
#include "hook/press_list.h"
#include "platform/mouse_capture.h"
#include "platform/selection_platform.h"
#include "platform/windows.h"

namespace pellorin::hook {

inline constexpr std::string_view kAlreadyRunningText = "划词功能已开启";
inline constexpr std::string_view kStartFailedText = "Failed to start selection capture: ";

struct CaptureServices {
  std::shared_ptr<platform::MouseCapture> mouse;
  std::shared_ptr<platform::WindowSystem> windows;
  get_selected_text::SelectionSources sources;

  // The application handle; by default the process-wide cell, else the
  // handle of the call that started the capture.
  std::function<dispatch::AppHandle*()> app;
  // Runs work on the main thread, where the main window's state is read.
  std::function<void(std::function<void()>)> post_to_main;
  std::function<std::optional<std::string>(int64_t)> executable_path;
  int64_t own_pid = 0;
  // The reason the session cannot be captured, if any (a Wayland session).
  std::function<std::optional<std::string>()> unsupported_session;
  // Starts a selection read; a detached thread by default.
  std::function<void(std::function<void()>)> spawn;

  std::chrono::milliseconds start_limit{2000};
  std::chrono::milliseconds window_state_wait{250};
};

// The defaults above, for the fields a caller left empty.
CaptureServices with_defaults(CaptureServices services);
// The platform's services; the lock is the one the deliveries take.
CaptureServices capture_services(const platform::SelectionPlatform& platform,
                                 std::shared_ptr<delivery::DeliveryLock> lock);
// "Wayland is not supported" when XDG_SESSION_TYPE or WAYLAND_DISPLAY says so.
std::optional<std::string> wayland_session();

class SelectionCapture {
 public:
  explicit SelectionCapture(CaptureServices services);
  // The services opened at the first start, on the main thread.
  explicit SelectionCapture(std::function<Result<CaptureServices>()> open);
  ~SelectionCapture();

  // Main thread. Answers false once the capture runs. `caller` is the handle
  // of the call, the events' road while setup has not filled the cell.
  Result<bool> start(dispatch::AppHandle* caller = nullptr);
  // Main thread. Ends the capture if one runs and forgets the presses.
  void stop();
  bool running() const;

  PressList& presses();

  // What the capture's threads share, and one start's capture; inside
  // capture.cpp only.
  struct Shared;
  struct Run;

 private:
  std::function<Result<CaptureServices>()> open_;  // until the first start
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Run> run_;  // main thread only
};

}  // namespace pellorin::hook
