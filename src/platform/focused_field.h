#pragma once
// What has the keyboard focus inside another program's window, as that program
// tells it over the accessibility bus: a text field the user types into (and
// what it holds), or something else (a page, a button, a browser's address
// bar). A program that tells nothing (no accessibility bus, not on it, or no
// answer in time) is told apart from one that tells "not a text field": the
// first keeps the delivery as it was, the second stops it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pellorin::platform {

struct FocusedField {
  // An editable text field of the program's own (not one of a browser's
  // bars: a field of a web page counts, the address bar does not).
  bool text_field = false;
  // The field's whole text, when it is one.
  std::string text;
  // Which object it is, so that it can be read again.
  std::string id;
};

class FocusedFields {
 public:
  virtual ~FocusedFields() = default;
  // The focused object of the program of process `pid`; none when it tells
  // nothing within `limit`.
  virtual std::optional<FocusedField> focused(std::int64_t pid, std::chrono::milliseconds limit) = 0;
  // The same object again: its text now, and text_field false once it has
  // lost the focus. None when it can no longer be read within `limit`.
  virtual std::optional<FocusedField> read(const FocusedField& field, std::chrono::milliseconds limit) = 0;
};

}  // namespace pellorin::platform
