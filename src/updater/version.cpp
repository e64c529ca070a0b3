#include "updater/version.h"

#include <charconv>
#include <tuple>

namespace pellorin::updater {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric part: digits without a leading zero.
bool read_number(std::string_view s, uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

std::strong_ordering Version::operator<=>(const Version& other) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0) return c;
  // A release ranks above its pre-releases.
  if (prerelease.empty() || other.prerelease.empty()) return other.prerelease.size() <=> prerelease.size();
  for (size_t i = 0; i < prerelease.size() && i < other.prerelease.size(); ++i) {
    const std::string& a = prerelease[i];
    const std::string& b = other.prerelease[i];
    const bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) {
      if (a.size() != b.size()) return a.size() <=> b.size();
      if (auto c = a <=> b; c != 0) return c;
    } else if (na != nb) {
      return na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a <=> b; c != 0) {
      return c;
    }
  }
  return prerelease.size() <=> other.prerelease.size();
}

Result<Version> parse_version(std::string_view text) {
  const std::string bad = "invalid version \"" + std::string(text) + "\"";
  std::string_view s = text;
  if (!s.empty() && s[0] == 'v') s.remove_prefix(1);
  if (size_t plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
  std::string_view pre;
  if (size_t dash = s.find('-'); dash != std::string_view::npos) {
    pre = s.substr(dash + 1);
    s = s.substr(0, dash);
    if (pre.empty()) return fail(bad);
  }
  Version v;
  uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    size_t dot = s.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return fail(bad);
    if (!read_number(s.substr(0, dot), *parts[i])) return fail(bad);
    s = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  }
  while (!pre.empty()) {
    size_t dot = pre.find('.');
    std::string_view id = pre.substr(0, dot);
    if (id.empty()) return fail(bad);
    for (char c : id)
      if (!identifier_char(c)) return fail(bad);
    if (all_digits(id) && id.size() > 1 && id[0] == '0') return fail(bad);
    v.prerelease.emplace_back(id);
    if (dot == std::string_view::npos) break;
    pre.remove_prefix(dot + 1);
    if (pre.empty()) return fail(bad);
  }
  return v;
}

}  // namespace pellorin::updater
