#pragma once
// Small text helpers of the delivery commands: UTF-8 walking, lower-casing,
// Unicode white space.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pellorin::delivery {

// Calls `fn` for each code point; invalid bytes come as U+FFFD. Stops when
// `fn` answers false.
void for_each_code_point(std::string_view text, const std::function<bool(char32_t)>& fn);
void append_utf8(std::string& out, char32_t cp);
// The text with every invalid sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);
// Lower case: ASCII, plus the two characters whose lower case is ASCII
// (KELVIN SIGN, LATIN CAPITAL I WITH DOT ABOVE), so a match against the ASCII
// name tables is the full Unicode one.
std::string lower_case(std::string_view text);
// The white space around a line: Unicode White_Space, plus U+FEFF (the
// page's String.prototype.trim strips it too). The page keeps the same set in
// shell/attachments.js; tests/shared/attachment_lines.json holds both to it.
bool is_unicode_white_space(char32_t cp);
// The part of the last path component after its last "."; none for a name
// without one, a name whose only "." is its first character, and "..".
std::optional<std::string_view> file_extension(std::string_view path);
// Strips leading and trailing white space (is_unicode_white_space).
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace pellorin::delivery
