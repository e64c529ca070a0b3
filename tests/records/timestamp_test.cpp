// Timestamps (texts, RFC 3339 and SQLite forms, epoch and Julian day, the
// injectable clock) and UUID v4.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include "records/timestamp.h"
#include "records/uuid.h"

namespace pellorin::records {
namespace {

Timestamp at(int y, int mo, int d, int h, int mi, int s, uint32_t ns = 0) {
  auto t = timestamp_from_civil(y, mo, d, h, mi, s, ns);
  EXPECT_TRUE(t.ok());
  return *t;
}

TEST(Timestamp, TextsCarryTheFewestFractionDigits) {
  struct Case {
    uint32_t nanos;
    std::string json;
  } cases[] = {
      {0, "2024-05-01T08:15:30Z"},
      {5000000, "2024-05-01T08:15:30.005Z"},
      {120000000, "2024-05-01T08:15:30.120Z"},
      {5000, "2024-05-01T08:15:30.000005Z"},
      {123456000, "2024-05-01T08:15:30.123456Z"},
      {123456700, "2024-05-01T08:15:30.123456700Z"},
      {1, "2024-05-01T08:15:30.000000001Z"},
  };
  for (const auto& c : cases) {
    Timestamp t = at(2024, 5, 1, 8, 15, 30, c.nanos);
    EXPECT_EQ(json_timestamp_text(t), c.json);
    std::string stored = c.json.substr(0, c.json.size() - 1) + "+00:00";
    EXPECT_EQ(stored_timestamp_text(t), stored);
    EXPECT_EQ(*parse_rfc3339(c.json), t);
    EXPECT_EQ(*parse_rfc3339(stored), t);
  }
  EXPECT_EQ(json_timestamp_text(Timestamp{kFirstTimestampSecond, 0}), "0000-01-01T00:00:00Z");
  EXPECT_EQ(json_timestamp_text(Timestamp{kLastTimestampSecond, 999999999}),
            "9999-12-31T23:59:59.999999999Z");
  EXPECT_EQ(json_timestamp_text(Timestamp{-1, 0}), "1969-12-31T23:59:59Z");
}

TEST(Timestamp, Rfc3339Reading) {
  struct Case {
    std::string text;
    std::string result;  // the JSON text, or the parser's failure
  } cases[] = {
      {"2024-05-01T16:15:30+08:00", "2024-05-01T08:15:30Z"},
      {"2024-05-01 08:15:30Z", "2024-05-01T08:15:30Z"},
      {"2024-05-01t08:15:30z", "2024-05-01T08:15:30Z"},
      {"2024-05-01T08:15:30uTc", "2024-05-01T08:15:30Z"},
      {"2024-05-01T08:15:30.5-01:30", "2024-05-01T09:45:30.500Z"},
      {"2024-05-01T08:15:30.1234567891Z", "2024-05-01T08:15:30.123456789Z"},
      {"2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00Z"},
      {"2024-05-01", "premature end of input"},
      {"2024-05-01T08:15:30", "premature end of input"},
      {"", "premature end of input"},
      {"2024-05-01T08:15:30.Z", "input contains invalid characters"},
      {"2024/05/01T08:15:30Z", "input contains invalid characters"},
      {"yesterday", "input contains invalid characters"},
      {"2024-05-01T08:15:30Zx", "trailing input"},
      {"2024-05-01T08:15:30+08:00 ", "trailing input"},
      {"2024-13-01T08:15:30Z", "input is out of range"},
      {"2024-05-01T24:00:00Z", "input is out of range"},
      {"2024-05-01T08:15:60Z", "input is out of range"},
      {"2024-05-01T08:15:30+24:00", "input is out of range"},
      {"0000-01-01T00:30:00+01:00", "input is out of range"},
      {"9999-12-31T23:30:00-01:00", "input is out of range"},
      {"2023-02-29T00:00:00Z", "no possible date and time matching input"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.text);
    EXPECT_EQ(t.ok() ? json_timestamp_text(*t) : t.error(), c.result) << c.text;
  }
}

TEST(Timestamp, SqliteTextsEpochAndJulianDay) {
  struct Case {
    std::string text;
    std::string result;
  } cases[] = {
      {"2024-05-01 08:15:30", "2024-05-01T08:15:30Z"},
      {"2024-05-01T08:15", "2024-05-01T08:15:00Z"},
      {"2024-05-01 08:15:30.250", "2024-05-01T08:15:30.250Z"},
      {"2024-05-01 08:15:30+02:00", "2024-05-01T06:15:30Z"},
      {"2024-05-01 08:15Z", "2024-05-01T08:15:00Z"},
      {"2024-05-01 08:15:30 x", "trailing input"},
      {"2024-05-01", "premature end of input"},
  };
  for (const auto& c : cases) {
    auto t = parse_sqlite_datetime(c.text);
    EXPECT_EQ(t.ok() ? json_timestamp_text(*t) : t.error(), c.result) << c.text;
  }
  EXPECT_EQ(json_timestamp_text(*timestamp_from_unix_seconds(0)), "1970-01-01T00:00:00Z");
  EXPECT_FALSE(timestamp_from_unix_seconds(kLastTimestampSecond + 1).ok());
  EXPECT_FALSE(timestamp_from_unix_seconds(kFirstTimestampSecond - 1).ok());
  EXPECT_FALSE(timestamp_from_unix_seconds(std::numeric_limits<int64_t>::min()).ok());
  EXPECT_EQ(json_timestamp_text(*timestamp_from_julian_day(2440587.5)), "1970-01-01T00:00:00Z");
  EXPECT_EQ(json_timestamp_text(*timestamp_from_julian_day(2460431.84410)), "2024-05-01T08:15:30.240Z");
  for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY), 1e300, -1e300, 1721059.0, 5373484.5})
    EXPECT_EQ(timestamp_from_julian_day(bad).error(), "input is out of range") << bad;
}

struct FixedClock : Clock {
  Timestamp t;
  Timestamp now() override { return t; }
};

TEST(Timestamp, ClockIsInjectable) {
  FixedClock fixed;
  fixed.t = Timestamp{1700000000, 123};
  set_clock(&fixed);
  EXPECT_EQ(now(), fixed.t);
  set_clock(nullptr);
  Timestamp real = now();
  EXPECT_GT(real.seconds, 1700000000);
  EXPECT_EQ(real.nanos % 100, 0u);  // the clock's unit is 100 ns
}

struct CountingSource : RandomSource {
  uint8_t next = 0;
  void fill(std::span<uint8_t> bytes) override {
    for (auto& b : bytes) b = next++;
  }
};

TEST(Uuid, VersionFourFromRandomBytes) {
  std::array<uint8_t, 16> ff;
  ff.fill(0xFF);
  EXPECT_EQ(uuid_v4_from_bytes(ff), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  CountingSource counting;
  set_random_source(&counting);
  EXPECT_EQ(new_uuid_v4(), "00010203-0405-4607-8809-0a0b0c0d0e0f");
  set_random_source(nullptr);
  std::set<std::string> seen;
  // Past several pages of the system's bytes.
  for (int i = 0; i < 1000; ++i) {
    std::string id = new_uuid_v4();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_TRUE(id[19] == '8' || id[19] == '9' || id[19] == 'a' || id[19] == 'b');
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Uuid, AForkedChildNeverRepeatsItsParent) {
  new_uuid_v4();  // the parent holds drawn bytes it has not used yet
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string id = new_uuid_v4();
    ssize_t n = ::write(fds[1], id.data(), id.size());
    ::_exit(n == static_cast<ssize_t>(id.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  char buffer[36];
  size_t got = 0;
  while (got < sizeof buffer) {
    ssize_t n = ::read(fds[0], buffer + got, sizeof buffer - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(got, sizeof buffer);
  EXPECT_NE(std::string(buffer, got), new_uuid_v4());
}

}  // namespace
}  // namespace pellorin::records
