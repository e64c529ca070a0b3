#include "delivery/paste_landed.h"

#include <algorithm>
#include <vector>

#include "delivery/text_util.h"

namespace pellorin::delivery {
namespace {

// Characters a field adds, drops or writes its own way around what is pasted.
bool written_freely(char32_t c) {
  switch (c) {
    case 0xFEFF:  // Firefox's mark after a character outside the basic plane
    case 0x200B:
    case 0x200C:
    case 0x200D:
    case 0x2060:
    case 0xFE0E:
    case 0xFE0F:
      return true;
  }
  return is_unicode_white_space(c);
}

// The longest run of `phrase`'s characters that `gained` holds in order. A
// phrase or gain past this many characters is judged by its length alone:
// the comparison costs their product.
constexpr size_t kCompared = 4096;

size_t in_order(const std::u32string& gained, const std::u32string& phrase) {
  std::vector<size_t> row(phrase.size() + 1, 0);
  for (char32_t g : gained) {
    size_t diagonal = 0;
    for (size_t j = 1; j <= phrase.size(); ++j) {
      const size_t up = row[j];
      row[j] = g == phrase[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
      diagonal = up;
    }
  }
  return row.back();
}

// How many times `text` holds `part` whole (apart: no two overlap).
size_t occurrences(const std::u32string& text, const std::u32string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); !part.empty() && at != std::u32string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The text without what fields write freely; U+FFFC kept where an embedded
// object without text (a picture) is to count.
std::u32string visible(std::string_view text, bool objects) {
  std::u32string out;
  for_each_code_point(text, [&](char32_t c) {
    if (!written_freely(c) && (objects || c != 0xFFFC)) out += c;
    return true;
  });
  return out;
}

}  // namespace

// An embedded object's text, where it has one, is read in its place; the
// U+FFFC of one without text is no character of a phrase.
std::u32string shown_characters(std::string_view text) { return visible(text, false); }

bool text_landed(const platform::FocusedField& before, const platform::FocusedField& now, std::string_view phrase) {
  if (!now.text_field) return false;
  const std::u32string was = shown_characters(before.text);
  const std::u32string is = shown_characters(now.text);
  const std::u32string wanted = shown_characters(phrase);
  // What the field gained: its text now without what it kept at either end.
  size_t head = 0;
  while (head < was.size() && head < is.size() && was[head] == is[head]) ++head;
  size_t tail = 0;
  while (tail < was.size() - head && tail < is.size() - head &&
         was[was.size() - 1 - tail] == is[is.size() - 1 - tail])
    ++tail;
  if (is.size() <= head + tail) return false;  // nothing gained: unchanged, or only shortened
  // A paste that replaced a selection may keep at its ends what the selection
  // held (the phrase "[reply] alpha beta" over the selected "alpha beta"), so
  // that the kept ends take part of the phrase: the field holding the phrase
  // whole once more than before is enough.
  if (!wanted.empty() && occurrences(is, wanted) > occurrences(was, wanted)) return true;
  // Where the pasted text's ends match what stands beside it, the gain found
  // is that text turned round by a few characters, which the allowance covers.
  const std::u32string gained = is.substr(head, is.size() - head - tail);
  if (wanted.empty()) return true;
  const size_t allowed = std::max<size_t>(2, wanted.size() / 4);
  const size_t needed = wanted.size() > allowed ? wanted.size() - allowed : 0;
  if (gained.size() > kCompared || wanted.size() > kCompared)
    return gained.size() + allowed >= wanted.size();
  return in_order(gained, wanted) >= needed;
}

bool attachment_landed(const platform::FocusedField& before, const platform::FocusedField& now) {
  if (!now.text_field) return true;  // the focus moved on: the chat's own send dialog
  // Blanks and line breaks alone do not count: a contenteditable that drops
  // a picture may still lose the line break it held.
  if (visible(now.text, true) != visible(before.text, true) || now.embedded > before.embedded) return true;
  return before.siblings >= 0 && now.siblings >= 0 && now.siblings != before.siblings;
}

}  // namespace pellorin::delivery
