#include "delivery/diagnostics.h"

#include <cstdio>
#include <string>

namespace pellorin::delivery {

void say(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  std::fwrite(whole.data(), 1, whole.size(), stdout);
  std::fflush(stdout);
}

}  // namespace pellorin::delivery
