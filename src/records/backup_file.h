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
#include <cstdint>
#include <memory>
#include <mutex>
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
  // The phrase entry at `index` as phrases_json gives it, alone (not in a
  // list); nullopt past the last.
  std::optional<std::string> phrase_json(size_t index) const;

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

// The backup being imported, by the number its open gave it. One at a time,
// since imports run one at a time: opening another lets the one before go, so
// a page that went away mid-import leaves at most one behind. The phrases of
// a batch are created from its entries, so they need not cross back from the
// page.
class OpenBackup {
 public:
  uint64_t open(std::shared_ptr<const BackupFile> file) {
    std::lock_guard lock(mutex_);
    file_ = std::move(file);
    return ++id_;
  }
  std::shared_ptr<const BackupFile> find(uint64_t id) {
    std::lock_guard lock(mutex_);
    return id == id_ ? file_ : nullptr;
  }
  void close(uint64_t id) {
    std::lock_guard lock(mutex_);
    if (id == id_) file_.reset();
  }

 private:
  std::mutex mutex_;
  uint64_t id_ = 0;
  std::shared_ptr<const BackupFile> file_;
};

// The program's one.
OpenBackup& open_backup();

inline constexpr std::string_view kBackupGone = "The backup file is no longer open: import it again";

}  // namespace pellorin::records
