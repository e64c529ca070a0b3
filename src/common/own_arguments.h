#pragma once
// The arguments this process was started with, as the kernel keeps them
// (/proc/self/cmdline), for starting the same program again with them.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pellorin {

inline std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace pellorin
