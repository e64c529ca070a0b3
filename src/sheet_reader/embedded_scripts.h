#pragma once
// The scripts the reader runs, built into it: SheetJS's classic script (the
// front end's own package) and first_sheet.js. Each ends in a NUL byte.

namespace pellorin::sheet_reader {

const char* sheetjs_script();
// The same script without its codepage tables, which only the older binary
// and text workbooks read by (a ZIP package holds UTF-8 and UTF-16 text);
// building them is most of the script's start. The whole script when its
// library part cannot be found.
const char* sheetjs_script_without_codepages();
const char* first_sheet_script();

}  // namespace pellorin::sheet_reader
