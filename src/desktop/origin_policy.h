#pragma once
// Which documents may load in the view: only the program's own origin,
// pellorin://localhost, in the main frame and in subframes alike. The bridge
// answers only pages of that origin.

#include <string_view>

namespace pellorin::desktop {

inline constexpr std::string_view kAppScheme = "pellorin";
inline constexpr std::string_view kAppOrigin = "pellorin://localhost";

// True for "pellorin://localhost", "pellorin://localhost/…", "…?…", "…#…"; false
// for every other scheme, host, port or user part. The scheme compares without
// regard to case, as URI schemes do; the host exactly.
bool is_app_uri(std::string_view uri);

// A link the opener hands to the system: another origin than the program's,
// with one of the schemes http:, https:, mailto: or tel: (any letter case).
bool opens_outside(std::string_view uri);

// Where a frame may be sent: the program's own origin, and about:srcdoc (the
// inline document of a subframe, which no main frame can load). about:blank is
// refused: in the main frame it would put an empty page in the program's place,
// and a subframe keeps the empty document it starts with anyway.
bool navigation_allowed(std::string_view uri);

}  // namespace pellorin::desktop
