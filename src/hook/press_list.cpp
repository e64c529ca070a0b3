#include "hook/press_list.h"

#include <cstdlib>

namespace pellorin::hook {

std::string_view action_text(Action action) {
  switch (action) {
    case Action::Click: return "click";
    case Action::DoubleClick: return "double-click";
    case Action::LongClick: return "long-click";
  }
  return "click";
}

void PressList::record(MouseDownEvent e) {
  std::lock_guard lock(mutex_);
  entries_.push_back(e);
  while (entries_.size() > 3) entries_.pop_front();
}

void PressList::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::vector<MouseDownEvent> PressList::entries() const {
  std::lock_guard lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

std::optional<Classification> PressList::classify_release(int32_t x, int32_t y, uint32_t now,
                                                          uint32_t double_click_ms) {
  auto distance = [](int32_t a, int32_t b) { return std::llabs(int64_t(a) - int64_t(b)); };
  auto elapsed = [now](const MouseDownEvent& e) { return uint32_t(now - e.time_ms); };

  std::lock_guard lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  Classification c;
  c.last_press = entries_.back();
  const MouseDownEvent& p = c.last_press;
  if (elapsed(p) < double_click_ms) {
    if (entries_.size() >= 2) {
      const MouseDownEvent& q = entries_[entries_.size() - 2];
      if (elapsed(q) < double_click_ms && distance(q.x, x) <= 2 && distance(q.y, y) <= 2)
        c.action = Action::DoubleClick;
    }
  } else {
    c.action = Action::LongClick;
    entries_.clear();
  }
  c.may_select = c.action == Action::DoubleClick || distance(x, p.x) > 9 || distance(y, p.y) > 9;
  if (!c.may_select) {
    entries_.clear();
    entries_.push_back(MouseDownEvent{now, x, y});
  }
  return c;
}

}  // namespace pellorin::hook
