#pragma once
// How the plugins answer the page: JSON text for values, the plain text for
// failures, and one text for a granted command that this build does not carry out.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "dispatch/command_table.h"
#include "records/json_value.h"

namespace pellorin::desktop::plugins {

inline dispatch::Answer answer(const Result<void>& r) {
  if (!r.ok()) return r.failure();
  return std::string("null");
}

inline dispatch::Answer answer(const Result<bool>& r) {
  if (!r.ok()) return r.failure();
  return std::string(*r ? "true" : "false");
}

inline dispatch::Answer answer(const Result<json::Value>& r) {
  if (!r.ok()) return r.failure();
  return json::to_compact(*r);
}

inline dispatch::Answer answer_text(std::string_view text) {
  std::string out;
  json::write_string(text, out);
  return out;
}

inline dispatch::Answer answer_optional_text(const std::optional<std::string>& text) {
  return text ? answer_text(*text) : dispatch::Answer(std::string("null"));
}

// "plugin:fs|open is not supported by this program"
inline Failure not_supported(std::string_view name) {
  return fail(std::string(name) + " is not supported by this program");
}

}  // namespace pellorin::desktop::plugins
