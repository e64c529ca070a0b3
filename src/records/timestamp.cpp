#include "records/timestamp.h"

#include <atomic>
#include <cmath>
#include <ctime>

namespace pellorin::records {
namespace {

std::atomic<Clock*> g_clock{nullptr};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month, day;
};

Civil civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

bool leap_year(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

unsigned days_in_month(int y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : kDays[m - 1];
}

void append_digits(std::string& out, int64_t value, int width) {
  char buf[20];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<size_t>(width));
}

void append_text_body(Timestamp t, std::string& out) {
  const int64_t days = t.seconds >= 0 ? t.seconds / 86400 : (t.seconds - 86399) / 86400;
  const int64_t secs = t.seconds - days * 86400;
  const Civil c = civil_from_days(days);
  append_digits(out, c.year, 4);
  out += '-';
  append_digits(out, c.month, 2);
  out += '-';
  append_digits(out, c.day, 2);
  out += 'T';
  append_digits(out, secs / 3600, 2);
  out += ':';
  append_digits(out, secs / 60 % 60, 2);
  out += ':';
  append_digits(out, secs % 60, 2);
  // The fewest of 0, 3, 6 or 9 digits that hold the nanoseconds exactly.
  if (t.nanos == 0) return;
  out += '.';
  if (t.nanos % 1000000 == 0) append_digits(out, t.nanos / 1000000, 3);
  else if (t.nanos % 1000 == 0) append_digits(out, t.nanos / 1000, 6);
  else append_digits(out, t.nanos, 9);
}

// A small scanner over the date-time grammars. Syntax is checked first, the
// ranges of the fields after, so a short text is "premature end of input" even
// where a field it holds is out of range.
class TimeScanner {
 public:
  explicit TimeScanner(std::string_view text) : s_(text) {}

  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  void skip() { ++i_; }

  Result<int> digits(int count) {
    int v = 0;
    for (int k = 0; k < count; ++k) {
      if (at_end()) return fail(std::string(kTimePrematureEnd));
      const char c = s_[i_];
      if (c < '0' || c > '9') return fail(std::string(kTimeInvalidCharacters));
      v = v * 10 + (c - '0');
      ++i_;
    }
    return v;
  }

  Result<void> expect(char want) {
    if (at_end()) return fail(std::string(kTimePrematureEnd));
    if (s_[i_] != want) return fail(std::string(kTimeInvalidCharacters));
    ++i_;
    return ok();
  }

  Result<void> expect_one_of(std::string_view set) {
    if (at_end()) return fail(std::string(kTimePrematureEnd));
    if (set.find(s_[i_]) == std::string_view::npos) return fail(std::string(kTimeInvalidCharacters));
    ++i_;
    return ok();
  }

  // ".digits" when a "." comes; digits past the ninth are dropped.
  Result<uint32_t> fraction() {
    if (at_end() || s_[i_] != '.') return 0u;
    ++i_;
    uint32_t nanos = 0;
    int n = 0;
    while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') {
      if (n < 9) nanos = nanos * 10 + static_cast<uint32_t>(s_[i_] - '0');
      ++n;
      ++i_;
    }
    if (n == 0) return at_end() ? fail(std::string(kTimePrematureEnd)) : fail(std::string(kTimeInvalidCharacters));
    for (; n < 9; ++n) nanos *= 10;
    return nanos;
  }

  // "+hh:mm" / "-hh:mm" after its sign was seen; the offset in seconds east.
  Result<int> numeric_offset() {
    const int sign = s_[i_] == '-' ? -1 : 1;
    ++i_;
    PELLORIN_TRY(int h, digits(2));
    PELLORIN_TRY_VOID(expect(':'));
    PELLORIN_TRY(int m, digits(2));
    if (h > 23 || m > 59) return fail(std::string(kTimeOutOfRange));
    return sign * (h * 3600 + m * 60);
  }

  Result<void> end() {
    if (!at_end()) return fail(std::string(kTimeTrailingInput));
    return ok();
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint32_t nanos = 0;
};

// YYYY-MM-DD, one of `separators`, HH:MM: the start both grammars share.
Result<void> read_date_hour_minute(TimeScanner& sc, Fields& f, std::string_view separators) {
  PELLORIN_TRY(f.year, sc.digits(4));
  PELLORIN_TRY_VOID(sc.expect('-'));
  PELLORIN_TRY(f.month, sc.digits(2));
  PELLORIN_TRY_VOID(sc.expect('-'));
  PELLORIN_TRY(f.day, sc.digits(2));
  PELLORIN_TRY_VOID(sc.expect_one_of(separators));
  PELLORIN_TRY(f.hour, sc.digits(2));
  PELLORIN_TRY_VOID(sc.expect(':'));
  PELLORIN_TRY(f.minute, sc.digits(2));
  return ok();
}

Result<Timestamp> resolve(const Fields& f, int offset_seconds) {
  PELLORIN_TRY(Timestamp local, timestamp_from_civil(f.year, f.month, f.day, f.hour, f.minute,
                                                     f.second, f.nanos));
  Timestamp utc{local.seconds - offset_seconds, local.nanos};
  if (utc.seconds < kFirstTimestampSecond || utc.seconds > kLastTimestampSecond)
    return fail(std::string(kTimeOutOfRange));
  return utc;
}

bool ascii_lower_is(char c, char lower) { return (c | 0x20) == lower; }

}  // namespace

Result<Timestamp> timestamp_from_civil(int year, int month, int day, int hour, int minute,
                                       int second, uint32_t nanos) {
  if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || nanos > 999999999)
    return fail(std::string(kTimeOutOfRange));
  if (static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month)))
    return fail(std::string(kTimeImpossible));
  const int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return Timestamp{days * 86400 + hour * 3600 + minute * 60 + second, nanos};
}

Timestamp now() {
  if (Clock* c = g_clock.load(std::memory_order_acquire)) return c->now();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The system clock's unit is 100 ns, as every stored time has always had it.
  return Timestamp{static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec / 100 * 100)};
}

void set_clock(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

void append_json_timestamp_text(Timestamp t, std::string& out) {
  append_text_body(t, out);
  out += 'Z';
}

void append_stored_timestamp_text(Timestamp t, std::string& out) {
  append_text_body(t, out);
  out += "+00:00";
}

std::string json_timestamp_text(Timestamp t) {
  std::string s;
  append_json_timestamp_text(t, s);
  return s;
}

std::string stored_timestamp_text(Timestamp t) {
  std::string s;
  append_stored_timestamp_text(t, s);
  return s;
}

Result<Timestamp> parse_rfc3339(std::string_view text) {
  TimeScanner sc(text);
  Fields f;
  PELLORIN_TRY_VOID(read_date_hour_minute(sc, f, "Tt "));
  PELLORIN_TRY_VOID(sc.expect(':'));
  PELLORIN_TRY(f.second, sc.digits(2));
  PELLORIN_TRY(f.nanos, sc.fraction());
  if (sc.at_end()) return fail(std::string(kTimePrematureEnd));
  int offset = 0;
  const char c = sc.peek();
  if (c == 'Z' || c == 'z') {
    sc.skip();
  } else if (c == 'U' || c == 'u') {
    sc.skip();
    for (char want : {'t', 'c'}) {
      if (sc.at_end()) return fail(std::string(kTimePrematureEnd));
      if (!ascii_lower_is(sc.peek(), want)) return fail(std::string(kTimeInvalidCharacters));
      sc.skip();
    }
  } else if (c == '+' || c == '-') {
    PELLORIN_TRY(offset, sc.numeric_offset());
  } else {
    return fail(std::string(kTimeInvalidCharacters));
  }
  PELLORIN_TRY_VOID(sc.end());
  return resolve(f, offset);
}

Result<Timestamp> parse_sqlite_datetime(std::string_view text) {
  TimeScanner sc(text);
  Fields f;
  PELLORIN_TRY_VOID(read_date_hour_minute(sc, f, "T "));
  if (!sc.at_end() && sc.peek() == ':') {
    sc.skip();
    PELLORIN_TRY(f.second, sc.digits(2));
    PELLORIN_TRY(f.nanos, sc.fraction());
  }
  int offset = 0;
  if (!sc.at_end()) {
    const char c = sc.peek();
    if (c == 'Z') sc.skip();
    else if (c == '+' || c == '-') {
      PELLORIN_TRY(offset, sc.numeric_offset());
    } else {
      return fail(std::string(kTimeTrailingInput));
    }
  }
  PELLORIN_TRY_VOID(sc.end());
  return resolve(f, offset);
}

Result<Timestamp> timestamp_from_unix_seconds(int64_t seconds) {
  if (seconds < kFirstTimestampSecond || seconds > kLastTimestampSecond)
    return fail(std::string(kTimeOutOfRange));
  return Timestamp{seconds, 0};
}

Result<Timestamp> timestamp_from_julian_day(double day) {
  // 2440587.5 is the Julian day of the epoch.
  constexpr double kEpochDay = 2440587.5;
  if (!std::isfinite(day)) return fail(std::string(kTimeOutOfRange));
  const double ms = std::round((day - kEpochDay) * 86400000.0);
  constexpr double kFirstMs = static_cast<double>(kFirstTimestampSecond) * 1000.0;
  constexpr double kLastMs = static_cast<double>(kLastTimestampSecond) * 1000.0 + 999.0;
  if (!(ms >= kFirstMs && ms <= kLastMs)) return fail(std::string(kTimeOutOfRange));
  const int64_t total = static_cast<int64_t>(ms);
  int64_t secs = total / 1000;
  int64_t rem = total % 1000;
  if (rem < 0) {
    rem += 1000;
    --secs;
  }
  return Timestamp{secs, static_cast<uint32_t>(rem) * 1000000u};
}

}  // namespace pellorin::records
