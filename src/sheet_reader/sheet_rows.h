#pragma once
// The rows of a workbook's first sheet for the sheet import, read by the
// reader process (pellorin-sheet-reader) that is started for the one file and
// watched: whatever the file holds, this process receives only the rows, and
// the reader's memory goes back to the system when it ends.

#include <cstdint>
#include <string>
#include <variant>

#include "common/local_file.h"
#include "common/result.h"
#include "platform/watched_process.h"

namespace pellorin::sheet_reader {

// What the import takes. A library of 20,000 phrases of 300 characters in any
// script, exported by the program itself, is read back whole within them.
struct SheetLimits {
  uint64_t max_file_bytes = 32ull * 1024 * 1024;   // the file, refused before it is read
  uint32_t max_rows = 20000;                        // data rows after the heading
  uint64_t max_memory_bytes = 1024ull * 1024 * 1024;  // the reader's resident memory
  // The rows as JSON text, which is what this process and the page receive.
  uint64_t max_text_bytes = 32ull * 1024 * 1024;
  // The reader tells of progress as it goes; these only catch a hang: its
  // processor time, and time it spends waiting (not for a processor).
  std::chrono::milliseconds max_quiet_cpu{30000};
  std::chrono::milliseconds max_quiet_wall{120000};
  // The whole read on the clock from the moment the reader has the file,
  // however much it tells of progress.
  std::chrono::milliseconds max_total_wall{180000};
  // The file's open (a file system that never answers fails here).
  std::chrono::milliseconds max_open{kFileReadLimit};
  // How long a reader started ahead of its file (warm_sheet_reader) waits for
  // it before it ends.
  std::chrono::milliseconds max_wait_for_file{60000};

  bool operator==(const SheetLimits&) const = default;
};


// The rows, as the reader wrote them: one JSON array of arrays of values.
struct SheetRows {
  std::string json;
};

// A sheet past one of the limits: `reason` is "file_size", "rows", "memory",
// "time" (no progress), "total" (the whole read's time) or "text"; `limit` the
// limit passed (bytes, rows or seconds). A workbook saved under a password or
// encrypted is refused as "protected", and a read asked for while another
// sheet is read as "busy", both with the limit 0.
struct SheetRefused {
  std::string reason;
  uint64_t limit = 0;
};

using SheetAnswer = std::variant<SheetRows, SheetRefused>;

// Reads the sheet at `path` with the reader at `reader_path`, started confined
// (watched_process.h); one read at a time in the whole program: a read asked
// for while another runs is refused at once as "busy". Other failures
// (no workbook, a file that cannot be opened, a reader that crashed) fail with
// a plain text. The file reaches the reader as a descriptor opened here, once
// the reader has confined itself. A reader warmed with the same reader,
// watcher and limits reads it; the limits' times count from the moment it has
// the file.
Result<SheetAnswer> read_sheet_rows(const std::string& path, const std::string& reader_path,
                                    platform::ProcessWatcher& watcher, const SheetLimits& limits = {});

// Starts the reader ahead of a read, while the user picks the file: it makes
// its engine and SheetJS ready, confined, and waits for the file. It is the one
// reader of the program: nothing is started while another reader is warm,
// reads or is ending. The next read_sheet_rows takes it; end_warm_sheet_reader
// ends it, and it ends by itself when no read takes it within
// `limits.max_wait_for_file`. Returns at once; the reader is watched on a
// thread of its own.
void warm_sheet_reader(const std::string& reader_path, platform::ProcessWatcher& watcher,
                       const SheetLimits& limits = {});

// Ends the warm reader that no read has taken (the file dialog was cancelled,
// or gave a file of another kind). Nothing while a read runs.
void end_warm_sheet_reader();

// The page's answer: {"rows":[...]} or {"refused":"<reason>","limit":<n>}.
std::string answer_json(const SheetAnswer& answer);

// The reader beside this program's executable.
std::string reader_beside_program();

}  // namespace pellorin::sheet_reader
