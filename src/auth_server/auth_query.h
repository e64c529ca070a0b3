#pragma once
// The queries of the two sign-in redirects, read the way a browser's form
// decoder reads application/x-www-form-urlencoded text, and the event payloads
// built from them.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace pellorin::auth_server {

// Key and value pairs in order: "&"-separated, empty pairs skipped, split at the
// first "=", "+" read as a space, percent escapes decoded, and bytes that are
// not UTF-8 turned into U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

// A field is present when its key occurs, also with an empty value.
struct AuthCallbackQuery {
  std::optional<std::string> token;
  std::optional<std::string> refresh;
  std::optional<std::string> provider;
};

struct AuthErrorQuery {
  std::optional<std::string> message;
  std::optional<std::string> provider;
};

// The query text after "?" (empty when there is none). Keys match exactly,
// letter case included; other keys are skipped. A field given twice fails with
// "duplicate field `name`".
Result<AuthCallbackQuery> parse_auth_callback_query(std::string_view query);
Result<AuthErrorQuery> parse_auth_error_query(std::string_view query);

// One-line renderings for the log. The callback's tokens show only whether they
// came, never their values.
std::string debug_auth_callback_query(const AuthCallbackQuery& q);
std::string debug_auth_error_query(const AuthErrorQuery& q);

struct AuthSuccessPayload {
  std::string access_token;
  std::string refresh_token;
  std::string provider;
};

struct AuthErrorPayload {
  std::string message;
  std::string provider;
};

inline constexpr std::string_view kDefaultAuthErrorMessage = "认证失败";
inline constexpr std::string_view kDefaultAuthProvider = "unknown";

std::string auth_success_payload_to_json(const AuthSuccessPayload& p);
std::string auth_error_payload_to_json(const AuthErrorPayload& p);

}  // namespace pellorin::auth_server
