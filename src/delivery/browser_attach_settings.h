#pragma once
// Whether the three common browsers count as IM windows. Managed state,
// registered once at setup with the flag false; never stored.

#include <mutex>

namespace pellorin::delivery {

struct BrowserAttachSettings {
  std::mutex mutex;  // guards include_browsers; held only to copy or store it
  bool include_browsers = false;
};

}  // namespace pellorin::delivery
