#pragma once
// What a helper that reads untrusted bytes (the sheet reader) calls once it has
// loaded what it needs and before it reads its input: from then on the process
// can read its standard input (and receive over it, where it is a socket, the
// descriptor of a file the program opened for it), write descriptors 1, 2 and
// 3, use memory (executable memory too, for a script engine's compiler),
// start threads, read the clock, signal itself and end. Everything else a program could do is
// refused: no file opened, no socket, no process started or executed, no
// signal to another process, no ptrace or reading of another's memory. The
// watcher starts such a helper confined (ProcessRequest::confined), which has
// already taken the program's environment and user away.
//
// Built apart from pellorin_platform (pellorin_confinement, linking libseccomp)
// for the helpers alone; the program itself never calls it.

#include "common/result.h"

namespace pellorin::platform {

// Confines the calling process for the rest of its life. Fails, with nothing
// confined, where the system refuses the filter or the process still runs as
// root: the caller must then not read its input.
Result<void> confine_this_process();

}  // namespace pellorin::platform
