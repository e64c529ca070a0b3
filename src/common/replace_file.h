#pragma once
// Writing a whole file that the user named: the library export and every write
// of the page's fs plugin go through here, so that both follow one set of
// rules for the temporary file beside the target.
// Failures carry the operating system's text followed by " (os error N)".

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pellorin {

// Stores `content` as the whole content of the file at `path`, created or
// replaced, so that a write that fails (no space, no inode, a write error)
// leaves an existing file as it was.
//
// The bytes go to a new file in the target's folder under a name nobody can
// foresee, created exclusively (a name already taken, by anything, is skipped
// for another), flushed to disk and renamed over the target. The target is
// opened through the kernel, which follows a symbolic link under its own
// guards; the file the link leads to gets the content and the link stays a
// link. The new file keeps the old one's owner (where the caller may), mode
// less its set-id bits, extended attributes and ACL. A target the caller may
// not write, or a directory, fails as opening it for writing would. A target
// that is no regular file (a device, a pipe with a reader) is written in place;
// a pipe without a reader fails instead of waiting.
//
// The file itself is rewritten in place where a rename cannot keep it what it
// is: it has other hard links, its folder takes no new file, or its folder
// refuses the rename (a sticky folder around another user's writable file).
// There the room for the new content is reserved before a byte changes, so no
// space means no change.
//
// A write killed half-way leaves one temporary file, which the next write to
// the same target removes.
Result<void> write_file_replacing(const std::string& path, std::string_view content);

// How many names a write tries for its temporary file before it gives up
// with "File exists".
inline constexpr int kTemporaryNameTries = 16;

// The name of a temporary file for the target named `target_name` (no
// folder), with `random_part` as the part nobody can foresee.
std::string temporary_file_name(std::string_view target_name, std::string_view random_part);

// For tests: the random parts of temporary names come from `source` (12
// characters of 0-9 and a-z each) instead of the system's random source;
// an empty function goes back to the system's.
void set_temporary_name_source(std::function<std::string()> source);

}  // namespace pellorin
