#pragma once
// What has the keyboard focus inside another program's window, as that program
// tells it over the accessibility bus: a text field the user types into (and
// what it holds), or something else (a page, a button, a browser's address
// bar). Every look says which of four cases it met (FocusLook::Kind), so that
// the delivery can tell a program that tells nothing from one whose look ran
// out: the first keeps the delivery as it was, the second must not let a
// paste through unchecked.

#include <chrono>
#include <cstdint>
#include <string>

namespace pellorin::platform {

struct FocusedField {
  // An editable text field of the program's own (not one of a browser's
  // bars: a field of a web page counts, the address bar does not).
  bool text_field = false;
  // The field's whole text as it shows it: the text of its embedded children
  // (a rich editor's paragraphs, a contenteditable's blocks) spliced in where
  // they stand, an editor whose lines are paragraphs read as its lines joined
  // by "\n". An embedded object without text of its own (a picture, an
  // attachment) stays the object replacement character U+FFFC.
  std::string text;
  // Which object it is, so that it can be read again.
  std::string id;
  // How many embedded objects without text of their own (pictures,
  // attachments) the field and its children hold.
  int embedded = 0;
  // How many children the field's parent has, the field among them; -1 when
  // it was not told. A chat that shows a pasted picture or file as an
  // attachment beside its field changes it.
  int siblings = -1;
};

// One look at the focus, or one read of a field.
struct FocusLook {
  enum class Kind {
    // No accessibility bus answers at all: none, stopped, or stuck. The
    // delivery goes on as beside a program that tells nothing; the next look
    // tries the bus again.
    NoBus,
    // The bus answers, but the program is not on it or tells nothing (no
    // focused object); for read(), the object is gone.
    NotOnBus,
    // The program is on the bus, but its look ran out of time or answered
    // nothing useful: nothing is known about its focus, and a paste must not
    // go through unchecked.
    RanOut,
    // The program told its focused object: `field`.
    Told,
  };
  Kind kind = Kind::NoBus;
  // The focused object; only meaningful when kind is Told.
  FocusedField field;

  bool told() const { return kind == Kind::Told; }
  static FocusLook of(FocusedField f) { return {Kind::Told, std::move(f)}; }
  static FocusLook none(Kind k) { return {k, {}}; }
};

class FocusedFields {
 public:
  virtual ~FocusedFields() = default;
  // The focused object of the program of process `pid`, within `limit`
  // whatever the bus does.
  virtual FocusLook focused(std::int64_t pid, std::chrono::milliseconds limit) = 0;
  // The same object again, within `limit`: its text now, and text_field false
  // once it has lost the focus.
  virtual FocusLook read(const FocusedField& field, std::chrono::milliseconds limit) = 0;
};

}  // namespace pellorin::platform
