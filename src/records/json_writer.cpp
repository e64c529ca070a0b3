#include "records/json_writer.h"

#include "records/json_value.h"
#include "records/number_text.h"

namespace pellorin::records {

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_ == 0) return;  // the writer's outermost value
  if (!first_) out_ += ',';
  first_ = false;
  if (pretty_) {
    out_ += '\n';
    out_.append(static_cast<size_t>(depth_) * 2, ' ');
  }
}

void JsonWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  ++depth_;
  ++open_;
  first_ = true;
}

void JsonWriter::close(char bracket) {
  --depth_;
  --open_;
  if (pretty_ && !first_) {
    out_ += '\n';
    out_.append(static_cast<size_t>(depth_) * 2, ' ');
  }
  out_ += bracket;
  first_ = false;
}

void JsonWriter::key(std::string_view name) {
  before_value();
  json::write_string(name, out_);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void JsonWriter::integer(int64_t n) {
  before_value();
  append_int(n, out_);
}

void JsonWriter::unsigned_integer(uint64_t n) {
  before_value();
  append_uint(n, out_);
}

void JsonWriter::string(std::string_view text) {
  before_value();
  json::write_string(text, out_);
}

void JsonWriter::timestamp(Timestamp t) {
  before_value();
  out_ += '"';
  append_json_timestamp_text(t, out_);
  out_ += '"';
}

}  // namespace pellorin::records
