#pragma once
// Writing a whole file that the user named: the library export and every write
// of the page's fs plugin go through here, so that both follow one set of
// rules for the temporary file beside the target.
// Failures carry the operating system's text followed by " (os error N)".

#include <string>
#include <string_view>

#include "common/result.h"

namespace pellorin {

// Stores `content` as the whole content of the file at `path`, created or
// replaced. The bytes go to a new file in the target's folder, created
// exclusively (never through a link planted at its name), flushed to disk and
// then renamed over the target, so a failed write leaves an existing file
// whole. A symbolic link is followed to the file it names and stays a link; an
// existing file keeps its permissions. A target the caller may not write, or a
// directory, fails as opening it for writing would. A target that is no
// regular file (a device, a pipe with a reader) is written in place; a pipe
// without a reader fails instead of waiting. The file itself is rewritten in
// place where no temporary file can be made beside it, where the folder
// refuses the rename (a sticky folder around another user's writable file),
// and where the file has other hard links, which a rename would split off. The
// temporary name is one per target (".<name>.pellorin-export.tmp"), and a write
// removes one left behind by a write that was killed.
Result<void> write_file_replacing(const std::string& path, std::string_view content);

}  // namespace pellorin
