#pragma once
// UTF-8 checks: no overlong forms, no surrogates, nothing past U+10FFFF.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellorin::records {

enum class Utf8Check { Valid, Invalid, Truncated };

// Checks the sequence whose lead byte is s[i]. Moves i past the sequence when it
// is valid, past the failing byte when it is invalid, and to the end when the
// text ends inside it.
Utf8Check check_utf8_sequence(std::string_view s, size_t& i);

bool is_valid_utf8(std::string_view s);

// Appends the UTF-8 bytes of a code point (up to U+10FFFF).
void append_utf8(uint32_t code_point, std::string& out);

}  // namespace pellorin::records
