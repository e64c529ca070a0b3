#pragma once
// One diagnostic line to standard output, written whole.

#include <string_view>

namespace pellorin::delivery {

void say(std::string_view line);

}  // namespace pellorin::delivery
