#pragma once
// Simulated keystrokes into whatever window is active.

#include <chrono>
#include <span>

#include "common/result.h"

namespace pellorin::platform {

enum class SimulatedKey { Control, C, V, Enter };

struct KeyStroke {
  SimulatedKey key;
  bool press;  // false: release
  bool operator==(const KeyStroke&) const = default;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Waits at most `limit` until the user holds no key at all, so that every
  // key of the chord that started a delivery is up: a held modifier would join
  // the simulated keys, and while a hotkey's own key is down its grab takes
  // them away from the target. Fails when a key is still held then.
  virtual Result<void> wait_keys_released(std::chrono::milliseconds limit) = 0;
  // Sends the strokes as one batch. A batch that fails releases every key it
  // pressed before answering the failure.
  virtual Result<void> send(std::span<const KeyStroke> strokes) = 0;
};

// The batches the program sends.
inline constexpr KeyStroke kCtrlV[] = {{SimulatedKey::Control, true},
                                       {SimulatedKey::V, true},
                                       {SimulatedKey::V, false},
                                       {SimulatedKey::Control, false}};
inline constexpr KeyStroke kCtrlC[] = {{SimulatedKey::Control, true},
                                       {SimulatedKey::C, true},
                                       {SimulatedKey::C, false},
                                       {SimulatedKey::Control, false}};
inline constexpr KeyStroke kEnter[] = {{SimulatedKey::Enter, true}, {SimulatedKey::Enter, false}};

}  // namespace pellorin::platform
