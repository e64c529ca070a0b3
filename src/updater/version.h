#pragma once
// Semantic versions as the update manifest and the program carry them
// ("0.8.0", "1.2.0-beta.2", a leading "v" allowed), ordered by semver precedence;
// build metadata after "+" takes no part in the order.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace pellorin::updater {

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers, none for a release

  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

Result<Version> parse_version(std::string_view text);

}  // namespace pellorin::updater
