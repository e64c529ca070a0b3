#pragma once
// Standard base64 (RFC 4648, "=" padding in canonical form, no line breaks),
// with the decoder's texts naming the fault: "Invalid symbol 58, offset 4.",
// "Invalid input length: 5", "Invalid last symbol 66, offset 3.",
// "Invalid padding".

#include <string>
#include <string_view>

#include "common/result.h"

namespace pellorin::delivery {

std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

}  // namespace pellorin::delivery
