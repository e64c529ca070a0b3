#include "platform/x11/mouse_capture_x11.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <gtk/gtk.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/x11/main_loop.h"
#include "platform/x11/x11_connection.h"

namespace pellorin::platform::x11 {
namespace {

class RecordSession : public MouseCaptureSession {
 public:
  explicit RecordSession(std::function<void(const MouseButtonEvent&)> sink) : sink_(std::move(sink)) {}

  Result<void> begin(std::chrono::milliseconds limit) {
    // Errors on both connections are trapped rather than left to GDK's handler.
    PELLORIN_TRY(control_, Connection::open());
    PELLORIN_TRY(data_conn_, Connection::open());
    data_ = data_conn_->display();
    Display* control = control_->display();
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(control, &major, &minor)) return fail("the X server offers no RECORD extension");
    XRecordRange* range = XRecordAllocRange();
    if (!range) return fail("out of memory");
    range->device_events.first = ButtonPress;
    range->device_events.last = ButtonRelease;
    XRecordClientSpec clients = XRecordAllClients;
    control_->begin_trap();
    context_ = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
    const bool refused = control_->end_trap();
    XFree(range);
    if (!context_ || refused) return fail("the RECORD context could not be created");

    thread_ = std::thread([this] {
      const Status enabled = XRecordEnableContext(data_, context_, &RecordSession::on_data, XPointer(this));
      std::lock_guard lock(mutex_);
      state_ = enabled ? State::Ended : State::Failed;
      changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return state_ != State::Starting; }))
      return fail("the RECORD context did not start in time");
    if (state_ != State::Running) return fail("the RECORD context could not be enabled");
    return ok();
  }

  ~RecordSession() override {
    if (context_) {
      XRecordDisableContext(control_->display(), context_);
      XSync(control_->display(), False);
    }
    if (thread_.joinable()) thread_.join();
    if (context_) XRecordFreeContext(control_->display(), context_);
  }

 private:
  enum class State { Starting, Running, Ended, Failed };

  static void on_data(XPointer self_ptr, XRecordInterceptData* data) {
    auto* self = reinterpret_cast<RecordSession*>(self_ptr);
    if (data->category == XRecordStartOfData) {
      std::lock_guard lock(self->mutex_);
      self->state_ = State::Running;
      self->changed_.notify_all();
    } else if (data->category == XRecordFromServer && data->data_len * 4 >= sizeof(xEvent)) {
      const auto* e = reinterpret_cast<const xEvent*>(data->data);
      const int type = e->u.u.type & 0x7f;
      const int button = e->u.u.detail;
      MouseButtonEvent m;
      m.x = e->u.keyButtonPointer.rootX;
      m.y = e->u.keyButtonPointer.rootY;
      m.time_ms = e->u.keyButtonPointer.time;
      m.ctrl = (e->u.keyButtonPointer.state & ControlMask) != 0;
      bool wanted = true;
      if (type == ButtonPress && button == Button1) m.kind = MouseButtonEvent::Kind::LeftPress;
      else if (type == ButtonRelease && button == Button1) m.kind = MouseButtonEvent::Kind::LeftRelease;
      else if (type == ButtonPress && (button == Button2 || button == Button3)) m.kind = MouseButtonEvent::Kind::OtherPress;
      else wanted = false;
      if (wanted) self->sink_(m);
    }
    XRecordFreeData(data);
  }

  std::function<void(const MouseButtonEvent&)> sink_;
  std::unique_ptr<Connection> control_;
  std::unique_ptr<Connection> data_conn_;  // recording only, on thread_
  Display* data_ = nullptr;
  XRecordContext context_ = 0;
  std::thread thread_;
  std::mutex mutex_;  // guards state_
  std::condition_variable changed_;
  State state_ = State::Starting;
};

}  // namespace

Result<std::unique_ptr<MouseCaptureSession>> X11MouseCapture::start(
    std::function<void(const MouseButtonEvent&)> sink, std::chrono::milliseconds limit) {
  auto session = std::make_unique<RecordSession>(std::move(sink));
  PELLORIN_TRY_VOID(session->begin(limit));
  return std::unique_ptr<MouseCaptureSession>(std::move(session));
}

uint32_t X11MouseCapture::double_click_time() {
  if (uint32_t cached = double_click_.load()) return cached;
  auto read = run_on_main_loop<uint32_t>(
      [](auto done) {
        gint ms = 400;
        if (GtkSettings* settings = gtk_settings_get_default())
          g_object_get(settings, "gtk-double-click-time", &ms, nullptr);
        done(uint32_t(ms > 0 ? ms : 400));
      },
      std::chrono::seconds(1));
  if (!read.ok()) return 400;
  double_click_ = *read;
  return *read;
}

}  // namespace pellorin::platform::x11
