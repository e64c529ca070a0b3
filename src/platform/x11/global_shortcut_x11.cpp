// System-wide hotkeys on X11: passive key grabs on the root window of a private
// display connection, read by a listener thread of their own.
//
// A grab matches the modifier state exactly, so each combination is grabbed once
// for every state of the lock modifiers (Caps Lock, Num Lock, Scroll Lock; the
// modifier bits of the last two are found at run time). Another client's grab
// answers BadAccess, which Xlib's default handler would turn into the end of the
// process: each grab is made inside a trap and confirmed with XSync.

#include "platform/global_shortcut.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/XF86keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Last: it defines macros (min, max) that the standard headers would trip on.
#include <X11/Xlibint.h>  // xError, XESetError
#undef min
#undef max

namespace pellorin::platform {
namespace {

KeySym keysym_of(Key key) {
  static constexpr KeySym letters = XK_a, digits = XK_0;
  const int k = static_cast<int>(key);
  if (key >= Key::KeyA && key <= Key::KeyZ) return letters + (k - static_cast<int>(Key::KeyA));
  if (key >= Key::Digit0 && key <= Key::Digit9) return digits + (k - static_cast<int>(Key::Digit0));
  if (key >= Key::F1 && key <= Key::F24) return XK_F1 + (k - static_cast<int>(Key::F1));
  if (key >= Key::Numpad0 && key <= Key::Numpad9) return XK_KP_0 + (k - static_cast<int>(Key::Numpad0));
  switch (key) {
    case Key::Enter: return XK_Return;
    case Key::Space: return XK_space;
    case Key::Tab: return XK_Tab;
    case Key::Escape: return XK_Escape;
    case Key::Backspace: return XK_BackSpace;
    case Key::Delete: return XK_Delete;
    case Key::Insert: return XK_Insert;
    case Key::Home: return XK_Home;
    case Key::End: return XK_End;
    case Key::PageUp: return XK_Page_Up;
    case Key::PageDown: return XK_Page_Down;
    case Key::ArrowUp: return XK_Up;
    case Key::ArrowDown: return XK_Down;
    case Key::ArrowLeft: return XK_Left;
    case Key::ArrowRight: return XK_Right;
    case Key::Minus: return XK_minus;
    case Key::Equal: return XK_equal;
    case Key::BracketLeft: return XK_bracketleft;
    case Key::BracketRight: return XK_bracketright;
    case Key::Backslash: return XK_backslash;
    case Key::Semicolon: return XK_semicolon;
    case Key::Quote: return XK_apostrophe;
    case Key::Backquote: return XK_grave;
    case Key::Comma: return XK_comma;
    case Key::Period: return XK_period;
    case Key::Slash: return XK_slash;
    case Key::Exclam: return XK_exclam;
    case Key::At: return XK_at;
    case Key::NumberSign: return XK_numbersign;
    case Key::Dollar: return XK_dollar;
    case Key::Percent: return XK_percent;
    case Key::Caret: return XK_asciicircum;
    case Key::Ampersand: return XK_ampersand;
    case Key::Asterisk: return XK_asterisk;
    case Key::ParenLeft: return XK_parenleft;
    case Key::ParenRight: return XK_parenright;
    case Key::Underscore: return XK_underscore;
    case Key::Plus: return XK_plus;
    case Key::BraceLeft: return XK_braceleft;
    case Key::BraceRight: return XK_braceright;
    case Key::Bar: return XK_bar;
    case Key::Colon: return XK_colon;
    case Key::DoubleQuote: return XK_quotedbl;
    case Key::Tilde: return XK_asciitilde;
    case Key::Less: return XK_less;
    case Key::Greater: return XK_greater;
    case Key::Question: return XK_question;
    case Key::CapsLock: return XK_Caps_Lock;
    case Key::NumLock: return XK_Num_Lock;
    case Key::ScrollLock: return XK_Scroll_Lock;
    case Key::PrintScreen: return XK_Print;
    case Key::Pause: return XK_Pause;
    case Key::ContextMenu: return XK_Menu;
    case Key::NumpadAdd: return XK_KP_Add;
    case Key::NumpadSubtract: return XK_KP_Subtract;
    case Key::NumpadMultiply: return XK_KP_Multiply;
    case Key::NumpadDivide: return XK_KP_Divide;
    case Key::NumpadDecimal: return XK_KP_Decimal;
    case Key::NumpadEnter: return XK_KP_Enter;
    case Key::NumpadEqual: return XK_KP_Equal;
    case Key::AudioVolumeUp: return XF86XK_AudioRaiseVolume;
    case Key::AudioVolumeDown: return XF86XK_AudioLowerVolume;
    case Key::AudioVolumeMute: return XF86XK_AudioMute;
    case Key::MediaPlayPause: return XF86XK_AudioPlay;
    case Key::MediaStop: return XF86XK_AudioStop;
    case Key::MediaTrackNext: return XF86XK_AudioNext;
    case Key::MediaTrackPrevious: return XF86XK_AudioPrev;
    default: return NoSymbol;
  }
}

// The error trap. Xlib's error handler is one per process, shared with GDK's
// connection and the rest of the platform layer, so this service does not touch
// it: its private connection carries an error hook of its own (an extension
// error procedure, which Xlib asks before the process-wide handler), and an
// error on that connection never reaches the handler that would end the process.
// A trap collects the first error of its requests; an error outside a trap is
// written to standard error.
thread_local int* trap_slot = nullptr;  // the running trap's error code

int on_connection_error(Display*, xError* error, XExtCodes*, int* answer) {
  if (trap_slot) {
    if (*trap_slot == 0) *trap_slot = error->errorCode;
  } else {
    std::fprintf(stderr, "Global shortcuts: X error %d\n", error->errorCode);
  }
  *answer = 0;
  return 1;  // handled: not passed on
}

// Runs the requests, waits for the server's answer to all of them and gives the
// first error code, 0 when there was none. The caller holds the connection.
template <class F>
int trapped(Display* display, F&& requests) {
  XSync(display, False);
  int error = 0;
  trap_slot = &error;
  requests();
  XSync(display, False);
  trap_slot = nullptr;
  return error;
}

class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  X11GlobalShortcuts(Display* display, int wake_read, int wake_write)
      : display_(display), root_(DefaultRootWindow(display)), wake_read_(wake_read), wake_write_(wake_write) {
    XExtCodes* codes = XAddExtension(display_);
    if (codes) XESetError(display_, codes->extension, &on_connection_error);
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    find_modifier_bits();
    listener_ = std::thread([this] { listen(); });
  }

  ~X11GlobalShortcuts() override {
    stopping_ = true;
    wake();
    listener_.join();
    {
      std::lock_guard lock(mutex_);
      for (const auto& [key, reg] : registrations_) ungrab(key);
      XSync(display_, False);
    }
    XCloseDisplay(display_);
    close(wake_read_);
    close(wake_write_);
  }

  Result<void> register_shortcut(std::string_view text, ShortcutHandler handler) override {
    PELLORIN_TRY(Shortcut shortcut, parse_shortcut(text));
    std::lock_guard lock(mutex_);
    PELLORIN_TRY(GrabKey key, grab_key_of(shortcut, text));
    if (registrations_.count(key))
      return fail("shortcut \"" + std::string(text) + "\" is already registered");
    const int error = trapped(display_, [&] {
      for (unsigned locks : lock_states_)
        XGrabKey(display_, key.keycode, key.modifiers | locks, root_, False, GrabModeAsync, GrabModeAsync);
    });
    if (error != 0) {
      ungrab(key);
      XSync(display_, False);
      wake();
      if (error == BadAccess)
        return fail("shortcut \"" + std::string(text) + "\" is already held by another application");
      return fail("shortcut \"" + std::string(text) + "\" could not be grabbed (X error " +
                  std::to_string(error) + ")");
    }
    registrations_[key] = Registration{std::string(text), shortcut.id(),
                                       std::make_shared<ShortcutHandler>(std::move(handler))};
    wake();
    return ok();
  }

  Result<void> unregister(std::string_view text) override {
    PELLORIN_TRY(Shortcut shortcut, parse_shortcut(text));
    std::lock_guard lock(mutex_);
    PELLORIN_TRY(GrabKey key, grab_key_of(shortcut, text));
    auto it = registrations_.find(key);
    if (it == registrations_.end())
      return fail("shortcut \"" + std::string(text) + "\" is not registered");
    ungrab(key);
    XSync(display_, False);
    // The sync has read every event the server sent before the grab went: a
    // chord it gave to this grab is in the queue and still goes to the handler
    // (the listener forgets the registration once it has read the queue).
    released_[key] = std::move(it->second);
    registrations_.erase(it);
    held_.erase(key.keycode);
    wake();
    return ok();
  }

  Result<bool> is_registered(std::string_view text) override {
    PELLORIN_TRY(Shortcut shortcut, parse_shortcut(text));
    std::lock_guard lock(mutex_);
    auto key = grab_key_of(shortcut, text);
    return key.ok() && registrations_.count(key.value()) > 0;
  }

 private:
  struct GrabKey {
    unsigned keycode = 0;
    unsigned modifiers = 0;
    auto operator<=>(const GrabKey&) const = default;
  };
  struct Registration {
    std::string text;
    uint32_t id = 0;
    std::shared_ptr<ShortcutHandler> handler;
  };

  void wake() {
    const char byte = 1;
    [[maybe_unused]] auto n = write(wake_write_, &byte, 1);
  }

  // Under mutex_.
  Result<GrabKey> grab_key_of(const Shortcut& shortcut, std::string_view text) {
    const KeySym sym = keysym_of(shortcut.key);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
    if (code == 0)
      return fail("the key of shortcut \"" + std::string(text) + "\" is not on this keyboard");
    unsigned mods = 0;
    if (shortcut.modifiers & kShift) mods |= ShiftMask;
    if (shortcut.modifiers & kControl) mods |= ControlMask;
    if (shortcut.modifiers & kAlt) mods |= alt_mask_;
    if (shortcut.modifiers & kSuper) mods |= Mod4Mask;
    return GrabKey{code, mods};
  }

  // Under mutex_. Releases only this client's grabs; the caller syncs.
  void ungrab(const GrabKey& key) {
    for (unsigned locks : lock_states_) XUngrabKey(display_, key.keycode, key.modifiers | locks, root_);
  }

  // The modifier bit that carries a keysym in the server's modifier map, 0 if none.
  unsigned modifier_bit_of(XModifierKeymap* map, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    if (code == 0) return 0;
    for (int mod = 0; mod < 8; ++mod)
      for (int i = 0; i < map->max_keypermod; ++i)
        if (map->modifiermap[mod * map->max_keypermod + i] == code) return 1u << mod;
    return 0;
  }

  void find_modifier_bits() {
    XModifierKeymap* map = XGetModifierMapping(display_);
    const unsigned num_lock = map ? modifier_bit_of(map, XK_Num_Lock) : 0;
    const unsigned scroll_lock = map ? modifier_bit_of(map, XK_Scroll_Lock) : 0;
    const unsigned alt = map ? modifier_bit_of(map, XK_Alt_L) : 0;
    if (map) XFreeModifiermap(map);
    alt_mask_ = (alt != 0 && alt != ShiftMask && alt != ControlMask && alt != LockMask) ? alt : Mod1Mask;
    ignored_mask_ = LockMask | num_lock | scroll_lock;
    // Every subset of the lock bits, each state once.
    std::vector<unsigned> bits{LockMask};
    for (unsigned b : {num_lock, scroll_lock})
      if (b != 0 && b != LockMask && b != alt_mask_ && b != Mod4Mask) bits.push_back(b);
    lock_states_.clear();
    for (unsigned subset = 0; subset < (1u << bits.size()); ++subset) {
      unsigned state = 0;
      for (size_t i = 0; i < bits.size(); ++i)
        if (subset & (1u << i)) state |= bits[i];
      lock_states_.push_back(state);
    }
  }

  struct Report {
    std::shared_ptr<ShortcutHandler> handler;
    ShortcutEvent event;
  };

  // Under mutex_: the registration an event of the queue belongs to, one
  // released since the queue was last read included.
  const Registration* registration_of(const GrabKey& key) const {
    auto it = registrations_.find(key);
    if (it != registrations_.end()) return &it->second;
    auto gone = released_.find(key);
    return gone != released_.end() ? &gone->second : nullptr;
  }

  // Under mutex_: turns one key event into at most one report. Presses while the
  // key is down are the auto-repeat and are dropped; the release goes to the
  // registration whose press was reported, whatever modifiers are still held.
  std::optional<Report> report_of(const XKeyEvent& event, bool press) {
    const unsigned keycode = event.keycode;
    if (press) {
      if (held_.count(keycode)) return std::nullopt;
      const unsigned mods = event.state & ~ignored_mask_ & (ShiftMask | ControlMask | alt_mask_ | Mod4Mask);
      const GrabKey key{keycode, mods};
      const Registration* reg = registration_of(key);
      if (!reg) return std::nullopt;
      held_[keycode] = key;
      return Report{reg->handler, {reg->text, reg->id, ShortcutState::Pressed}};
    }
    auto down = held_.find(keycode);
    if (down == held_.end()) return std::nullopt;
    const GrabKey key = down->second;
    held_.erase(down);
    const Registration* reg = registration_of(key);
    if (!reg) return std::nullopt;
    return Report{reg->handler, {reg->text, reg->id, ShortcutState::Released}};
  }

  void listen() {
    const int x_fd = ConnectionNumber(display_);
    while (!stopping_) {
      std::vector<Report> reports;
      {
        std::lock_guard lock(mutex_);
        while (XPending(display_) > 0) {
          XEvent event;
          XNextEvent(display_, &event);
          if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);  // for later lookups
          if (event.type == KeyPress || event.type == KeyRelease)
            if (auto r = report_of(event.xkey, event.type == KeyPress)) reports.push_back(std::move(*r));
        }
        // What the released grabs had received is read: later events are not theirs.
        released_.clear();
      }
      // Handlers run without the lock, so that they may unregister.
      for (const auto& r : reports) (*r.handler)(r.event);
      if (!reports.empty()) continue;

      pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_read_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents & POLLIN) {
        char buffer[64];
        [[maybe_unused]] auto n = read(wake_read_, buffer, sizeof buffer);
      }
      if (fds[0].revents & (POLLHUP | POLLERR)) {
        std::fprintf(stderr, "Global shortcuts: the display connection was lost\n");
        return;
      }
    }
  }

  Display* display_;
  Window root_;
  int wake_read_;
  int wake_write_;
  unsigned alt_mask_ = Mod1Mask;
  unsigned ignored_mask_ = LockMask;
  std::vector<unsigned> lock_states_{0};
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;  // guards display_ use, registrations_, released_ and held_
  std::map<GrabKey, Registration> registrations_;
  std::map<GrabKey, Registration> released_;  // unregistered since the queue was last read
  std::map<unsigned, GrabKey> held_;  // keycode of a reported press -> its combination
  std::thread listener_;
};

}  // namespace

Result<std::unique_ptr<GlobalShortcuts>> open_x11_global_shortcuts() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return fail("cannot open the X display for global shortcuts");
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    XCloseDisplay(display);
    return fail("cannot create the wake-up pipe for global shortcuts");
  }
  return std::unique_ptr<GlobalShortcuts>(new X11GlobalShortcuts(display, pipe_fds[0], pipe_fds[1]));
}

}  // namespace pellorin::platform
