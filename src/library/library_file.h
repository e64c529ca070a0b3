#pragma once
// The library file on disk: writing it whole or not at all, and reading it back.
// Failures carry the operating system's text followed by " (os error N)"
// (database::os_error_text).

#include <string>
#include <string_view>

#include "common/result.h"

namespace pellorin::library {

// Stores `content` as the whole content of the file at `path`, created or
// replaced. The bytes go to a new file in the target's folder, which is flushed
// to disk and then renamed over the target, so a failed write leaves an existing
// file whole. A symbolic link is followed to the file it names; an existing
// file keeps its permissions. A target the caller may not write, or a directory,
// fails as opening it for writing would. A target that is no regular file (a
// device, a pipe with a reader) is written in place; a pipe without a reader
// fails instead of waiting. The file itself is rewritten in place where no
// temporary file can be made beside it, where the folder refuses the rename (a
// sticky folder around another user's writable file), and where the file has
// other hard links, which a rename would split off. The temporary name is one
// per target (".<name>.pellorin-export.tmp"), and an export removes one left
// behind by an export that was killed.
Result<void> write_file_replacing(const std::string& path, std::string_view content);

// The whole content of the regular file at `path`. Anything that is no regular
// file is refused without reading (a directory with EISDIR, the rest with
// EINVAL), so a pipe or a device never holds the call; a file system that does
// not answer fails it after a time limit. A name holding a NUL byte is refused
// before anything is opened, as write_file_replacing refuses it.
Result<std::string> read_regular_file(const std::string& path);

// "stream did not contain valid UTF-8" unless `bytes` is valid UTF-8.
Result<void> check_utf8(std::string_view bytes);

}  // namespace pellorin::library
