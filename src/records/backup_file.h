#pragma once
// A JSON backup of the library as the import reads it, taken apart without
// building the whole document: the checks the import makes before it merges
// anything, the category and group entries, and the phrase entries handed out
// a batch at a time. Each entry keeps only the keys the import reads, their
// values as the file wrote them (byte for byte, so a reader of the pieces
// sees exactly what a reader of the whole file would: numbers, escapes and
// lone surrogates included); a key named twice keeps its last value, and an
// entry that is not an object reads as null.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace pellorin::records {

// The first check a backup fails, in the order the import checks: "invalidFormat"
// (not an object or list), "missingField" (no "phrases"), "phrasesArrayRequired",
// "groupsArrayRequired" and "categoriesArrayRequired" (present, not null, false,
// 0 or "", and not a list), "phraseTextMissing" with the 1-based index of the
// first phrase entry whose "text" is not a text or is empty.
struct BackupProblem {
  std::string key;
  std::optional<size_t> index;
};

class BackupFile {
 public:
  // `text`: the file's text, valid UTF-8 without a byte-order mark. Fails
  // when it is not one JSON value ("Not JSON text: ... at byte N").
  static Result<BackupFile> read(std::string text);

  const std::optional<BackupProblem>& problem() const { return problem_; }
  // The entries as one JSON array each: {"id", "name", "color"} of a
  // category, the same and "category_id" of a group, as far as the entry has
  // them; [] when the file has no list there.
  const std::string& categories_json() const { return categories_; }
  const std::string& groups_json() const { return groups_; }
  size_t phrase_count() const { return phrases_.size(); }
  // The phrase entries [start, start + count) (as far as there are any) as
  // one JSON array, each with "text", "title", "title_color", "group_id" and
  // "hotkey" as far as the entry has them.
  std::string phrases_json(size_t start, size_t count) const;

 private:
  struct Place {
    size_t at = 0;
    size_t size = 0;
  };
  std::string text_;
  std::optional<BackupProblem> problem_;
  std::string categories_;
  std::string groups_;
  std::vector<Place> phrases_;
};

}  // namespace pellorin::records
