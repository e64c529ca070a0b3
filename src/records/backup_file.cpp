#include "records/backup_file.h"

#include <algorithm>
#include <array>
#include <utility>

namespace pellorin::records {
namespace {

// Deeper than any backup the program writes (three levels) by far, and
// shallow enough for a worker thread's stack.
constexpr int kDepthLimit = 512;

struct Span {
  size_t at = 0;
  size_t size = 0;
};

// A walk over JSON text by the grammar of RFC 8259, as a browser's JSON.parse
// takes it: strings are checked for their escapes and control characters
// only, so a lone surrogate escape passes as it does there.
class Walker {
 public:
  Walker(std::string_view text, size_t at = 0) : s_(text), pos_(at) {}

  Failure fail(std::string_view what) const {
    return pellorin::fail("Not JSON text: " + std::string(what) + " at byte " + std::to_string(pos_));
  }

  int peek() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
    return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_]) : -1;
  }

  // Where the walk stands: after the value walked last, or at the value that
  // peek() found.
  size_t at() const { return pos_; }

  // One value, and where it stands in the text.
  Result<Span> span(int depth) {
    peek();
    const size_t at = pos_;
    PELLORIN_TRY_VOID(value(depth));
    return Span{at, pos_ - at};
  }

  Result<void> value(int depth) {
    switch (peek()) {
      case -1:
        return fail("the text ends where a value should be");
      case '"':
        return string();
      case '{':
        return members(depth, [&](std::string&&) { return value(depth + 1); });
      case '[':
        return elements(depth, [&] { return value(depth + 1); });
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  // The members of the object at the position: `member(key)` reads each value.
  template <class Member>
  Result<void> members(int depth, Member&& member) {
    PELLORIN_TRY_VOID(enter(depth));
    if (peek() == '}') return leave();
    for (;;) {
      if (peek() != '"') return fail("expected a key");
      PELLORIN_TRY(std::string key, key_text());
      if (peek() != ':') return fail("expected ':'");
      ++pos_;
      PELLORIN_TRY_VOID(member(std::move(key)));
      const int c = peek();
      if (c == '}') return leave();
      if (c != ',') return fail("expected ',' or '}'");
      ++pos_;
    }
  }

  // The elements of the array at the position: `element()` reads each one.
  template <class Element>
  Result<void> elements(int depth, Element&& element) {
    PELLORIN_TRY_VOID(enter(depth));
    if (peek() == ']') return leave();
    for (;;) {
      PELLORIN_TRY_VOID(element());
      const int c = peek();
      if (c == ']') return leave();
      if (c != ',') return fail("expected ',' or ']'");
      ++pos_;
    }
  }

 private:
  Result<void> enter(int depth) {
    if (depth >= kDepthLimit) return fail("nested too deeply");
    ++pos_;
    return ok();
  }
  Result<void> leave() {
    ++pos_;
    return ok();
  }

  Result<void> literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return fail("unexpected character");
    pos_ += word.size();
    return ok();
  }

  Result<void> digits() {
    const size_t from = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    if (pos_ == from) return fail("unexpected character");
    return ok();
  }

  Result<void> number() {
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '0') ++pos_;
    else PELLORIN_TRY_VOID(digits());
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      PELLORIN_TRY_VOID(digits());
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      PELLORIN_TRY_VOID(digits());
    }
    return ok();
  }

  static bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

  // A string at the position; `decoded`, when given, receives its text with
  // the escapes of ASCII characters decoded (any other escape as a byte that
  // no key the import reads holds).
  Result<void> string(std::string* decoded = nullptr) {
    ++pos_;
    for (;;) {
      if (pos_ >= s_.size()) return fail("a text is not closed");
      const char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return ok();
      }
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a text");
      if (c != '\\') {
        if (decoded) *decoded += c;
        ++pos_;
        continue;
      }
      if (pos_ + 1 >= s_.size()) return fail("a text is not closed");
      const char e = s_[pos_ + 1];
      static constexpr std::string_view kSimple = "\"\\/bfnrt";
      static constexpr std::string_view kMeaning = "\"\\/\b\f\n\r\t";
      if (const size_t k = kSimple.find(e); k != std::string_view::npos) {
        if (decoded) *decoded += kMeaning[k];
        pos_ += 2;
        continue;
      }
      if (e != 'u') return fail("invalid escape");
      if (pos_ + 6 > s_.size()) return fail("a text is not closed");
      unsigned code = 0;
      for (size_t k = pos_ + 2; k < pos_ + 6; ++k) {
        if (!is_hex(s_[k])) return fail("invalid escape");
        code = code * 16 + static_cast<unsigned>(s_[k] <= '9' ? s_[k] - '0' : (s_[k] | 0x20) - 'a' + 10);
      }
      if (decoded) *decoded += code < 0x80 ? static_cast<char>(code) : '\xFF';
      pos_ += 6;
    }
  }

  Result<std::string> key_text() {
    std::string key;
    PELLORIN_TRY_VOID(string(&key));
    return key;
  }

  std::string_view s_;
  size_t pos_;
};

// Whether the value reads as false in the page: null, false, "" or a zero.
bool is_empty_value(std::string_view v) {
  if (v == "null" || v == "false" || v == "\"\"") return true;
  if (v.empty() || !(v[0] == '-' || (v[0] >= '0' && v[0] <= '9'))) return false;
  for (char c : v) {
    if (c == 'e' || c == 'E') break;
    if (c != '-' && c != '0' && c != '.') return false;
  }
  return true;
}

// The entry at `at` (an element already walked once) with only `keys`, each
// with the last value the entry gives it, in the order the keys are listed;
// "null" for an entry that is no object.
template <size_t N>
void append_entry(std::string_view text, size_t at, const std::array<std::string_view, N>& keys, std::string& out) {
  Walker w(text, at);
  if (w.peek() != '{') {
    out += "null";
    return;
  }
  std::array<std::optional<Span>, N> found;
  auto walked = w.members(1, [&](std::string&& key) -> Result<void> {
    PELLORIN_TRY(Span s, w.span(2));
    for (size_t k = 0; k < N; ++k)
      if (key == keys[k]) found[k] = s;
    return ok();
  });
  (void)walked;  // walked whole once already
  out += '{';
  bool first = true;
  for (size_t k = 0; k < N; ++k) {
    if (!found[k]) continue;
    if (!first) out += ',';
    first = false;
    out += '"';
    out += keys[k];
    out += "\":";
    out += text.substr(found[k]->at, found[k]->size);
  }
  out += '}';
}

constexpr std::array<std::string_view, 3> kCategoryKeys = {"id", "name", "color"};
constexpr std::array<std::string_view, 4> kGroupKeys = {"id", "name", "color", "category_id"};
constexpr std::array<std::string_view, 5> kPhraseKeys = {"text", "title", "title_color", "group_id", "hotkey"};

// The entries of the list at `list` as one array of trimmed entries.
template <size_t N>
std::string entries_json(std::string_view text, Span list, const std::array<std::string_view, N>& keys) {
  std::string out = "[";
  Walker w(text, list.at);
  bool first = true;
  auto walked = w.elements(0, [&]() -> Result<void> {
    PELLORIN_TRY(Span s, w.span(1));
    if (!first) out += ',';
    first = false;
    append_entry(text, s.at, keys, out);
    return ok();
  });
  (void)walked;
  out += ']';
  return out;
}

}  // namespace

Result<BackupFile> BackupFile::read(std::string text) {
  BackupFile file;
  file.text_ = std::move(text);
  const std::string_view t = file.text_;
  Walker w(t);
  const int first = w.peek();
  std::optional<Span> phrases, groups, categories;
  if (first == '{') {
    PELLORIN_TRY_VOID(w.members(0, [&](std::string&& key) -> Result<void> {
      PELLORIN_TRY(Span s, w.span(1));
      if (key == "phrases") phrases = s;
      else if (key == "groups") groups = s;
      else if (key == "categories") categories = s;
      return ok();
    }));
  } else {
    PELLORIN_TRY_VOID(w.value(0));
  }
  if (w.peek() != -1) return w.fail("text after the value");

  auto is_list = [&](const Span& s) { return t[s.at] == '['; };
  auto problem = [&](std::string key, std::optional<size_t> index = std::nullopt) {
    file.problem_ = BackupProblem{std::move(key), index};
    return std::move(file);
  };
  if (first != '{' && first != '[') return problem("invalidFormat");
  if (first == '[' || !phrases) return problem("missingField");
  if (!is_list(*phrases)) return problem("phrasesArrayRequired");
  const auto names_no_list = [&](const std::optional<Span>& s) {
    return s && !is_list(*s) && !is_empty_value(t.substr(s->at, s->size));
  };
  if (names_no_list(groups)) return problem("groupsArrayRequired");
  if (names_no_list(categories)) return problem("categoriesArrayRequired");

  std::optional<size_t> bad_text;
  // Each entry is walked once: its place, and its text as it goes.
  Walker list(t, phrases->at);
  PELLORIN_TRY_VOID(list.elements(0, [&]() -> Result<void> {
    const bool is_object = list.peek() == '{';
    const size_t at = list.at();
    std::optional<Span> text_value;
    if (is_object) {
      PELLORIN_TRY_VOID(list.members(1, [&](std::string&& key) -> Result<void> {
        PELLORIN_TRY(Span v, list.span(2));
        if (key == "text") text_value = v;
        return ok();
      }));
    } else {
      PELLORIN_TRY_VOID(list.value(1));
    }
    file.phrases_.push_back({at, list.at() - at});
    if (bad_text) return ok();
    const bool has_text = text_value && t[text_value->at] == '"' && text_value->size > 2;
    if (!has_text) bad_text = file.phrases_.size();
    return ok();
  }));
  if (bad_text) return problem("phraseTextMissing", bad_text);

  file.categories_ = categories && is_list(*categories) ? entries_json(t, *categories, kCategoryKeys) : "[]";
  file.groups_ = groups && is_list(*groups) ? entries_json(t, *groups, kGroupKeys) : "[]";
  return file;
}

std::string BackupFile::phrases_json(size_t start, size_t count) const {
  std::string out = "[";
  const size_t end = start + std::min(count, phrases_.size() - std::min(start, phrases_.size()));
  for (size_t i = start; i < end; ++i) {
    if (i > start) out += ',';
    append_entry(text_, phrases_[i].at, kPhraseKeys, out);
  }
  out += ']';
  return out;
}

std::optional<std::string> BackupFile::phrase_json(size_t index) const {
  if (index >= phrases_.size()) return std::nullopt;
  std::string out;
  append_entry(text_, phrases_[index].at, kPhraseKeys, out);
  return out;
}

OpenBackup& open_backup() {
  static OpenBackup backup;
  return backup;
}

}  // namespace pellorin::records
