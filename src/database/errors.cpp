#include "database/errors.h"

#include <cstring>

namespace pellorin::database {
namespace {

std::string prefixed(std::string_view prefix, std::string_view text) {
  std::string out(prefix);
  out += text;
  return out;
}

}  // namespace

std::string sqlite_error_text(int extended_code, std::string_view message) {
  std::string out = "error returned from database: (code: ";
  out += std::to_string(extended_code);
  out += ") ";
  out += message;
  return out;
}

std::string io_error_text(std::string_view io_text) { return prefixed("error communicating with database: ", io_text); }

std::string configuration_error_text(std::string_view detail) { return prefixed("error with configuration: ", detail); }

std::string invalid_data_text(std::string_view detail) { return prefixed("encountered unexpected or invalid data: ", detail); }

std::string os_error_text(int errno_value) {
  char buffer[256];
  // The GNU strerror_r answers a pointer that may or may not be the buffer.
  const char* message = strerror_r(errno_value, buffer, sizeof buffer);
  std::string out = message;
  out += " (os error ";
  out += std::to_string(errno_value);
  out += ")";
  return out;
}

}  // namespace pellorin::database
