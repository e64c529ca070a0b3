#include "library/command_support.h"

#include "records/json_value.h"

namespace pellorin::library {

Result<std::shared_ptr<database::Database>> database_of(const CallContext& ctx) {
  return ctx.state<database::Database>("db");
}

void add_command(CommandTable& table, std::string_view name, Answer (*body)(CallContext&)) {
  table.add(name, dispatch::sync_body(body));
}

void BatchAnswer::open_entry(std::string_view key) {
  if (!first_) out_ += ',';
  first_ = false;
  out_ += "{\"";
  out_ += key;
  out_ += "\":";
}

void BatchAnswer::add_error(std::string_view text) {
  open_entry("error");
  json::write_string(text, out_);
  out_ += '}';
}

}  // namespace pellorin::library
