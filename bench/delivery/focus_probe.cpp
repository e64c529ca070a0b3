// What a program tells over the accessibility bus about its focus, as the
// send's check reads it, and what one look costs: focus_probe PID [LOOKS].
// Prints the answer of the first look ("tells nothing", "not a text field",
// "text field, N bytes") and the median, min and max of the looks in ms.
// bench/delivery/focus_bench.py runs it beside real chats.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/x11/accessibility_x11.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: focus_probe PID [LOOKS]\n");
    return 2;
  }
  const long pid = std::atol(argv[1]);
  const int looks = argc > 2 ? std::atoi(argv[2]) : 10;
  auto fields = pellorin::platform::x11::open_focused_fields();
  std::vector<double> ms;
  std::string answer;
  for (int i = 0; i < looks; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto f = fields->focused(pid, std::chrono::milliseconds(500));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (i == 0) {
      answer = !f ? "tells nothing" : !f->text_field ? "not a text field"
                                                     : "text field, " + std::to_string(f->text.size()) + " bytes";
      if (f) answer += " (" + f->id + ")";
    }
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%s; look %.1f ms median, %.1f min, %.1f max over %d\n", answer.c_str(), ms[ms.size() / 2], ms.front(),
              ms.back(), looks);
  return 0;
}
