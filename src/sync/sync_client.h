#pragma once
// SyncClient: one sync call's connection to the cloud service. Every request is
// a POST of compact JSON to `server_url` followed directly by the path, with the
// bearer token when one is given (an empty one too), under the request limits
// below. The HTTP status is never looked at: the reply's envelope says it all.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pellorin::sync {

struct RequestLimits {
  std::chrono::milliseconds connect_timeout{10'000};
  // A request fails when it moves fewer than this many bytes for stall_time.
  long stall_bytes = 1024;
  std::chrono::seconds stall_time{30};
  // A request fails when it has not ended within this time, however steadily
  // its bytes trickle in: a timed sync that hung would hold back every later one.
  std::chrono::seconds total_time{300};
  uint64_t max_body_bytes = 256ull << 20;
};

// The HTTP client's text for a reply body that is not the expected envelope.
inline constexpr std::string_view kDecodeErrorText = "error decoding response body";

struct SyncClient {
  std::string server_url;
  std::optional<std::string> auth_token;
  RequestLimits limits;

  // The reply body, or the HTTP client's error text.
  Result<std::string> post(std::string_view path, std::string body) const;
};

}  // namespace pellorin::sync
