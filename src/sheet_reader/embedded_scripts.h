#pragma once
// The scripts the reader runs, built into it: SheetJS's classic script (the
// front end's own package) and first_sheet.js. Each ends in a NUL byte.

namespace pellorin::sheet_reader {

const char* sheetjs_script();
const char* first_sheet_script();

}  // namespace pellorin::sheet_reader
