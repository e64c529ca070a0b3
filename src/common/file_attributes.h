#pragma once
// What a file is besides its bytes (owner, mode, extended attributes with its
// ACL), handed on from a file to the new one that replaces it.

#include <sys/stat.h>
#include <sys/types.h>

namespace pellorin {

// The mode a file keeps once its content is changed: the set-user-id bit goes,
// and the set-group-id bit where the group may execute the file, as the
// kernel clears them on a write.
mode_t mode_after_write(mode_t mode);

// Gives the open file `to` the owner (where the caller may), the mode (after
// a write) and the extended attributes of the open file `from`, whose status
// is `from_status`. The ACL lives in an extended attribute and goes with them;
// attributes `to` got from its folder and `from` lacks (an inherited default
// ACL) are removed. File capabilities are not handed on, as a write drops
// them; an attribute the caller may not set (another namespace's) is left out.
// Answers 0, or the errno of the step that failed (no space for an attribute).
int copy_file_attributes(int from, const struct stat& from_status, int to);

}  // namespace pellorin
