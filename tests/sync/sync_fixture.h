#pragma once
// A local library (a fresh database file with one signed-in user) wired to the
// four sync commands, and the fake cloud holding that user's account. Shared by
// the sync tests and the sync benchmark.

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "database/database.h"
#include "database/init.h"
#include "dispatch/command_table.h"
#include "dispatch/fake_app_handle.h"
#include "dispatch/task_runtime.h"
#include "fake_cloud/fake_cloud.h"
#include "records/json_value.h"
#include "records/timestamp.h"
#include "sync/register.h"

namespace pellorin::sync_test {

inline records::Timestamp at(int64_t seconds, uint32_t millis = 0) {
  return records::Timestamp{1'767'225'600 + seconds, millis * 1'000'000};  // from 2026-01-01
}

inline std::string stored(records::Timestamp t) { return records::stored_timestamp_text(t); }

// One local program: its database, command table and dispatcher.
class LocalLibrary {
 public:
  explicit LocalLibrary(const std::string& user_id, sync::SyncEnvironment env = default_env())
      : user_id_(user_id) {
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("pellorin-sync-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(dir_);
    database::InitOptions options;
    options.out = &quiet_;
    options.err = &quiet_;
    auto db = database::init_database((dir_ / "pellorin.db").string(), options);
    if (!db.ok()) throw std::runtime_error(db.error());
    db_ = std::make_shared<database::Database>(db.value());
    app_.state().manage(db_);
    exec("INSERT INTO users (id, email, display_name, avatar_url, provider, created_at, updated_at) "
         "VALUES (?, ?, 'Tester', NULL, 'email', ?, ?)",
         {user_id, user_id + "@example.com", stored(at(0)), stored(at(0))});
    sync::register_sync_commands(table_, std::move(env));
    dispatcher_ = std::make_unique<dispatch::Dispatcher>(table_, app_, runtime_);
  }
  ~LocalLibrary() {
    dispatcher_.reset();
    runtime_.shutdown();
    db_->close();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  static sync::SyncEnvironment default_env() {
    sync::SyncEnvironment env;
    env.version = "0.8.0";
    env.device_id = [] { return std::optional<std::string>("device-under-test"); };
    return env;
  }

  database::Database& db() { return *db_; }
  const std::string& user_id() const { return user_id_; }

  void exec(std::string_view sql, database::Params params = {}) {
    auto r = db_->execute(sql, params);
    if (!r.ok()) throw std::runtime_error(r.error());
  }

  // Rows of this user, written directly; dirty unless said otherwise.
  void category(const std::string& id, records::Timestamp created, records::Timestamp updated, int dirty = 1,
                int deleted = 0) {
    exec("INSERT INTO categories (id, user_id, name, color, sort_order, is_deleted, deleted_at, is_dirty, "
         "created_at, updated_at) VALUES (?, ?, ?, NULL, 0, ?, NULL, ?, ?, ?)",
         {id, user_id_, "cat " + id, deleted, dirty, created, updated});
  }
  void group(const std::string& id, const std::optional<std::string>& category_id, records::Timestamp created,
             records::Timestamp updated, int dirty = 1) {
    exec("INSERT INTO phrase_groups (id, user_id, name, color, category_id, sort_order, is_deleted, deleted_at, "
         "is_dirty, created_at, updated_at) VALUES (?, ?, ?, '#112233', ?, 0, 0, NULL, ?, ?, ?)",
         {id, user_id_, "group " + id, category_id, dirty, created, updated});
  }
  void phrase(const std::string& id, const std::string& group_id, const std::string& text,
              records::Timestamp created, records::Timestamp updated, int dirty = 1, int deleted = 0) {
    exec("INSERT INTO phrases (id, user_id, text, title, title_color, group_id, hotkey, sort_order, is_deleted, "
         "deleted_at, is_dirty, created_at, updated_at) VALUES (?, ?, ?, NULL, NULL, ?, NULL, 0, ?, ?, ?, ?, ?)",
         {id, user_id_, text, group_id, deleted, deleted ? std::optional<std::string>(stored(updated)) : std::nullopt,
          dirty, created, updated});
  }

  // One column of one row, as text ("<none>" when the row is missing, "<null>" for NULL).
  std::string cell(const std::string& table, const std::string& id, const std::string& column) {
    auto row = db_->fetch_optional("SELECT " + column + " FROM " + table + " WHERE id = ?", {id});
    if (!row.ok()) throw std::runtime_error(row.error());
    if (!row.value()) return "<none>";
    auto c = row.value()->column(0);
    if (c.storage == records::StorageClass::Null) return "<null>";
    if (c.storage == records::StorageClass::Integer) return std::to_string(c.integer);
    return std::string(c.bytes);
  }
  int64_t count(const std::string& sql) {
    auto row = db_->fetch_one(sql, {user_id_});
    if (!row.ok()) throw std::runtime_error(row.error());
    return row.value().column(0).integer;
  }
  int64_t dirty_rows() {
    return count(
        "SELECT (SELECT COUNT(*) FROM categories WHERE user_id = ?1 AND is_dirty = 1) + "
        "(SELECT COUNT(*) FROM phrase_groups WHERE user_id = ?1 AND is_dirty = 1) + "
        "(SELECT COUNT(*) FROM phrases WHERE user_id = ?1 AND is_dirty = 1)");
  }

  dispatch::Answer invoke(const std::string& command, json::Object args) {
    return dispatcher_->invoke_blocking(command, json::Value(std::move(args)));
  }
  dispatch::Answer sync(const std::string& server_url, const std::optional<std::string>& token,
                        const std::string& command = "sync_data") {
    json::Object args{{"user_id", user_id_}, {"server_url", server_url}};
    if (token) args["auth_token"] = *token;
    return invoke(command, std::move(args));
  }
  std::string last_sync_time() {
    auto a = invoke("get_last_sync_time", {{"user_id", user_id_}});
    return a.ok() ? a.value() : "error: " + a.error();
  }

 private:
  std::string user_id_;
  std::filesystem::path dir_;
  std::ostringstream quiet_;
  std::shared_ptr<database::Database> db_;
  dispatch::FakeAppHandle app_;
  dispatch::CommandTable table_;
  dispatch::TaskRuntime runtime_{4};
  std::unique_ptr<dispatch::Dispatcher> dispatcher_;
};

// The JSON text answer of a command, as the page receives it.
inline std::string quoted(std::string_view text) {
  std::string out;
  json::write_string(text, out);
  return out;
}

}  // namespace pellorin::sync_test
