#pragma once
// What every library command shares: the database argument, adding a body to
// the command table, and the answers written as JSON.

#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "database/database.h"
#include "dispatch/command_table.h"

namespace pellorin::library {

using dispatch::Answer;
using dispatch::CallContext;
using dispatch::CommandTable;

// The managed `Database`, the argument "db" that every library command reads
// first.
Result<std::shared_ptr<database::Database>> database_of(const CallContext& ctx);

// Fills in the body of `name`: a synchronous function run as the command's task.
void add_command(CommandTable& table, std::string_view name, Answer (*body)(CallContext&));

// The answer of a command that only acts.
inline Answer null_answer() { return std::string("null"); }

// The answer written by a record writer (`write(value, out)`).
template <class T>
Answer json_answer(const T& value, void (*write)(const T&, std::string&)) {
  std::string out;
  write(value, out);
  return out;
}

}  // namespace pellorin::library
