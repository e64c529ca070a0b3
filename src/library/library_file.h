#pragma once
// The library file on disk: writing it whole or not at all, and reading it back.
// Failures carry the operating system's text followed by " (os error N)"
// (database::os_error_text).

#include <cstdint>
#include <string>
#include <string_view>

#include "common/replace_file.h"
#include "common/result.h"

namespace pellorin::library {

// The file is written by pellorin::write_file_replacing (common/replace_file.h),
// the one way the program replaces a file the user named.
using pellorin::write_file_replacing;

// The largest library file an import takes. Its JSON is read whole into
// memory, and then into records, several times its size, within the read's
// time limit; a larger file is refused before a byte of it is read.
inline constexpr uint64_t kMaxLibraryFileBytes = 256ull * 1024 * 1024;
inline constexpr std::string_view kLibraryFileTooLargeText =
    "Failed to import the library file: it is larger than 256 MB";

// The whole content of the regular file at `path`. Anything that is no regular
// file is refused without reading (a directory with EISDIR, the rest with
// EINVAL), so a pipe or a device never holds the call; a file system that does
// not answer fails it after a time limit. A name holding a NUL byte is refused
// before anything is opened, as write_file_replacing refuses it. A file over
// kMaxLibraryFileBytes (or one that grows past it while it is read) fails with
// kLibraryFileTooLargeText.
Result<std::string> read_regular_file(const std::string& path);

// The path of a library file as the commands take it: absolute only. A
// relative one would be resolved against the program's working folder, which
// the user never sees (an export could replace any file the program may
// write); it is refused with relative_path_text before anything is opened.
Result<void> check_absolute_path(const std::string& path);
std::string relative_path_text(const std::string& path);

// "stream did not contain valid UTF-8" unless `bytes` is valid UTF-8.
Result<void> check_utf8(std::string_view bytes);

}  // namespace pellorin::library
