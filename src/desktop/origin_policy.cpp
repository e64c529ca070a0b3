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

bool opens_outside(std::string_view uri) {
  if (is_app_uri(uri)) return false;
  for (std::string_view scheme : {"http://", "https://", "mailto:", "tel:"}) {
    if (uri.size() <= scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(uri[i])) == scheme[i];
    if (same) return true;
  }
  return false;
}

bool navigation_allowed(std::string_view uri) { return is_app_uri(uri) || uri == "about:srcdoc"; }

}  // namespace pellorin::desktop
