#include "dispatch/call_args.h"

#include "records/value_reader.h"

namespace pellorin::dispatch {

CallArgs::CallArgs(std::string command, json::Value object)
    : command_(std::move(command)), object_(std::move(object)) {}

CallArgs CallArgs::bytes_payload(std::string command) {
  CallArgs args(std::move(command), json::Value());
  args.bytes_ = true;
  return args;
}

Failure CallArgs::missing(std::string_view key) const {
  return wrap(key, "command " + command_ + " missing required key " + std::string(key));
}

Failure CallArgs::wrap(std::string_view key, std::string_view reader_text) const {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command_;
  text += "`: ";
  text += reader_text;
  return fail(std::move(text));
}

// Arguments that are not an object hold no keys: every argument is absent.
Result<const json::Value*> CallArgs::required(std::string_view key) const {
  if (bytes_) {
    return fail("command " + command_ + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  }
  const json::Value* v = object_.find(key);
  if (v == nullptr) return missing(key);
  return v;
}

Result<const json::Value*> CallArgs::optional(std::string_view key) const {
  if (bytes_) return required(key);
  const json::Value* v = object_.find(key);
  if (v == nullptr || v->is_null()) return static_cast<const json::Value*>(nullptr);
  return v;
}

namespace {

// A required argument: present, then read by the kind's value reader, whose
// failure the frame wraps.
template <class T>
Result<T> read_required(const CallArgs& args, std::string_view key, Result<T> (*reader)(const json::Value&)) {
  PELLORIN_TRY(const json::Value* v, args.required(key));
  auto r = reader(*v);
  if (!r.ok()) return args.wrap(key, r.error());
  return r;
}

template <class T>
Result<std::optional<T>> read_optional(const CallArgs& args, std::string_view key,
                                       Result<T> (*reader)(const json::Value&)) {
  PELLORIN_TRY(const json::Value* v, args.optional(key));
  if (v == nullptr) return std::optional<T>();
  auto r = reader(*v);
  if (!r.ok()) return args.wrap(key, r.error());
  return std::optional<T>(std::move(r).value());
}

}  // namespace

Result<std::string> CallArgs::text(std::string_view key) const {
  return read_required(*this, key, &records::text_from_value);
}

Result<std::optional<std::string>> CallArgs::optional_text(std::string_view key) const {
  return read_optional(*this, key, &records::text_from_value);
}

Result<std::string> CallArgs::user_id_or_guest(std::string_view key) const {
  PELLORIN_TRY(auto id, optional_text(key));
  return id ? std::move(*id) : std::string("guest");
}

Result<uint64_t> CallArgs::window_handle(std::string_view key) const {
  return read_required(*this, key, &records::window_handle_from_value);
}

Result<std::optional<uint64_t>> CallArgs::optional_window_handle(std::string_view key) const {
  return read_optional(*this, key, &records::window_handle_from_value);
}

Result<int32_t> CallArgs::i32(std::string_view key) const {
  return read_required(*this, key, &records::i32_from_value);
}

Result<std::optional<int32_t>> CallArgs::optional_i32(std::string_view key) const {
  return read_optional(*this, key, &records::i32_from_value);
}

Result<bool> CallArgs::boolean(std::string_view key) const {
  return read_required(*this, key, &records::bool_from_value);
}

Result<OrderList> CallArgs::order_list(std::string_view key) const {
  return read_required(*this, key, &records::order_list_from_value);
}

}  // namespace pellorin::dispatch
