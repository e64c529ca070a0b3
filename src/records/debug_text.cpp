#include "records/debug_text.h"

#include "records/json_value.h"
#include "records/number_text.h"

namespace pellorin::records {

DebugText::DebugText(std::string& out, std::string_view type_name) : out_(out) {
  out_ += type_name;
  out_ += " { ";
}

std::string& DebugText::field(std::string_view key) {
  if (!first_) out_ += ", ";
  first_ = false;
  out_ += key;
  out_ += ": ";
  return out_;
}

void DebugText::finish() {
  if (first_) {
    out_.pop_back();  // "Name {}" for a record without fields
    out_ += '}';
    return;
  }
  out_ += " }";
}

// Texts are quoted exactly as the JSON writer quotes them.
void debug_value(std::string& out, std::string_view text) { json::write_string(text, out); }
void debug_value(std::string& out, const std::string& text) { json::write_string(text, out); }
void debug_value(std::string& out, int32_t n) { append_int(n, out); }
void debug_value(std::string& out, bool b) { out += b ? "true" : "false"; }
void debug_value(std::string& out, Timestamp t) { append_json_timestamp_text(t, out); }

}  // namespace pellorin::records
