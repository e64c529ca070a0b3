#pragma once
// The database layer's error texts, built here and nowhere else. These texts reach
// the page unchanged when a command fails, so their wording is fixed:
//
//   SQLite reported an error   "error returned from database: (code: {code}) {message}"
//   I/O failure                "error communicating with database: {I/O error text}"
//   bad connection settings    "error with configuration: {detail}"
//   single-row query, no row   "no rows returned by a query that expected to return at least one row"
//   missing column             "no column found for name: {name}"
//   undecodable column         "error occurred while decoding column \"{name}\": {reason}"
//   pool wait ran out          "pool timed out while waiting for an open connection"
//   pool closed                "attempted to acquire a connection on a closed pool"
//   worker stopped             "attempted to communicate with a crashed background worker"
//   invalid data               "encountered unexpected or invalid data: {detail}"
//
// The column texts are the records' own (records/row_decode.h); they are repeated
// in this list only so that the whole family can be read in one place.

#include <string>
#include <string_view>

#include "common/result.h"

namespace pellorin::database {

inline constexpr std::string_view kRowNotFound =
    "no rows returned by a query that expected to return at least one row";
inline constexpr std::string_view kPoolTimedOut = "pool timed out while waiting for an open connection";
inline constexpr std::string_view kPoolClosed = "attempted to acquire a connection on a closed pool";
inline constexpr std::string_view kWorkerCrashed =
    "attempted to communicate with a crashed background worker";

// {code} is SQLite's extended result code in decimal, {message} its error message.
std::string sqlite_error_text(int extended_code, std::string_view message);
std::string io_error_text(std::string_view io_text);
std::string configuration_error_text(std::string_view detail);
std::string invalid_data_text(std::string_view detail);

// An operating-system error as I/O texts carry it: the system message followed by
// " (os error {code})", e.g. "Permission denied (os error 13)".
std::string os_error_text(int errno_value);

inline Failure sqlite_failure(int extended_code, std::string_view message) {
  return fail(sqlite_error_text(extended_code, message));
}
inline Failure io_failure(std::string_view io_text) { return fail(io_error_text(io_text)); }

}  // namespace pellorin::database
