#pragma once
// UTC instants with nanosecond precision, their two texts and their readings.
//
// The JSON timestamp text ends "Z", the stored timestamp text (the only form bound
// into statements) ends "+00:00"; both carry a fraction of 0, 3, 6 or 9 digits,
// the fewest that hold the nanoseconds exactly. Texts exist for the years 0000 to
// 9999; every reader refuses instants outside them, so making a text never fails.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pellorin::records {

struct Timestamp {
  int64_t seconds = 0;   // since 1970-01-01T00:00:00Z
  uint32_t nanos = 0;    // 0 to 999,999,999

  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// The first and last seconds that have texts: 0000-01-01T00:00:00Z and
// 9999-12-31T23:59:59Z.
inline constexpr int64_t kFirstTimestampSecond = -62167219200;
inline constexpr int64_t kLastTimestampSecond = 253402300799;

// A timestamp from civil UTC fields; fails with "input is out of range" for a
// field outside its range or a year outside 0..9999, and with "no possible date
// and time matching input" for a day the month does not have.
Result<Timestamp> timestamp_from_civil(int year, int month, int day, int hour, int minute,
                                       int second, uint32_t nanos = 0);

// The current time. Read from the system clock in units of 100 ns, unless a test
// has installed a clock of its own.
Timestamp now();

// A clock a test installs in place of the system clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Timestamp now() = 0;
};
// Installs `clock` (not owned; nullptr restores the system clock). Meant for tests,
// which install one before the code under test runs.
void set_clock(Clock* clock);

// "2024-05-01T08:15:30.120Z" and "2024-05-01T08:15:30.120+00:00".
void append_json_timestamp_text(Timestamp t, std::string& out);
void append_stored_timestamp_text(Timestamp t, std::string& out);
std::string json_timestamp_text(Timestamp t);
std::string stored_timestamp_text(Timestamp t);

// The date-time parser's texts.
inline constexpr std::string_view kTimeInvalidCharacters = "input contains invalid characters";
inline constexpr std::string_view kTimePrematureEnd = "premature end of input";
inline constexpr std::string_view kTimeTrailingInput = "trailing input";
inline constexpr std::string_view kTimeOutOfRange = "input is out of range";
inline constexpr std::string_view kTimeImpossible = "no possible date and time matching input";
inline constexpr std::string_view kTimeNotEnough = "input is not enough for unique date and time";

// RFC 3339: YYYY-MM-DD, "T", "t" or a space, HH:MM:SS with an optional fraction
// (digits past the ninth are dropped), then "Z", "z", "UTC" in any letter case or
// an offset +hh:mm / -hh:mm. The instant is held in UTC. Fails with one of the six
// texts above.
Result<Timestamp> parse_rfc3339(std::string_view text);

// SQLite's own date-time texts, which a stored time may also hold:
// YYYY-MM-DD HH:MM or YYYY-MM-DD HH:MM:SS[.fraction], with a space or "T" between
// date and time, followed by "Z", an offset +hh:mm / -hh:mm, or nothing (UTC).
// Fails with the parser's texts.
Result<Timestamp> parse_sqlite_datetime(std::string_view text);

// Seconds since the epoch, and a Julian day number, within the years 0..9999;
// fail (with "input is out of range") outside them, on NaN and on infinities.
// A Julian day is rounded to the nearest millisecond, the unit SQLite itself
// computes in.
Result<Timestamp> timestamp_from_unix_seconds(int64_t seconds);
Result<Timestamp> timestamp_from_julian_day(double day);

}  // namespace pellorin::records
