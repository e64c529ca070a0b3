#include "call_line.h"

#include <sstream>

#include "records/value_reader.h"

namespace pellorin::driver {
namespace {

constexpr std::string_view kExpectMap = "a map";

struct Call {
  std::string name;
  json::Value args;
};

Result<Call> read_call(std::string_view line) {
  PELLORIN_TRY(json::Value v, json::parse(line));
  if (!v.is_object()) return records::invalid_type_failure(v, kExpectMap);
  const json::Value* cmd = v.find("cmd");
  if (cmd == nullptr) return records::missing_field_failure("cmd");
  PELLORIN_TRY(std::string name, records::text_from_value(*cmd));
  json::Value args = json::Object{};
  if (const json::Value* a = v.find("args"); a != nullptr && !a->is_null()) {
    if (!a->is_object()) return records::invalid_type_failure(*a, kExpectMap);
    args = *a;
  }
  return Call{std::move(name), std::move(args)};
}

}  // namespace

void write_answer_line(dispatch::Dispatcher& dispatcher, std::string_view line, std::ostream& out) {
  auto answer = [&]() -> dispatch::Answer {
    PELLORIN_TRY(Call call, read_call(line));
    return dispatcher.invoke_blocking(std::move(call.name), std::move(call.args));
  }();
  if (answer.ok()) {
    out << "{\"ok\":" << answer.value() << '}';
  } else {
    std::string text;
    json::write_string(answer.error(), text);
    out << "{\"err\":" << text << '}';
  }
}

std::string answer_call_line(dispatch::Dispatcher& dispatcher, std::string_view line) {
  std::ostringstream out;
  write_answer_line(dispatcher, line, out);
  return std::move(out).str();
}

}  // namespace pellorin::driver
