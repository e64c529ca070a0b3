#pragma once
// The recent left-button presses and the classification of a release against
// them: a click, a double click (a second quick press and release within 2 px
// of the first release) or a long click (the press is older than the
// double-click time), and whether the pointer moved far enough (10 px on
// either axis) for a drag selection. Times are the server's, in milliseconds,
// compared modulo 2^32; a stamp later than the release counts as very old.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace pellorin::hook {

struct MouseDownEvent {
  uint32_t time_ms = 0;
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const MouseDownEvent&) const = default;
};

enum class Action { Click, DoubleClick, LongClick };
std::string_view action_text(Action action);

struct Classification {
  Action action = Action::Click;
  // A double click, or a drag of 10 px or more on either axis: the release may
  // have selected text.
  bool may_select = false;
  MouseDownEvent last_press;  // P
};

// The last three presses (or release records) at most; only the last two are
// ever read. Safe from any thread.
class PressList {
 public:
  void record(MouseDownEvent e);
  void clear();
  std::vector<MouseDownEvent> entries() const;

  // Classifies the release at (x, y) and server time `now` against the list
  // and leaves the list as the next release's double-click test needs it:
  // emptied after a long click, replaced by the release record when nothing
  // moved. None when the list is empty.
  std::optional<Classification> classify_release(int32_t x, int32_t y, uint32_t now, uint32_t double_click_ms);

 private:
  mutable std::mutex mutex_;  // guards entries_
  std::deque<MouseDownEvent> entries_;
};

}  // namespace pellorin::hook
