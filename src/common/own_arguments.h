#pragma once
// The arguments this process was started with, as the kernel keeps them
// (/proc/self/cmdline), for starting the same program again with them.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/nul_fields.h"

namespace pellorin {

inline std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::string_view field : nul_fields(all)) args.emplace_back(field);
  return args;
}

}  // namespace pellorin
