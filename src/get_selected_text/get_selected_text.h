#pragma once
// get_selected_text: the text the user has just selected in the window in
// front, from three sources in turn:
// 1. the accessibility tree (the focused object's selection, inside the
//    application that owns the window), trimmed of white space at both ends;
// 2. the PRIMARY selection, taken only when its owner changed at or after the
//    press, so an old selection (a password perhaps) is never sent on;
// 3. a simulated copy (Ctrl+C), never into a terminal or Emacs, where Ctrl+C
//    interrupts the running program.
// The texts of 2 and 3 are kept as read, unless they are only white space.
// It never fails: at worst it answers the empty text.

#include <string>
#include <string_view>

#include "common/result.h"
#include "get_selected_text/sources.h"

namespace pellorin::get_selected_text {

std::string get_selected_text(const SelectionSources& sources, const SelectionPlace& place);

Result<std::string> selected_text_by_accessibility(const SelectionSources& sources, const SelectionPlace& place);
Result<std::string> selected_text_by_primary(const SelectionSources& sources, const SelectionPlace& place);
// Saves the clipboard, sends Ctrl+C, reads what was copied and puts the saved
// clipboard back, all under the delivery lock. Fails only when the clipboard
// cannot be put back.
Result<std::string> selected_text_by_clipboard(const SelectionSources& sources);

// Terminals and Emacs, by WM_CLASS.
bool receives_no_copy_keys(const platform::WindowClass& window_class);

// The clipboard's forms, byte for byte within the sources' limits.
platform::ClipboardSnapshot save_clipboard(const SelectionSources& sources);

}  // namespace pellorin::get_selected_text
