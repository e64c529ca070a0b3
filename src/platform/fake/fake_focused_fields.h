#pragma once
// Scripted answers of the accessibility bus about what has a program's focus:
// per process, the focused object (or nothing told at all). A test changes it
// between keystrokes (FakeKeyboard::on_batch) as a chat would on a paste.

#include <map>
#include <mutex>

#include "platform/focused_field.h"

namespace pellorin::platform {

class FakeFocusedFields : public FocusedFields {
 public:
  // What the program of `pid` tells from now on; none: it tells nothing.
  void set(std::int64_t pid, std::optional<FocusedField> field);
  // Adds to the text of the focused field of `pid`, as a paste does.
  void type(std::int64_t pid, const std::string& text);
  // How many times the focus was looked up or read.
  int reads() const;

  std::optional<FocusedField> focused(std::int64_t pid, std::chrono::milliseconds limit) override;
  std::optional<FocusedField> read(const FocusedField& field, std::chrono::milliseconds limit) override;

 private:
  mutable std::mutex mutex_;  // guards the members below
  std::map<std::int64_t, FocusedField> fields_;
  int reads_ = 0;
};

}  // namespace pellorin::platform
