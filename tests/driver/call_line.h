#pragma once
// The test driver's line protocol: one JSON call per input line,
//   {"cmd": NAME, "args": {...}}      ("args" may be left out or null)
// and one compact answer line per call, {"ok":ANSWER} or {"err":TEXT}.

#include <ostream>
#include <string>
#include <string_view>

#include "dispatch/command_table.h"

namespace pellorin::driver {

// Runs the call of one input line through the dispatcher to completion and gives
// its answer line (without the line feed). A line that is not a call answers the
// reader's text: the text reader's own for malformed JSON, "invalid type: ...,
// expected a map" for a line or "args" that is no object, "missing field `cmd`"
// and "invalid type: ..., expected a string" for the name.
std::string answer_call_line(dispatch::Dispatcher& dispatcher, std::string_view line);
// The same answer line written to `out` piece by piece, so an answer of
// megabytes is never copied into a line of its own.
void write_answer_line(dispatch::Dispatcher& dispatcher, std::string_view line, std::ostream& out);

}  // namespace pellorin::driver
