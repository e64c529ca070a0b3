#pragma once
// The scripts the reader runs, built into it Brotli-compressed as the front
// end's files are: SheetJS's classic script (the front end's own package) and
// first_sheet.js. They are inflated once when the reader starts.

#include <optional>
#include <string>

namespace pellorin::sheet_reader {

// Where SheetJS's library part begins, after its codepage tables: its banner.
inline constexpr const char* kSheetjsLibraryStart = "/*! xlsx.js (C) 2013-present SheetJS";

struct ReaderScripts {
  std::string sheetjs;
  std::string first_sheet;

  // SheetJS without its codepage tables, which only the older binary and text
  // workbooks read by (a ZIP package holds UTF-8 and UTF-16 text); building
  // them is most of the script's start. The whole script when its library
  // part cannot be found. Points into `sheetjs`.
  const char* sheetjs_without_codepages() const;
  // The codepage tables alone, the part before the library (which defines
  // `cptable`): run after the library, which is then told of them
  // (XLSX.set_cptable). Empty when the library part cannot be found.
  std::string codepages() const;
};

// Both scripts inflated, or nothing when a stored stream is not whole.
std::optional<ReaderScripts> inflate_reader_scripts();

// One Brotli stream inflated, or nothing when it is broken, ends early or has
// bytes after its end.
std::optional<std::string> inflate_script(const unsigned char* stored, size_t size);

}  // namespace pellorin::sheet_reader
