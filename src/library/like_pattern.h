#pragma once
// LIKE patterns that match a text literally.

#include <string>
#include <string_view>

namespace pellorin::library {

// "%" + text + "%" for "LIKE ? ESCAPE '\'", with "%", "_" and "\" in the text
// escaped by "\", so the pattern finds exactly the texts that contain `text`.
std::string contains_pattern(std::string_view text);

}  // namespace pellorin::library
