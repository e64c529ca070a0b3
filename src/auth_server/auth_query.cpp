#include "auth_server/auth_query.h"

#include <array>

#include "records/json_value.h"
#include "records/utf8.h"

namespace pellorin::auth_server {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "+" as a space, then percent escapes; a "%" not followed by two hex digits stays.
std::string percent_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return bytes;
}

// Valid UTF-8 copied; each maximal invalid subpart becomes U+FFFD.
std::string utf8_lossy(std::string_view in) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    size_t start = i;
    auto check = records::check_utf8_sequence(in, i);
    if (check == records::Utf8Check::Valid) {
      out.append(in.substr(start, i - start));
      continue;
    }
    out += kReplacement;
    // The check consumed the byte that broke the sequence; unless that was the
    // lead byte, it starts the next one.
    if (check == records::Utf8Check::Invalid && i - start > 1) --i;
  }
  return out;
}

// Reads the pairs into the fields named by `keys`; a key given twice fails.
template <size_t N>
Result<std::array<std::optional<std::string>, N>> read_fields(std::string_view query,
                                                             const std::array<std::string_view, N>& keys) {
  std::array<std::optional<std::string>, N> fields;
  for (auto& [key, value] : parse_form_urlencoded(query)) {
    for (size_t f = 0; f < N; ++f) {
      if (key != keys[f]) continue;
      if (fields[f]) return fail("duplicate field `" + std::string(keys[f]) + "`");
      fields[f] = std::move(value);
      break;
    }
  }
  return fields;
}

void quoted(const std::optional<std::string>& v, std::string& out) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  json::write_string(*v, out);  // escaped, so a value cannot start a log line of its own
  out += ')';
}

void presence(const std::optional<std::string>& v, std::string& out) {
  out += v ? "Some(<redacted>)" : "None";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view pair = query.substr(start, amp - start);
    start = amp + 1;
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    pairs.emplace_back(utf8_lossy(percent_decode(key)), utf8_lossy(percent_decode(value)));
  }
  return pairs;
}

Result<AuthCallbackQuery> parse_auth_callback_query(std::string_view query) {
  static constexpr std::array<std::string_view, 3> keys{"token", "refresh", "provider"};
  PELLORIN_TRY(auto f, read_fields(query, keys));
  return AuthCallbackQuery{std::move(f[0]), std::move(f[1]), std::move(f[2])};
}

Result<AuthErrorQuery> parse_auth_error_query(std::string_view query) {
  static constexpr std::array<std::string_view, 2> keys{"message", "provider"};
  PELLORIN_TRY(auto f, read_fields(query, keys));
  return AuthErrorQuery{std::move(f[0]), std::move(f[1])};
}

std::string debug_auth_callback_query(const AuthCallbackQuery& q) {
  std::string out = "AuthCallbackQuery { token: ";
  presence(q.token, out);
  out += ", refresh: ";
  presence(q.refresh, out);
  out += ", provider: ";
  quoted(q.provider, out);
  out += " }";
  return out;
}

std::string debug_auth_error_query(const AuthErrorQuery& q) {
  std::string out = "AuthErrorQuery { message: ";
  quoted(q.message, out);
  out += ", provider: ";
  quoted(q.provider, out);
  out += " }";
  return out;
}

std::string auth_success_payload_to_json(const AuthSuccessPayload& p) {
  std::string out = "{\"access_token\":";
  json::write_string(p.access_token, out);
  out += ",\"refresh_token\":";
  json::write_string(p.refresh_token, out);
  out += ",\"provider\":";
  json::write_string(p.provider, out);
  out += '}';
  return out;
}

std::string auth_error_payload_to_json(const AuthErrorPayload& p) {
  std::string out = "{\"message\":";
  json::write_string(p.message, out);
  out += ",\"provider\":";
  json::write_string(p.provider, out);
  out += '}';
  return out;
}

}  // namespace pellorin::auth_server
