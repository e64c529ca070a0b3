#include "desktop/plugins/secrets.h"

#include <libsecret/secret.h>
#include <sqlite3.h>

#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "desktop/plugins/answer.h"

namespace pellorin::desktop::plugins {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "org.quembrel.pellorin.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// A cancellable that cancels itself once the time limit has passed, so that a
// call of libsecret never waits for good.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    watcher_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) g_cancellable_cancel(cancellable_);
    });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    watcher_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool passed() const { return g_cancellable_is_cancelled(cancellable_); }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread watcher_;
};

Failure store_failure(GError* error, const Deadline& deadline) {
  std::string text = "The secret store is unavailable: ";
  if (deadline.passed())
    text += "it did not answer in time";
  else
    text += error != nullptr ? error->message : "no Secret Service answered";
  if (error != nullptr) g_error_free(error);
  return fail(std::move(text));
}

}  // namespace

Result<void> check_secret_name(const std::string& name) {
  if (name.empty() || name.size() > 128) return fail("A secret's name must have 1 to 128 characters");
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '.' || c == '_' || c == '-'))
      return fail("A secret's name may hold only letters, digits, '.', '_' and '-'");
  return ok();
}

Result<std::optional<std::string>> SecretStore::lookup(const std::string& name) const {
  GError* error = nullptr;
  Deadline deadline(limit_);
  gchar* value = secret_password_lookup_sync(schema(), deadline.cancellable(), &error, "application", application_.c_str(), "name",
                                             name.c_str(), nullptr);
  if (error != nullptr) return store_failure(error, deadline);
  if (value == nullptr) return std::optional<std::string>();
  std::string out = value;
  secret_password_free(value);
  return std::optional<std::string>(std::move(out));
}

Result<void> SecretStore::set(const std::string& name, const std::string& value) const {
  GError* error = nullptr;
  std::string label = "Pellorin: " + name;
  Deadline deadline(limit_);
  if (!secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), deadline.cancellable(),
                                  &error, "application", application_.c_str(), "name", name.c_str(), nullptr))
    return store_failure(error, deadline);
  return ok();
}

Result<void> SecretStore::remove(const std::string& name) const {
  GError* error = nullptr;
  Deadline deadline(limit_);
  secret_password_clear_sync(schema(), deadline.cancellable(), &error, "application", application_.c_str(), "name",
                             name.c_str(), nullptr);
  if (error != nullptr) return store_failure(error, deadline);
  return ok();
}

namespace {

// Whether the file still holds the item. A file without the table has nothing
// to wait for (the removal below says what it is); a failed read reads as held.
bool holds_item(sqlite3* db, const std::string& name) {
  sqlite3_stmt* find = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM ItemTable WHERE key = ?1", -1, &find, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_text(find, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(find);
  sqlite3_finalize(find);
  return rc != SQLITE_DONE;
}

// Reads (which never stop the web view's writes) until the web view's own
// removal of the item is in the file, or the limit has passed.
void await_page_removal(sqlite3* db, const std::string& name, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (holds_item(db, name) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Rewrites one local-storage file without the item `name`. `storage` comes
// back false for a file SQLite cannot read as local storage at all.
Result<void> scrub_file(const std::string& path, const std::string& name, std::chrono::milliseconds page_removal_limit,
                        bool& storage) {
  storage = false;
  sqlite3* db = nullptr;
  auto text = [&](const char* what) {
    return std::string("Failed to ") + what + " the web storage: " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
  };
  struct Closer {
    sqlite3*& db;
    ~Closer() { sqlite3_close(db); }
  } closer{db};
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return fail(text("open"));
  // The web view's own connection may be writing: wait for it a little.
  sqlite3_busy_timeout(db, 3000);
  await_page_removal(db, name, page_removal_limit);
  if (sqlite3_exec(db, "PRAGMA secure_delete=ON", nullptr, nullptr, nullptr) != SQLITE_OK) return fail(text("prepare"));
  sqlite3_stmt* remove = nullptr;
  if (sqlite3_prepare_v2(db, "DELETE FROM ItemTable WHERE key = ?1", -1, &remove, nullptr) != SQLITE_OK)
    return fail(text("read"));
  storage = true;
  std::optional<std::string> failure;
  sqlite3_bind_text(remove, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(remove) != SQLITE_DONE) failure = text("change");
  sqlite3_finalize(remove);
  // A new file of the live rows only...
  if (!failure && sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr) != SQLITE_OK) failure = text("rewrite");
  // ...and the log, which keeps every earlier state of its pages (the page's
  // own removals among them), emptied into it and cut to nothing, whatever
  // went wrong before.
  int log_frames = 0;
  int moved = 0;
  if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log_frames, &moved) != SQLITE_OK &&
      !failure)
    failure = text("rewrite");
  if (failure) return fail(*failure);
  return ok();
}

void log_left_as_it_is(const std::string& path, const std::string& why) {
  std::cerr << "Web storage file " << path << " left as it is: " << why << "\n";
}

}  // namespace

Result<void> scrub_web_storage(const std::string& directory, const std::string& name,
                               std::chrono::milliseconds page_removal_limit) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (directory.empty() || !fs::is_directory(directory, ec)) return ok();
  std::optional<Failure> first_failure;
  fs::directory_iterator entry(directory, ec);
  for (; !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
    const fs::path& path = entry->path();
    if (path.extension() != ".localstorage") continue;
    // Only the folder's own files: a link is not followed out of it.
    std::error_code kind;
    const bool link = entry->is_symlink(kind);
    if (link || !entry->is_regular_file(kind)) {
      log_left_as_it_is(path.string(), link ? "a link, not followed" : "no regular file");
      continue;
    }
    bool storage = false;
    auto scrubbed = scrub_file(path.string(), name, page_removal_limit, storage);
    if (scrubbed.ok()) continue;
    // A file that is no local storage is passed over; the rest go on either way.
    log_left_as_it_is(path.string(), scrubbed.error());
    if (storage && !first_failure) first_failure = scrubbed.failure();
  }
  if (ec) return fail("Failed to read the web storage: " + ec.message());
  if (first_failure) return *first_failure;
  return ok();
}

void secrets_command(const SecretStore& store, const PluginCall& call, dispatch::Reply reply,
                     const std::string& web_storage) {
  auto name = call.args.text("name");
  if (!name.ok()) return reply(name.failure());
  if (auto r = check_secret_name(*name); !r.ok()) return reply(call.args.wrap("name", r.error()));
  if (call.command == "get") {
    auto v = store.lookup(*name);
    if (!v.ok()) return reply(v.failure());
    return reply(answer_optional_text(*v));
  }
  if (call.command == "set") {
    auto value = call.args.text("value");
    if (!value.ok()) return reply(value.failure());
    return reply(answer(store.set(*name, *value)));
  }
  if (call.command == "delete") return reply(answer(store.remove(*name)));
  if (call.command == "scrub_web_storage") return reply(answer(scrub_web_storage(web_storage, *name)));
  reply(fail(dispatch::command_not_found_text(call.name)));
}

Plugin secrets_plugin() {
  return Plugin{"secrets", nullptr,
                [](Application& app, PluginCall call, dispatch::Reply reply) {
                  // libsecret's calls wait on D-Bus (within the store's limit): off the main thread.
                  auto store = std::make_shared<SecretStore>(app.context().config.identifier);
                  std::string web_storage;
                  if (const auto& dir = app.data_directory(); dir.ok()) web_storage = *dir + "/webview/localstorage";
                  app.runtime().spawn([store, web_storage, call = std::move(call), reply = std::move(reply)] {
                    secrets_command(*store, call, reply, web_storage);
                  });
                },
                nullptr};
}

}  // namespace pellorin::desktop::plugins
