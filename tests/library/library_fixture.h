#pragma once
// Test helpers for files, and a temporary database made by init_database, the library commands in a command
// table, and a dispatcher with a fake application handle. The guest's guide
// content is cleared, so each test starts from the small library it seeds; the
// clock is a test clock that moves 1 ms at every reading.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "database/database.h"
#include "dispatch/command_table.h"
#include "dispatch/fake_app_handle.h"
#include "dispatch/task_runtime.h"
#include "records/timestamp.h"

namespace pellorin::library::testing {

// The whole content of a file, and a file written with exactly `content`.
std::string slurp(const std::string& path);
void put(const std::string& path, const std::string& content);
// Runs `write` with the process's file-size limit lowered to `bytes`, so its
// writes to files fail partway (EFBIG), as on a full disk.
void with_file_size_limit(unsigned long bytes, const std::function<void()>& write);

// 2024-05-01T08:00:00Z, then 1 ms later at every reading.
class SteppingClock : public records::Clock {
 public:
  records::Timestamp now() override;
  int readings() const { return readings_; }

 private:
  std::atomic<int> readings_ = 0;
};

// The stored text of the clock's n-th reading (1 for the first).
std::string stored_time(int reading);

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  dispatch::Answer call(std::string_view command, std::string_view args_json = "{}");
  // The answer of a call that must succeed, or "" after reporting the failure.
  std::string ok(std::string_view command, std::string_view args_json = "{}");
  // The error text of a call that must fail.
  std::string err(std::string_view command, std::string_view args_json = "{}");

  // Rows of a query as "a|b|c" lines, NULL written as NULL: for comparing what
  // tables hold before and after a call.
  std::string dump(std::string_view sql);
  // The whole library of every user: the three tables.
  std::string dump_library();

  // Seeding with fixed times (2024-01-01T00:00:00+00:00) and is_dirty 0.
  void add_user(std::string_view id, std::string_view email = {});
  void add_category(std::string_view id, std::string_view user = "guest", int sort_order = 0,
                    int is_deleted = 0, std::string_view name = "c");
  void add_group(std::string_view id, std::string_view user = "guest",
                 std::string_view category_id = {}, int sort_order = 0, int is_deleted = 0,
                 std::string_view name = "g");
  void add_phrase(std::string_view id, std::string_view group_id, int sort_order = 0,
                  int is_deleted = 0, std::string_view user = "guest", std::string_view text = "t",
                  std::string_view title = {});
  void sql(std::string_view statement);

  std::string dir_;
  std::shared_ptr<database::Database> db_;
  SteppingClock clock_;
  dispatch::FakeAppHandle app_;
  dispatch::CommandTable table_;
  std::unique_ptr<dispatch::TaskRuntime> runtime_;
  std::unique_ptr<dispatch::Dispatcher> dispatcher_;
};

}  // namespace pellorin::library::testing
