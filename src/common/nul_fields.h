#pragma once
// The fields of a NUL-separated text, as /proc keeps a process's command line
// and environment: each field ends with a NUL, the last one's may be missing
// (a text cut short). An empty field between two NULs is kept; the NUL at the
// end starts no field of its own.

#include <string_view>
#include <vector>

namespace pellorin {

// The fields point into `text`.
inline std::vector<std::string_view> nul_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

}  // namespace pellorin
