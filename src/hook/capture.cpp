#include "hook/capture.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <thread>

#include "get_selected_text/get_selected_text.h"
#include "hook/app_handle_cell.h"
#include "hook/selection_events.h"
#include "platform/process_path.h"

namespace pellorin::hook {

std::optional<std::string> wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((type != nullptr && std::string_view(type) == "wayland") || (wayland != nullptr && *wayland != '\0'))
    return std::string("Wayland is not supported");
  return std::nullopt;
}

CaptureServices capture_services(const platform::SelectionPlatform& p, std::shared_ptr<delivery::DeliveryLock> lock) {
  CaptureServices s;
  s.mouse = p.mouse;
  s.windows = p.windows;
  s.post_to_main = p.post_to_main;
  s.sources.accessible = p.accessible;
  s.sources.owners = p.owners;
  s.sources.classes = p.classes;
  s.sources.keyboard = p.keyboard;
  s.sources.clipboard = p.clipboard;
  s.sources.store = p.store;
  if (lock) s.sources.lock = std::move(lock);
  return s;
}

CaptureServices with_defaults(CaptureServices s) {
  if (!s.post_to_main) s.post_to_main = [](std::function<void()> work) { work(); };
  if (!s.executable_path) s.executable_path = platform::executable_path;
  if (s.own_pid == 0) s.own_pid = ::getpid();
  if (!s.unsupported_session) s.unsupported_session = wayland_session;
  if (!s.spawn) s.spawn = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
  return s;
}

// What the capture shares with its worker and selection threads, which may
// outlive a stop.
struct SelectionCapture::Shared {
  CaptureServices services;
  PressList presses;
  std::atomic<uint32_t> double_click_ms{400};
  std::atomic<dispatch::AppHandle*> caller{nullptr};

  dispatch::AppHandle* app() {
    if (services.app) return services.app();
    if (dispatch::AppHandle* cell = app_handle()) return cell;
    return caller.load();
  }

  // The main window's state, written on the main thread only.
  std::mutex window_mutex;  // guards the four below
  std::condition_variable window_read;
  uint64_t window_generation = 0;
  bool window_present = false;
  bool window_visible = false;
  bool window_minimized = false;

  // Main thread: a failed question counts as visible and not minimised.
  void read_window_state() {
    dispatch::AppHandle* a = app();
    dispatch::MainWindow* w = a ? a->main_window() : nullptr;
    const bool present = w != nullptr;
    bool visible = true, minimized = false;
    if (w) {
      if (auto m = w->is_minimized(); m.ok()) minimized = *m;
      if (auto v = w->is_visible(); v.ok()) visible = *v;
    }
    std::lock_guard lock(window_mutex);
    window_present = present;
    window_visible = visible;
    window_minimized = minimized;
    ++window_generation;
    window_read.notify_all();
  }

  // Any thread: has the main thread read the state anew, and takes the last
  // state it read when it does not answer in time.
  bool main_window_shown(const std::shared_ptr<Shared>& self) {
    uint64_t asked;
    {
      std::lock_guard lock(window_mutex);
      asked = window_generation;
    }
    services.post_to_main([self] { self->read_window_state(); });
    std::unique_lock lock(window_mutex);
    window_read.wait_for(lock, services.window_state_wait, [&] { return window_generation > asked; });
    return window_present && window_visible && !window_minimized;
  }

  void send(std::string_view label, std::string_view event, std::string payload) {
    if (dispatch::AppHandle* a = app()) a->emit_to(label, event, std::move(payload));
  }
};

// One start's capture: its platform session and the queue of its worker.
struct SelectionCapture::Run {
  std::unique_ptr<platform::MouseCaptureSession> session;
  std::mutex mutex;  // guards queue and stopped
  std::condition_variable arrived;
  std::deque<platform::MouseButtonEvent> queue;
  bool stopped = false;
};

namespace {

void log_line(std::string_view lead, std::size_t bytes) {
  // The text itself may be a password or a private message: only its length.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cout << lead << bytes << " bytes" << std::endl;
}

struct Release {
  ReleasePoint point;
  get_selected_text::SelectionPlace place;
};

}  // namespace

static void emit_selection_event(const std::shared_ptr<SelectionCapture::Shared>& shared, Release release);

static void analyze_release(const std::shared_ptr<SelectionCapture::Shared>& shared,
                            const platform::MouseButtonEvent& e) {
  auto& s = shared->services;
  auto c = shared->presses.classify_release(e.x, e.y, e.time_ms, shared->double_click_ms.load());
  if (!c) return;
  const ReleasePoint point{c->action, e.x, e.y};
  if (!c->may_select) {
    shared->send(kMouseEventLabel, kMouseEvent, distance_insufficient_payload(point, c->last_press.x, c->last_press.y));
    return;
  }
  if (shared->app() == nullptr) return;
  if (!shared->main_window_shown(shared)) return;
  if (!e.ctrl) {
    shared->send(kMouseEventLabel, kMouseEvent, ctrl_not_pressed_payload(point));
    return;
  }
  // No capture unless the window in front is known and another process's.
  auto window = s.windows ? s.windows->foreground_window() : std::nullopt;
  if (!window) {
    shared->send(kMouseEventLabel, kMouseEvent, process_info_error_payload(point));
    return;
  }
  const platform::ProcessLookup owner = s.windows->owning_process(*window);
  const auto path = owner.failed == platform::ProcessLookup::Failed::Nothing ? s.executable_path(owner.pid)
                                                                              : std::nullopt;
  if (!path) {
    shared->send(kMouseEventLabel, kMouseEvent, process_info_error_payload(point));
    return;
  }
  const ForegroundProcess process{s.windows->title(*window), owner.pid, *path, owner.file_name};
  const bool own = owner.pid == s.own_pid;
  shared->send(kMouseEventLabel, kMouseEvent, process_info_payload(point, process, own));
  if (own) return;
  Release release{point, {*window, owner.pid, c->last_press.time_ms}};
  s.spawn([shared, release] { emit_selection_event(shared, release); });
}

static void emit_selection_event(const std::shared_ptr<SelectionCapture::Shared>& shared, Release release) {
  const std::string text = get_selected_text::get_selected_text(shared->services.sources, release.place);
  log_line("selected_text: ", text.size());
  // A short text empties the presses before its event goes out, so whoever
  // receives it finds them empty.
  const bool long_text = is_long_text(text);
  if (!long_text) shared->presses.clear();
  shared->send(kMouseEventLabel, kMouseEvent, text_payload(release.point, text));
  if (long_text) {
    log_line("emit selected_text: ", text.size());
    shared->send(kSelectedTextLabel, kSelectedTextEvent,
                 selected_text_payload(release.point.x, release.point.y, text));
  }
}

static void run_worker(std::shared_ptr<SelectionCapture::Shared> shared, std::shared_ptr<SelectionCapture::Run> run) {
  while (true) {
    platform::MouseButtonEvent e;
    {
      std::unique_lock lock(run->mutex);
      run->arrived.wait(lock, [&] { return run->stopped || !run->queue.empty(); });
      if (run->stopped) return;
      e = run->queue.front();
      run->queue.pop_front();
    }
    switch (e.kind) {
      case platform::MouseButtonEvent::Kind::LeftPress:
        shared->presses.record(MouseDownEvent{e.time_ms, e.x, e.y});
        break;
      case platform::MouseButtonEvent::Kind::OtherPress:
        shared->presses.clear();
        break;
      case platform::MouseButtonEvent::Kind::LeftRelease:
        analyze_release(shared, e);
        break;
    }
  }
}

SelectionCapture::SelectionCapture(CaptureServices services) : shared_(std::make_shared<Shared>()) {
  shared_->services = with_defaults(std::move(services));
}

SelectionCapture::SelectionCapture(std::function<Result<CaptureServices>()> open)
    : open_(std::move(open)), shared_(std::make_shared<Shared>()) {}

SelectionCapture::~SelectionCapture() { stop(); }

bool SelectionCapture::running() const { return run_ != nullptr; }

PressList& SelectionCapture::presses() { return shared_->presses; }

Result<bool> SelectionCapture::start(dispatch::AppHandle* caller) {
  if (run_) return fail(std::string(kAlreadyRunningText));
  if (caller) shared_->caller = caller;
  if (open_) {
    if (auto reason = wayland_session()) return fail(std::string(kStartFailedText) + *reason);
    auto opened = open_();
    if (!opened.ok()) return fail(std::string(kStartFailedText) + opened.error());
    shared_->services = with_defaults(std::move(*opened));
    open_ = nullptr;
  }
  auto& s = shared_->services;
  if (auto reason = s.unsupported_session()) return fail(std::string(kStartFailedText) + *reason);
  if (!s.mouse) return fail(std::string(kStartFailedText) + "no mouse capture on this desktop");
  shared_->double_click_ms = s.mouse->double_click_time();
  shared_->read_window_state();

  auto run = std::make_shared<Run>();
  std::weak_ptr<Run> weak = run;
  auto session = s.mouse->start(
      [weak](const platform::MouseButtonEvent& e) {
        auto r = weak.lock();
        if (!r) return;
        std::lock_guard lock(r->mutex);
        if (r->stopped) return;
        r->queue.push_back(e);
        r->arrived.notify_one();
      },
      s.start_limit);
  if (!session.ok()) return fail(std::string(kStartFailedText) + session.error());
  run->session = std::move(*session);
  std::thread(run_worker, shared_, run).detach();
  run_ = std::move(run);
  return false;
}

void SelectionCapture::stop() {
  if (auto run = std::move(run_)) {
    run->session.reset();  // no event reaches the queue after this
    std::lock_guard lock(run->mutex);
    run->stopped = true;
    run->queue.clear();
    run->arrived.notify_all();
  }
  shared_->presses.clear();
}

}  // namespace pellorin::hook
