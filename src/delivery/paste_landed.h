#pragma once
// Whether a paste landed in a chat's field, judged as a person looking at the
// field would: by what the field gained between the read before Ctrl+V and a
// read after the chat fetched the paste.
//
// Fields write a pasted text their own way, and their accessible text shows
// it so: Firefox follows every character outside the basic plane with U+FEFF,
// a one-line field joins lines with a blank, a rich field keeps each line as
// a block of its own (no line break between them), runs of blanks become
// no-break spaces or one blank, and a chat may write ":)" as an emoji. So the
// texts are compared without the characters that such writing adds or drops
// (blanks, line breaks, U+FEFF, U+FFFC, zero-width joiners and emoji
// presentation selectors), and the phrase counts as taken when the field
// changed and what it gained holds the phrase's characters in order, a few of
// them (a quarter, at least two) written otherwise.
//
// A picture or file counts as taken when the focus moved on (a chat's own send
// dialog), the field's text changed, it holds more embedded objects, or the
// children beside it changed (an attachment shown next to the field).

#include <string>
#include <string_view>

#include "platform/focused_field.h"

namespace pellorin::delivery {

// The code points of `text` that a field shows for certain.
std::u32string shown_characters(std::string_view text);

// For a text: whether `now` shows `phrase` landed since `before`.
bool text_landed(const platform::FocusedField& before, const platform::FocusedField& now, std::string_view phrase);
// For a picture or file.
bool attachment_landed(const platform::FocusedField& before, const platform::FocusedField& now);

}  // namespace pellorin::delivery
