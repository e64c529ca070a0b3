#pragma once
// What every library command shares: the database argument, adding a body to
// the command table, and the answers written as JSON.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "database/database.h"
#include "dispatch/command_table.h"
#include "records/phrase.h"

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

// The answer of a batch command: a JSON array of one entry per row, in row
// order, {"<record key>": the stored record} or {"error": the text that
// refused the row}.
class BatchAnswer {
 public:
  BatchAnswer() : out_("[") {}
  // Writes the stored record under `key` through `write(out)`.
  template <class Write>
  void add_record(std::string_view key, Write&& write) {
    open_entry(key);
    write(out_);
    out_ += '}';
  }
  void add_error(std::string_view text);
  std::string finish() && {
    out_ += ']';
    return std::move(out_);
  }

 private:
  void open_entry(std::string_view key);
  std::string out_;
  bool first_ = true;
};

// Address space for a large library's answer (10,000 phrases take about
// 4 MiB): only the pages written are touched, and the answer is not copied
// into ever larger buffers as it grows.
inline constexpr std::size_t kLargeAnswerReserve = std::size_t(16) << 20;

// Appends one compact JSON array of the phrases `read` hands to the function it
// is given, each written as it comes and none kept; fails as `read` fails.
template <class Read>
Result<void> append_phrases_json(std::string& out, Read&& read) {
  out += '[';
  bool first = true;
  auto each = [&out, &first](records::Phrase&& p) {
    if (!first) out += ',';
    first = false;
    records::phrase_to_json(p, out);
  };
  PELLORIN_TRY_VOID(read(each));
  out += ']';
  return ok();
}

}  // namespace pellorin::library
