#include "library/command_support.h"

namespace pellorin::library {

Result<std::shared_ptr<database::Database>> database_of(const CallContext& ctx) {
  return ctx.state<database::Database>("db");
}

void add_command(CommandTable& table, std::string_view name, Answer (*body)(CallContext&)) {
  table.add(name, dispatch::sync_body(body));
}

}  // namespace pellorin::library
