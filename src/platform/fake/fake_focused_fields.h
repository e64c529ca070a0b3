#pragma once
// Scripted answers of the accessibility bus about what has a program's focus:
// per process, the focused object, or one of the cases where nothing is told
// (no bus, not on it, a look that ran out). A test changes it between
// keystrokes (FakeKeyboard::on_batch) as a chat would on a paste.

#include <map>
#include <mutex>
#include <optional>

#include "platform/focused_field.h"

namespace pellorin::platform {

class FakeFocusedFields : public FocusedFields {
 public:
  using Kind = FocusLook::Kind;
  // What the program of `pid` tells from now on; none: it is not on the bus.
  void set(std::int64_t pid, std::optional<FocusedField> field);
  // The program of `pid` answers every look with `kind` and no field (NoBus,
  // NotOnBus or RanOut).
  void set_look(std::int64_t pid, Kind kind);
  // Every look and read answers `kind` (a bus that is gone or stuck), until
  // set back to none.
  void set_bus(std::optional<Kind> kind);
  // Every read of a field answers `kind`, until set back to none.
  void set_reads(std::optional<Kind> kind);
  // Adds to the text of the focused field of `pid`, as a paste does.
  void type(std::int64_t pid, const std::string& text);
  // How many times the focus was looked up or read.
  int reads() const;

  FocusLook focused(std::int64_t pid, std::chrono::milliseconds limit) override;
  FocusLook read(const FocusedField& field, std::chrono::milliseconds limit) override;

 private:
  mutable std::mutex mutex_;  // guards the members below
  std::map<std::int64_t, FocusLook> looks_;
  std::optional<Kind> bus_;
  std::optional<Kind> reads_answer_;
  int reads_ = 0;
};

}  // namespace pellorin::platform
