#include "platform/x11/selection_owners_x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/x11/gtk_selection_store.h"
#include "platform/x11/x11_connection.h"

namespace pellorin::platform::x11 {
namespace {

// Server times wrap at 2^32: a is at or after b when the difference is below 2^31.
bool at_or_after(uint32_t a, uint32_t b) { return int32_t(a - b) >= 0; }

class XFixesSelectionOwners : public SelectionOwners {
 public:
  explicit XFixesSelectionOwners(std::unique_ptr<Connection> c) : x_(std::move(c)) {}

  Result<void> begin() {
    auto lock = x_->lock();
    Display* d = x_->display();
    int event_base = 0, error_base = 0;
    if (!XFixesQueryExtension(d, &event_base, &error_base)) return fail("the X server offers no XFixes");
    int major = 5, minor = 0;
    XFixesQueryVersion(d, &major, &minor);
    event_base_ = event_base;
    primary_ = XA_PRIMARY;
    clipboard_ = x_->atom("CLIPBOARD");
    stamp_ = x_->atom("_PELLORIN_TIME_STAMP");
    x_->begin_trap();
    XSetWindowAttributes attrs{};
    attrs.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(d, x_->root(), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &attrs);
    const unsigned long mask = XFixesSetSelectionOwnerNotifyMask;
    XFixesSelectSelectionInput(d, window_, primary_, mask);
    XFixesSelectSelectionInput(d, window_, clipboard_, mask);
    if (x_->end_trap()) return fail("the selection owners cannot be watched");
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return fail("no event descriptor");
    thread_ = std::thread([this] { watch(); });
    return ok();
  }

  ~XFixesSelectionOwners() override {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    if (wake_ >= 0) {
      const uint64_t one = 1;
      (void)!::write(wake_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    if (wake_ >= 0) ::close(wake_);
  }

  Result<uint32_t> server_time() override {
    uint64_t mine;
    {
      std::lock_guard lock(mutex_);
      mine = ++asked_;
    }
    {
      auto lock = x_->lock();
      XChangeProperty(x_->display(), window_, stamp_, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
      XFlush(x_->display());
    }
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(1), [&] { return answered_ >= mine || ending_; }) ||
        answered_ < mine)
      return fail("the X server did not answer in time");
    return stamp_time_;
  }

  bool changed_since(Selection selection, uint32_t since, std::chrono::milliseconds limit) override {
    // After this round trip every earlier change has been seen.
    (void)server_time();
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      auto it = last_change_.find(selection);
      return it != last_change_.end() && at_or_after(it->second, since);
    });
  }

  Result<std::optional<std::string>> primary_text() override { return read_primary_text(std::chrono::milliseconds(500)); }

 private:
  void watch() {
    Display* d = x_->display();
    while (true) {
      {
        auto lock = x_->lock();
        while (XPending(d) > 0) {
          XEvent e;
          XNextEvent(d, &e);
          handle(e);
        }
      }
      {
        std::lock_guard lock(mutex_);
        if (ending_) return;
      }
      pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_, POLLIN, 0}};
      ::poll(fds, 2, 1000);
      if (fds[1].revents & POLLIN) {
        uint64_t n;
        (void)!::read(wake_, &n, sizeof n);
      }
    }
  }

  void handle(const XEvent& e) {
    std::lock_guard lock(mutex_);
    if (e.type == PropertyNotify && e.xproperty.atom == stamp_) {
      stamp_time_ = uint32_t(e.xproperty.time);
      ++answered_;  // one notification per stamp asked for, in order
      changed_.notify_all();
    } else if (e.type == event_base_ + XFixesSelectionNotify) {
      const auto& n = reinterpret_cast<const XFixesSelectionNotifyEvent&>(e);
      if (n.subtype != XFixesSetSelectionOwnerNotify || n.owner == None) return;
      const Selection s = n.selection == clipboard_ ? Selection::Clipboard : Selection::Primary;
      last_change_[s] = uint32_t(n.timestamp);
      changed_.notify_all();
    }
  }

  std::unique_ptr<Connection> x_;
  int event_base_ = 0;
  Atom primary_ = None, clipboard_ = None, stamp_ = None;
  Window window_ = None;
  int wake_ = -1;
  std::thread thread_;

  std::mutex mutex_;  // guards the members below
  std::condition_variable changed_;
  bool ending_ = false;
  uint64_t asked_ = 0, answered_ = 0;
  uint32_t stamp_time_ = 0;
  std::map<Selection, uint32_t> last_change_;
};

class X11WindowClasses : public WindowClasses {
 public:
  explicit X11WindowClasses(std::unique_ptr<Connection> c) : x_(std::move(c)) {}

  std::optional<WindowClass> window_class(WindowId window) override {
    auto lock = x_->lock();
    x_->begin_trap();
    XClassHint hint{};
    const Status got = XGetClassHint(x_->display(), Window(window), &hint);
    const bool failed = x_->end_trap();
    std::optional<WindowClass> out;
    if (got && !failed) out = WindowClass{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return out;
  }

 private:
  std::unique_ptr<Connection> x_;
};

}  // namespace

Result<std::shared_ptr<SelectionOwners>> open_selection_owners() {
  PELLORIN_TRY(auto c, Connection::open());
  auto owners = std::make_shared<XFixesSelectionOwners>(std::move(c));
  PELLORIN_TRY_VOID(owners->begin());
  return std::shared_ptr<SelectionOwners>(std::move(owners));
}

Result<std::shared_ptr<WindowClasses>> open_window_classes() {
  PELLORIN_TRY(auto c, Connection::open());
  return std::shared_ptr<WindowClasses>(std::make_shared<X11WindowClasses>(std::move(c)));
}

}  // namespace pellorin::platform::x11
