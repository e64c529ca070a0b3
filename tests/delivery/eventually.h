#pragma once
// Waits that follow what another client does on the display. Their limit only
// catches a hang, set for a loaded 2-core machine, where a step that takes
// milliseconds on a quiet one can take many seconds.

#include <chrono>
#include <thread>

namespace pellorin::delivery::testing {

inline constexpr std::chrono::seconds kHangLimit{120};

// Polls until `done` holds or the hang limit has passed; the test then checks
// the state.
template <class Done>
void eventually(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + kHangLimit;
  while (!done() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace pellorin::delivery::testing
