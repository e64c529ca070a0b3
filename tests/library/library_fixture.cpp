#include "library_fixture.h"

#include <stdlib.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "database/init.h"
#include "library/register.h"
#include "records/json_value.h"

namespace pellorin::library::testing {

namespace {
constexpr std::string_view kSeedTime = "2024-01-01T00:00:00+00:00";

records::Timestamp reading(int n) {
  auto base = records::timestamp_from_civil(2024, 5, 1, 8, 0, 0).value();
  base.nanos = static_cast<uint32_t>(n) * 1'000'000u;
  return base;
}
}  // namespace

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

void with_file_size_limit(unsigned long bytes, const std::function<void()>& write) {
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit low = saved;
  low.rlim_cur = bytes;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
  write();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
}

records::Timestamp SteppingClock::now() { return reading(++readings_); }

std::string stored_time(int n) { return records::stored_timestamp_text(reading(n)); }

void LibraryTest::SetUp() {
  char tmpl[] = "/tmp/pellorin-library-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  dir_ = tmpl;
  std::ostringstream quiet;
  database::InitOptions options;
  options.out = &quiet;
  options.err = &quiet;
  auto db = database::init_database(dir_ + "/pellorin.db", options);
  ASSERT_TRUE(db.ok()) << db.error();
  db_ = std::make_shared<database::Database>(std::move(db).value());
  app_.state().manage(db_);
  register_library_commands(table_);
  runtime_ = std::make_unique<dispatch::TaskRuntime>(4);
  dispatcher_ = std::make_unique<dispatch::Dispatcher>(table_, app_, *runtime_);
  sql("DELETE FROM phrases");
  sql("DELETE FROM phrase_groups");
  sql("DELETE FROM categories");
  add_user("alice", "alice@example.com");
  records::set_clock(&clock_);
}

void LibraryTest::TearDown() {
  records::set_clock(nullptr);
  dispatcher_.reset();
  runtime_.reset();
  if (db_) db_->close();
  std::filesystem::remove_all(dir_);
}

dispatch::Answer LibraryTest::call(std::string_view command, std::string_view args_json) {
  auto args = json::parse(args_json);
  if (!args.ok()) return fail("test arguments: " + args.error());
  return dispatcher_->invoke_blocking(std::string(command), std::move(args).value());
}

std::string LibraryTest::ok(std::string_view command, std::string_view args_json) {
  auto a = call(command, args_json);
  if (!a.ok()) {
    ADD_FAILURE() << command << " " << args_json << " failed: " << a.error();
    return "";
  }
  return a.value();
}

std::string LibraryTest::err(std::string_view command, std::string_view args_json) {
  auto a = call(command, args_json);
  if (a.ok()) {
    ADD_FAILURE() << command << " " << args_json << " answered " << a.value();
    return "";
  }
  return a.error();
}

std::string LibraryTest::dump(std::string_view query) {
  auto rows = db_->fetch_all(query);
  if (!rows.ok()) {
    ADD_FAILURE() << query << ": " << rows.error();
    return "";
  }
  std::string out;
  for (const auto& row : rows.value()) {
    for (int i = 0; i < row.column_count(); ++i) {
      if (i) out += '|';
      auto c = row.column(i);
      switch (c.storage) {
        case records::StorageClass::Null: out += "NULL"; break;
        case records::StorageClass::Integer: out += std::to_string(c.integer); break;
        case records::StorageClass::Real: out += std::to_string(c.real); break;
        default: out += c.bytes;
      }
    }
    out += '\n';
  }
  return out;
}

std::string LibraryTest::dump_library() {
  return dump("SELECT * FROM categories ORDER BY id") + "--\n" +
         dump("SELECT * FROM phrase_groups ORDER BY id") + "--\n" +
         dump("SELECT * FROM phrases ORDER BY id");
}

void LibraryTest::sql(std::string_view statement) {
  auto r = db_->execute(statement);
  ASSERT_TRUE(r.ok()) << statement << ": " << r.error();
}

static database::SqlValue optional_text(std::string_view v) {
  if (v.empty()) return nullptr;
  return v;
}

void LibraryTest::add_user(std::string_view id, std::string_view email) {
  auto r = db_->execute(
      "INSERT INTO users (id, email, display_name, avatar_url, provider, created_at, updated_at, "
      "last_login_at) VALUES (?, ?, ?, NULL, 'email', ?, ?, NULL)",
      {id, optional_text(email), id, kSeedTime, kSeedTime});
  ASSERT_TRUE(r.ok()) << r.error();
}

void LibraryTest::add_category(std::string_view id, std::string_view user, int sort_order,
                               int is_deleted, std::string_view name) {
  auto r = db_->execute(
      "INSERT INTO categories (id, user_id, name, color, sort_order, is_deleted, deleted_at, "
      "is_dirty, created_at, updated_at) VALUES (?, ?, ?, NULL, ?, ?, ?, 0, ?, ?)",
      {id, user, name, sort_order, is_deleted, is_deleted ? database::SqlValue(kSeedTime) : nullptr,
       kSeedTime, kSeedTime});
  ASSERT_TRUE(r.ok()) << r.error();
}

void LibraryTest::add_group(std::string_view id, std::string_view user, std::string_view category_id,
                            int sort_order, int is_deleted, std::string_view name) {
  auto r = db_->execute(
      "INSERT INTO phrase_groups (id, user_id, name, color, category_id, sort_order, is_deleted, "
      "deleted_at, is_dirty, created_at, updated_at) VALUES (?, ?, ?, '#fff', ?, ?, ?, ?, 0, ?, ?)",
      {id, user, name, optional_text(category_id), sort_order, is_deleted,
       is_deleted ? database::SqlValue(kSeedTime) : nullptr, kSeedTime, kSeedTime});
  ASSERT_TRUE(r.ok()) << r.error();
}

void LibraryTest::add_phrase(std::string_view id, std::string_view group_id, int sort_order,
                             int is_deleted, std::string_view user, std::string_view text,
                             std::string_view title) {
  auto r = db_->execute(
      "INSERT INTO phrases (id, user_id, text, title, title_color, group_id, hotkey, sort_order, "
      "is_deleted, deleted_at, is_dirty, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, NULL, ?, 'F1', ?, ?, ?, 0, ?, ?)",
      {id, user, text, optional_text(title), group_id, sort_order, is_deleted,
       is_deleted ? database::SqlValue(kSeedTime) : nullptr, kSeedTime, kSeedTime});
  ASSERT_TRUE(r.ok()) << r.error();
}

}  // namespace pellorin::library::testing
