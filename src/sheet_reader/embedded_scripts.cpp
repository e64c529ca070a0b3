// The compressed scripts, taken in whole by the assembler from the paths CMake
// gives (PELLORIN_SHEETJS_PACKED, PELLORIN_FIRST_SHEET_PACKED: the Brotli
// streams that pellorin_script_pack writes at build time).
#include "sheet_reader/embedded_scripts.h"

#include <brotli/decode.h>

#include <cstring>

asm(".section .rodata\n"
    ".global pellorin_sheetjs_packed\n"
    ".hidden pellorin_sheetjs_packed\n"
    "pellorin_sheetjs_packed:\n"
    ".incbin \"" PELLORIN_SHEETJS_PACKED "\"\n"
    ".global pellorin_sheetjs_packed_end\n"
    ".hidden pellorin_sheetjs_packed_end\n"
    "pellorin_sheetjs_packed_end:\n"
    ".global pellorin_first_sheet_packed\n"
    ".hidden pellorin_first_sheet_packed\n"
    "pellorin_first_sheet_packed:\n"
    ".incbin \"" PELLORIN_FIRST_SHEET_PACKED "\"\n"
    ".global pellorin_first_sheet_packed_end\n"
    ".hidden pellorin_first_sheet_packed_end\n"
    "pellorin_first_sheet_packed_end:\n"
    ".previous\n");

extern "C" const unsigned char pellorin_sheetjs_packed[];
extern "C" const unsigned char pellorin_sheetjs_packed_end[];
extern "C" const unsigned char pellorin_first_sheet_packed[];
extern "C" const unsigned char pellorin_first_sheet_packed_end[];

namespace pellorin::sheet_reader {

std::optional<std::string> inflate_script(const unsigned char* stored, size_t size) {
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (s == nullptr) return std::nullopt;
  // Inflated in place; scripts shrink to a quarter or less, so five times the
  // stored size is one allocation for most of them.
  std::string out(size * 5 + 1024, '\0');
  size_t used = 0;
  size_t avail_in = size;
  const uint8_t* next_in = stored;
  BrotliDecoderResult r;
  for (;;) {
    size_t avail_out = out.size() - used;
    uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data()) + used;
    r = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    used = out.size() - avail_out;
    if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
    out.resize(out.size() * 2);
  }
  BrotliDecoderDestroyInstance(s);
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  out.resize(used);
  return out;
}

std::optional<ReaderScripts> inflate_reader_scripts() {
  auto sheetjs = inflate_script(pellorin_sheetjs_packed,
                                static_cast<size_t>(pellorin_sheetjs_packed_end - pellorin_sheetjs_packed));
  auto first_sheet = inflate_script(pellorin_first_sheet_packed,
                                    static_cast<size_t>(pellorin_first_sheet_packed_end - pellorin_first_sheet_packed));
  if (!sheetjs || !first_sheet) return std::nullopt;
  return ReaderScripts{std::move(*sheetjs), std::move(*first_sheet)};
}

const char* ReaderScripts::sheetjs_without_codepages() const {
  // The script is the codepage tables, then the library, which starts with
  // its banner and takes the tables only where a global `cptable` is defined.
  const char* library = std::strstr(sheetjs.c_str(), kSheetjsLibraryStart);
  return library != nullptr ? library : sheetjs.c_str();
}

std::string ReaderScripts::codepages() const {
  return sheetjs.substr(0, static_cast<size_t>(sheetjs_without_codepages() - sheetjs.c_str()));
}

}  // namespace pellorin::sheet_reader
