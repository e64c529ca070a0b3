#include "delivery/text_util.h"

#include "records/utf8.h"

namespace pellorin::delivery {
namespace {

// Decodes one code point at text[i]; answers its length, 0 for an invalid
// sequence (which then counts one byte).
size_t decode(std::string_view text, size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, cp = b0 & 0x1F, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, cp = b0 & 0x0F, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, cp = b0 & 0x07, min = 0x10000;
  else return 0;
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

void for_each_code_point(std::string_view text, const std::function<bool(char32_t)>& fn) {
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    size_t len = decode(text, i, cp);
    if (len == 0) cp = 0xFFFD, len = 1;
    if (!fn(cp)) return;
    i += len;
  }
}

void append_utf8(std::string& out, char32_t cp) { records::append_utf8(uint32_t(cp), out); }

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](char32_t cp) {
    append_utf8(out, cp);
    return true;
  });
  return out;
}

std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    if (cp == 0x212A) cp = 'k';
    if (cp == 0x0130) {
      out += 'i';
      cp = 0x0307;
    }
    append_utf8(out, cp);
    return true;
  });
  return out;
}

bool is_unicode_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000 || cp == 0xFEFF;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  size_t begin = 0, end = 0, i = 0;
  bool seen = false;
  while (i < text.size()) {
    char32_t cp;
    size_t len = decode(text, i, cp);
    if (len == 0) cp = 0xFFFD, len = 1;
    if (!is_unicode_white_space(cp)) {
      if (!seen) begin = i, seen = true;
      end = i + len;
    }
    i += len;
  }
  return seen ? text.substr(begin, end - begin) : std::string_view();
}

std::optional<std::string_view> file_extension(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace pellorin::delivery
