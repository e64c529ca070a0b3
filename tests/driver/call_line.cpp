#include "call_line.h"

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

std::string answer_call_line(dispatch::Dispatcher& dispatcher, std::string_view line) {
  auto answer = [&]() -> dispatch::Answer {
    PELLORIN_TRY(Call call, read_call(line));
    return dispatcher.invoke_blocking(std::move(call.name), std::move(call.args));
  }();
  std::string out;
  if (answer.ok()) {
    // The whole line in one allocation: an answer may be megabytes long.
    out.reserve(answer.value().size() + 7);
    out = "{\"ok\":";
    out += answer.value();
  } else {
    out = "{\"err\":";
    json::write_string(answer.error(), out);
  }
  out += '}';
  return out;
}

}  // namespace pellorin::driver
