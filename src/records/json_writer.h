#pragma once
// The JSON writer every record writer appends through: the compact form (no
// white space at all) and the pretty form of the export file (two spaces per
// level, one member or element per line, ": " after keys, "[]" for an empty
// array, nothing after the last bracket). Strings are escaped as json::write_string
// does. Writing cannot fail.

#include <cstdint>
#include <string>
#include <string_view>

#include "records/timestamp.h"

namespace pellorin::records {

class JsonWriter {
 public:
  enum class Layout { Compact, Pretty };

  // Appends to `out`; a pretty writer starts at nesting `depth`.
  explicit JsonWriter(std::string& out, Layout layout = Layout::Compact, int depth = 0)
      : out_(out), pretty_(layout == Layout::Pretty), depth_(depth) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // A member's key; its value is the next value written.
  void key(std::string_view name);

  void null();
  void boolean(bool b);
  void integer(int64_t n);
  void unsigned_integer(uint64_t n);
  void string(std::string_view text);
  void timestamp(Timestamp t);  // the JSON timestamp text, quoted

  std::string& out() { return out_; }
  bool pretty() const { return pretty_; }
  int depth() const { return depth_; }

 private:
  void open(char bracket);
  void close(char bracket);
  void before_value();

  std::string& out_;
  bool pretty_;
  int depth_;
  int open_ = 0;           // containers open in this writer
  bool first_ = false;      // no member or element yet in the innermost container
  bool after_key_ = false;  // the next value is a member's
};

}  // namespace pellorin::records
