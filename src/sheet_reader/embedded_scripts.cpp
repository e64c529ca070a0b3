// The scripts, taken in whole by the assembler from the paths CMake gives
// (PELLORIN_SHEETJS_PATH, PELLORIN_FIRST_SHEET_PATH).
#include "sheet_reader/embedded_scripts.h"

#include <cstring>

asm(".section .rodata\n"
    ".balign 16\n"
    ".global pellorin_sheetjs_script\n"
    ".hidden pellorin_sheetjs_script\n"
    "pellorin_sheetjs_script:\n"
    ".incbin \"" PELLORIN_SHEETJS_PATH "\"\n"
    ".byte 0\n"
    ".balign 16\n"
    ".global pellorin_first_sheet_script\n"
    ".hidden pellorin_first_sheet_script\n"
    "pellorin_first_sheet_script:\n"
    ".incbin \"" PELLORIN_FIRST_SHEET_PATH "\"\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const char pellorin_sheetjs_script[];
extern "C" const char pellorin_first_sheet_script[];

namespace pellorin::sheet_reader {

const char* sheetjs_script() { return pellorin_sheetjs_script; }
const char* first_sheet_script() { return pellorin_first_sheet_script; }

const char* sheetjs_script_without_codepages() {
  // The script is the codepage tables, then the library, which starts with
  // its banner and takes the tables only where a global `cptable` is defined.
  const char* library = std::strstr(pellorin_sheetjs_script, "/*! xlsx.js (C) 2013-present SheetJS");
  return library != nullptr ? library : pellorin_sheetjs_script;
}

}  // namespace pellorin::sheet_reader
