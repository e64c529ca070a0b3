#include "platform/fake/fake_focused_fields.h"

namespace pellorin::platform {

void FakeFocusedFields::set(std::int64_t pid, std::optional<FocusedField> field) {
  std::lock_guard lock(mutex_);
  if (field) looks_[pid] = FocusLook::of(std::move(*field));
  else looks_.erase(pid);
}

void FakeFocusedFields::set_look(std::int64_t pid, Kind kind) {
  std::lock_guard lock(mutex_);
  looks_[pid] = FocusLook::none(kind);
}

void FakeFocusedFields::set_bus(std::optional<Kind> kind) {
  std::lock_guard lock(mutex_);
  bus_ = kind;
}

void FakeFocusedFields::set_reads(std::optional<Kind> kind) {
  std::lock_guard lock(mutex_);
  reads_answer_ = kind;
}

void FakeFocusedFields::type(std::int64_t pid, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (auto it = looks_.find(pid); it != looks_.end() && it->second.told()) it->second.field.text += text;
}

int FakeFocusedFields::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

FocusLook FakeFocusedFields::focused(std::int64_t pid, std::chrono::milliseconds) {
  std::lock_guard lock(mutex_);
  ++reads_;
  if (bus_) return FocusLook::none(*bus_);
  auto it = looks_.find(pid);
  if (it == looks_.end()) return FocusLook::none(Kind::NotOnBus);
  return it->second;
}

FocusLook FakeFocusedFields::read(const FocusedField& field, std::chrono::milliseconds) {
  std::lock_guard lock(mutex_);
  ++reads_;
  if (bus_) return FocusLook::none(*bus_);
  if (reads_answer_) return FocusLook::none(*reads_answer_);
  for (const auto& [pid, now] : looks_) {
    if (now.told() && now.field.id == field.id) return now;
  }
  // The object no longer has the focus: it reads as what it held.
  FocusedField gone = field;
  gone.text_field = false;
  return FocusLook::of(std::move(gone));
}

}  // namespace pellorin::platform
