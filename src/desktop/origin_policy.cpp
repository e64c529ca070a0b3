#include "desktop/origin_policy.h"

#include <cctype>

namespace pellorin::desktop {

bool is_app_uri(std::string_view uri) {
  if (uri.size() < kAppOrigin.size()) return false;
  for (std::size_t i = 0; i < kAppScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(uri[i])) != kAppScheme[i]) return false;
  if (uri.substr(kAppScheme.size(), kAppOrigin.size() - kAppScheme.size()) !=
      kAppOrigin.substr(kAppScheme.size()))
    return false;
  if (uri.size() == kAppOrigin.size()) return true;
  char next = uri[kAppOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool is_blank_uri(std::string_view uri) { return uri == "about:blank" || uri == "about:srcdoc"; }

}  // namespace pellorin::desktop
