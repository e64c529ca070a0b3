#include "platform/fake/fake_focused_fields.h"

namespace pellorin::platform {

void FakeFocusedFields::set(std::int64_t pid, std::optional<FocusedField> field) {
  std::lock_guard lock(mutex_);
  if (field) fields_[pid] = std::move(*field);
  else fields_.erase(pid);
}

void FakeFocusedFields::type(std::int64_t pid, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (auto it = fields_.find(pid); it != fields_.end()) it->second.text += text;
}

int FakeFocusedFields::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

std::optional<FocusedField> FakeFocusedFields::focused(std::int64_t pid, std::chrono::milliseconds) {
  std::lock_guard lock(mutex_);
  ++reads_;
  auto it = fields_.find(pid);
  if (it == fields_.end()) return std::nullopt;
  return it->second;
}

std::optional<FocusedField> FakeFocusedFields::read(const FocusedField& field, std::chrono::milliseconds) {
  std::lock_guard lock(mutex_);
  ++reads_;
  for (const auto& [pid, now] : fields_) {
    if (now.id == field.id) return now;
  }
  // The object no longer has the focus: it reads as what it held.
  FocusedField gone = field;
  gone.text_field = false;
  return gone;
}

}  // namespace pellorin::platform
