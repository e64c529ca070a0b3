// What a program tells over the accessibility bus about its focus, as the
// send's check reads it, and what one look costs: focus_probe PID [LOOKS
// [LIMIT_MS]], each look within LIMIT_MS (by default the send's own limit of
// the look before its paste). The connection to the bus is made first, as
// the program has it ready before its first send. Prints the answer of the
// first look ("tells nothing", "not a text field", "text field, N bytes"),
// what the first look cost, the median, min and max of the looks in ms, and
// for a text field what the same object reads again by its id (as a send
// reads the field after its paste), written with escapes for what is not
// ASCII, and what such a read costs.
// bench/delivery/focus_bench.py runs it beside real chats.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "delivery/window_paste.h"
#include "platform/x11/accessibility_x11.h"

namespace {

// UTF-8 with every byte outside printable ASCII as \xNN, so that a line
// break or a paragraph separator shows as what it is.
std::string escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += char(c);
      continue;
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
  }
  return out;
}

// Runs `once` `times` times: the median, min and max of the runs in ms; the
// first run's in `first`.
std::string timed(int times, const std::function<void(int)>& once, double* first = nullptr) {
  std::vector<double> ms;
  for (int i = 0; i < times; ++i) {
    const auto start = std::chrono::steady_clock::now();
    once(i);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  if (first) *first = ms.front();
  std::sort(ms.begin(), ms.end());
  char out[96];
  std::snprintf(out, sizeof out, "%.1f ms median, %.1f min, %.1f max over %d", ms[ms.size() / 2], ms.front(),
                ms.back(), times);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: focus_probe PID [LOOKS [LIMIT_MS]]\n");
    return 2;
  }
  const long pid = std::atol(argv[1]);
  const int looks = std::max(1, argc > 2 ? std::atoi(argv[2]) : 10);
  const std::chrono::milliseconds limit(argc > 3 ? std::atol(argv[3]) : pellorin::delivery::kFocusLookLimit.count());
  auto fields = pellorin::platform::x11::open_focused_fields();
  // The connection made (a look at this process, which is on no bus).
  (void)fields->focused(::getpid(), std::chrono::milliseconds(5000));
  std::string answer;
  std::optional<pellorin::platform::FocusedField> first;
  double first_ms = 0;
  const auto looked = timed(looks, [&](int i) {
    auto f = fields->focused(pid, limit);
    if (i > 0) return;
    using Kind = pellorin::platform::FocusLook::Kind;
    switch (f.kind) {
      case Kind::NoBus: answer = "no accessibility bus"; break;
      case Kind::NotOnBus: answer = "tells nothing"; break;
      case Kind::RanOut: answer = "its look ran out"; break;
      case Kind::Told:
        answer = !f.field.text_field ? "not a text field"
                                     : "text field, " + std::to_string(f.field.text.size()) + " bytes";
        answer += " (" + f.field.id + ")";
        first = f.field;
        break;
    }
  }, &first_ms);
  std::printf("%s; first look %.1f ms; look %s", answer.c_str(), first_ms, looked.c_str());
  if (first && first->text_field) {
    pellorin::platform::FocusLook again;
    const auto read = timed(looks, [&](int) { again = fields->read(*first, pellorin::delivery::kFieldReadLimit); });
    if (!again.told()) std::printf("; read again: tells nothing");
    else std::printf("; read again: %s\"%s\", %s", again.field.text_field ? "" : "not a text field, ",
                     escaped(again.field.text).c_str(), read.c_str());
  }
  std::printf("\n");
  return 0;
}
