#pragma once
// The clipboard byte for byte and the PRIMARY selection's text, through GTK on
// the main loop: the forms the owner offers, each form's bytes, and taking the
// clipboard to serve saved forms again.

#include <chrono>

#include "platform/selection_sources.h"

namespace pellorin::platform::x11 {

class GtkClipboardStore : public ClipboardStore {
 public:
  Result<std::vector<std::string>> targets(std::chrono::milliseconds limit) override;
  Result<std::string> read(const std::string& target, std::chrono::milliseconds limit) override;
  Result<void> restore(const ClipboardSnapshot& snapshot) override;
};

// PRIMARY as text; none when its owner offers none.
Result<std::optional<std::string>> read_primary_text(std::chrono::milliseconds limit);

}  // namespace pellorin::platform::x11
