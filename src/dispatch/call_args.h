#pragma once
// The argument frame: how a command reads its arguments from the call's JSON
// object by key, with the frame's exact failure texts:
//   "invalid args `{key}` for command `{command}`: command {command} missing required key {key}"
//   "invalid args `{key}` for command `{command}`: " + the reader's text
//   "command {command} expected a value for key {key} but the IPC call used a bytes payload"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "records/json_value.h"

namespace pellorin::dispatch {

using OrderList = std::vector<std::pair<std::string, int32_t>>;

class CallArgs {
 public:
  CallArgs(std::string command, json::Value object);
  // A call whose arguments came as raw bytes: every keyed read fails.
  static CallArgs bytes_payload(std::string command);

  const std::string& command() const { return command_; }
  const json::Value& object() const { return object_; }

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  // `user_id` read as optional text, absent meaning "guest".
  Result<std::string> user_id_or_guest(std::string_view key = "user_id") const;
  Result<uint64_t> window_handle(std::string_view key) const;
  Result<std::optional<uint64_t>> optional_window_handle(std::string_view key) const;
  Result<int32_t> i32(std::string_view key) const;
  Result<std::optional<int32_t>> optional_i32(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<OrderList> order_list(std::string_view key) const;

  // A record argument: `from_value` is the record's value reader, whose failure
  // text the frame wraps.
  template <class R>
  Result<R> record(std::string_view key, Result<R> (*from_value)(const json::Value&)) const {
    auto v = required(key);
    if (!v.ok()) return v.failure();
    auto r = from_value(*v.value());
    if (!r.ok()) return wrap(key, r.error());
    return r;
  }

  // The frame's texts, for the readers above and for command modules that read
  // a kind of their own.
  Failure missing(std::string_view key) const;
  Failure wrap(std::string_view key, std::string_view reader_text) const;
  // The value under the key: absent fails with missing(); a bytes payload fails
  // with its own text.
  Result<const json::Value*> required(std::string_view key) const;
  // The value, or nullptr when absent or null.
  Result<const json::Value*> optional(std::string_view key) const;

 private:
  std::string command_;
  json::Value object_;
  bool bytes_ = false;
};

}  // namespace pellorin::dispatch
