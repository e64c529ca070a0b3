#pragma once
// The one HTTP client of the program (libcurl): only addresses that begin with
// http:// or https://, TLS verified, redirects followed only to http and https, a connect limit and a stall limit, the transport's own
// error text on failure. The GIF download, the cloud sync, the updater and the
// page's http plugin all use it. Safe to use from any thread; a request blocks
// the calling worker until it ends.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace pellorin::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  std::chrono::milliseconds connect_timeout{10'000};
  // Stall limit: fail when fewer than low_speed_bytes move in low_speed_time.
  long low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{30};
  std::optional<std::chrono::milliseconds> total_timeout;
  bool follow_redirects = true;
  int max_redirects = 10;
  // A body larger than this fails with body_too_large_text; 0 means no cap.
  uint64_t max_body_bytes = 0;
};

struct ResponseHead {
  long status = 0;
  Headers headers;        // in arrival order, of the final response
  std::string final_url;  // after redirects
};

struct Response {
  ResponseHead head;
  std::string body;
};

// Streaming hooks: on_head runs once the final response's head is in; on_chunk
// gets each piece of the body and returns false to stop the transfer.
struct Stream {
  std::function<void(const ResponseHead&)> on_head;
  std::function<bool(std::string_view chunk)> on_chunk;
  // Set to true from any thread to stop the transfer.
  const std::atomic<bool>* cancel = nullptr;
};

class HttpClient {
 public:
  // The whole response in memory.
  static Result<Response> send(const Request& request);
  // The body handed to the stream instead of kept; the answer's body is empty.
  static Result<ResponseHead> send_streaming(const Request& request, const Stream& stream);
};

// The failure texts of the client's own limits.
inline constexpr std::string_view body_too_large_text = "response body too large";
inline constexpr std::string_view cancelled_text = "request cancelled";
inline constexpr std::string_view no_scheme_text = "the address must begin with http:// or https://";
inline constexpr std::string_view bad_method_text =
    "the request method must be an HTTP token (letters, digits and !#$%&'*+-.^_`|~)";
inline constexpr std::string_view bad_header_name_text =
    "a request header name must be an HTTP token (letters, digits and !#$%&'*+-.^_`|~)";

inline constexpr std::string_view nul_in_address_text = "the address holds a NUL byte";
inline constexpr std::string_view two_framings_text =
    "a request cannot carry both Content-Length and Transfer-Encoding";
inline constexpr std::string_view two_lengths_text = "a request cannot carry two different Content-Length values";
inline constexpr std::string_view transfer_encoding_text =
    "a request cannot carry Transfer-Encoding: its body is sent as it is, framed by its length";
// "the request's Content-Length <value> does not match its body of N bytes".
std::string length_mismatch_text(std::string_view value, size_t body_bytes);

// A method and header names that are HTTP tokens, header values without control
// characters other than HTAB, an address without NUL, at most one of
// Content-Length and Transfer-Encoding, and no two Content-Length values that
// differ; every request is checked before anything is sent. The client frames
// the body itself, by its length: a Content-Length given with the request must
// be that length, one decimal number, and a Transfer-Encoding is refused (a
// server would read a body sent as it is by the framing named, a proxy before
// it by the other).
Result<void> check_request_head(const Request& request);

// "Operation too slow: less than N bytes moved in T seconds".
std::string stalled_text(const Request& request);

}  // namespace pellorin::net
