#pragma once
// The local database: a pool of SQLite connections to one file, the statements
// that run on them and the transactions that group them.
//
// `Database` is the handle every database command shares (managed state, argument
// key "db"). It is a cheap copy of a shared pool. The pool opens connections on
// demand, at most `max_connections` at once and none kept open at first beyond the
// one opened by `Database::open`; a caller that finds every connection busy waits,
// in arrival order, for at most `acquire_timeout`, then fails with
// "pool timed out while waiting for an open connection". An idle connection is
// closed after `idle_timeout`, any connection is retired after `max_lifetime`.
// Every connection switches foreign keys on and waits up to `busy_timeout` on a
// locked file. The file is opened read-write, never created by the pool, and its
// name is never read as a "file:" URI.
//
// Statements always bind their values; SQL text is never built from values. TEXT
// is bound and read with explicit byte lengths, so a text may hold U+0000.
//
// A connection is used by one thread at a time: whoever holds its `Lease` (or the
// `Transaction` that holds the lease). Calls block the calling thread; commands run
// them on the task runtime's workers.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"
#include "records/row_view.h"
#include "records/timestamp.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pellorin::database {

struct PoolLimits {
  std::size_t max_connections = 10;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds idle_timeout{600'000};
  std::chrono::milliseconds max_lifetime{1'800'000};
  std::chrono::milliseconds busy_timeout{5'000};
};

// One value bound into a statement: NULL, a 64-bit integer or TEXT. A text given
// as a view is not copied and must outlive the call; a timestamp is bound as its
// stored timestamp text ("...+00:00"); an absent optional binds NULL.
class SqlValue {
 public:
  SqlValue(std::nullptr_t) {}
  SqlValue(int32_t v) : v_(static_cast<int64_t>(v)) {}
  SqlValue(int64_t v) : v_(v) {}
  SqlValue(std::string_view text) : v_(text) {}
  SqlValue(const std::string& text) : v_(std::string_view(text)) {}
  SqlValue(const char* text) : v_(std::string_view(text)) {}
  SqlValue(records::Timestamp t) : v_(records::stored_timestamp_text(t)) {}
  SqlValue(const std::optional<std::string>& text) {
    if (text) v_ = std::string_view(*text);
  }
  SqlValue(const std::optional<std::string_view>& text) {
    if (text) v_ = *text;
  }
  SqlValue(const std::optional<records::Timestamp>& t) {
    if (t) v_ = records::stored_timestamp_text(*t);
  }

  bool is_null() const { return v_.index() == 0; }
  bool is_integer() const { return v_.index() == 1; }
  int64_t integer() const { return std::get<1>(v_); }
  std::string_view text() const {
    if (v_.index() == 2) return std::get<2>(v_);
    return std::get<3>(v_);
  }

 private:
  std::variant<std::monostate, int64_t, std::string_view, std::string> v_;
};

using Params = std::initializer_list<SqlValue>;

// A result row copied out of a statement, valid on its own.
class OwnedRow final : public records::RowView {
 public:
  static OwnedRow copy_of(const records::RowView& row);
  int column_count() const override { return static_cast<int>(names_.size()); }
  std::string_view column_name(int index) const override { return names_[index]; }
  records::ColumnValue column(int index) const override;

 private:
  struct Cell {
    records::StorageClass storage = records::StorageClass::Null;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;
  };
  std::vector<std::string> names_;
  std::vector<Cell> cells_;
};

// A prepared statement on one connection. Bind positions count from 1.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Result<void> bind(int position, const SqlValue& value);
  // Binds the values to positions 1, 2, ... in order.
  Result<void> bind_all(Params params);
  // Runs to the next row: true when a row is there (read it through row()), false
  // when the statement is done.
  Result<bool> step();
  // The current row; valid until the next step() or reset().
  const records::RowView& row() const { return row_; }
  // Copies the current row.
  OwnedRow copy_row() const;
  // Makes the statement ready to run again; bindings stay.
  void reset();
  // Rows changed by the last INSERT, UPDATE or DELETE of this connection.
  int64_t changes() const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt), row_(stmt) {}

  class LiveRow final : public records::RowView {
   public:
    explicit LiveRow(sqlite3_stmt* stmt) : stmt_(stmt) {}
    int column_count() const override;
    std::string_view column_name(int index) const override;
    records::ColumnValue column(int index) const override;
    // Looks names up in a copy of the statement's column names taken at the first
    // lookup of a run, instead of asking SQLite for every column of every row.
    std::optional<int> column_index(std::string_view name) const override;
    // Drops that copy: a statement may be prepared again when a run begins.
    void forget_names() { names_.clear(); }
    sqlite3_stmt* stmt_;

   private:
    mutable std::vector<std::string_view> names_;
  };

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  LiveRow row_;
};

// One open SQLite connection. Reached only through a Lease or a Transaction.
class Connection {
 public:
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Prepares exactly one statement; text after it (other than white space and
  // comments) fails with "encountered unexpected or invalid data: ...".
  Result<Statement> prepare(std::string_view sql);
  // Runs the statement to its end; the number of rows it changed.
  Result<int64_t> execute(std::string_view sql, Params params = {});
  Result<std::vector<OwnedRow>> fetch_all(std::string_view sql, Params params = {});
  // The first row, or "no rows returned by a query that expected to return at
  // least one row".
  Result<OwnedRow> fetch_one(std::string_view sql, Params params = {});
  Result<std::optional<OwnedRow>> fetch_optional(std::string_view sql, Params params = {});

  // Every row decoded by `decode` (a callable taking const records::RowView& and
  // answering Result<T>); the first row that fails fails the whole call.
  template <class T, class Decode>
  Result<std::vector<T>> fetch_all_as(std::string_view sql, Params params, Decode&& decode) {
    std::vector<T> out;
    PELLORIN_TRY_VOID(for_each_as<T>(sql, params, std::forward<Decode>(decode),
                                     [&](T&& item) { out.push_back(std::move(item)); }));
    return out;
  }
  // The same rows, each handed to `each` (taking T&&) as it is decoded and not
  // kept: for an answer written as it is read.
  template <class T, class Decode, class Each>
  Result<void> for_each_as(std::string_view sql, Params params, Decode&& decode, Each&& each) {
    PELLORIN_TRY(Statement stmt, prepare(sql));
    PELLORIN_TRY_VOID(stmt.bind_all(params));
    for (;;) {
      PELLORIN_TRY(bool has_row, stmt.step());
      if (!has_row) return ok();
      PELLORIN_TRY(T item, decode(stmt.row()));
      each(std::move(item));
    }
  }

  // Whether a transaction is open on this connection.
  bool in_transaction() const;

 private:
  friend class Pool;
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

class Pool;

// A connection taken from the pool; given back when the lease ends. A lease that
// ends inside an open transaction rolls it back first.
class Lease {
 public:
  Lease(Lease&& other) noexcept;
  Lease& operator=(Lease&& other) noexcept;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease();

  Connection& operator*() const { return *connection_; }
  Connection* operator->() const { return connection_; }

 private:
  friend class Pool;
  Lease(std::shared_ptr<Pool> pool, Connection* connection, void* slot)
      : pool_(std::move(pool)), connection_(connection), slot_(slot) {}
  void release();
  std::shared_ptr<Pool> pool_;
  Connection* connection_ = nullptr;
  void* slot_ = nullptr;  // the pool's bookkeeping of this connection
};

// A transaction on one pooled connection, kept from begin to commit or rollback.
// Ending without commit() rolls back.
class Transaction {
 public:
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&& other) noexcept;
  ~Transaction();

  Connection& operator*() const { return *lease_; }
  Connection* operator->() const { return lease_.operator->(); }

  Result<void> commit();
  Result<void> rollback();

 private:
  friend class Database;
  explicit Transaction(Lease lease) : lease_(std::move(lease)) {}
  Lease lease_;
  bool open_ = true;
};

struct PoolStats {
  std::size_t open = 0;     // connections open, in use or idle
  std::size_t idle = 0;     // open and not leased
  std::size_t waiting = 0;  // callers waiting for a connection
};

class Database {
 public:
  // Opens the pool on the file at `path` and one connection on it; fails with that
  // connection's error (a missing file is SQLite's error 14).
  static Result<Database> open(const std::string& path, PoolLimits limits = {});

  // A connection for the caller's own use.
  Result<Lease> acquire() const;
  // A transaction that writes: BEGIN IMMEDIATE, so it holds the write lock from
  // its start and two writers never deadlock on a lock upgrade.
  Result<Transaction> begin_write() const;
  // A read-only snapshot: a deferred BEGIN.
  Result<Transaction> begin_read() const;

  // Single statements, each on a connection taken for its own duration.
  Result<int64_t> execute(std::string_view sql, Params params = {}) const;
  Result<std::vector<OwnedRow>> fetch_all(std::string_view sql, Params params = {}) const;
  Result<OwnedRow> fetch_one(std::string_view sql, Params params = {}) const;
  Result<std::optional<OwnedRow>> fetch_optional(std::string_view sql, Params params = {}) const;
  template <class T, class Decode>
  Result<std::vector<T>> fetch_all_as(std::string_view sql, Params params, Decode&& decode) const {
    PELLORIN_TRY(Lease lease, acquire());
    return lease->fetch_all_as<T>(sql, params, std::forward<Decode>(decode));
  }
  template <class T, class Decode, class Each>
  Result<void> for_each_as(std::string_view sql, Params params, Decode&& decode, Each&& each) const {
    PELLORIN_TRY(Lease lease, acquire());
    return lease->for_each_as<T>(sql, params, std::forward<Decode>(decode), std::forward<Each>(each));
  }

  // Closes the pool: idle connections close now, leased ones when given back, and
  // every later acquisition fails with "attempted to acquire a connection on a
  // closed pool". Waiting callers fail the same way.
  void close() const;

  PoolStats stats() const;
  const std::string& path() const;

 private:
  explicit Database(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
  Result<Transaction> begin(std::string_view begin_statement) const;
  std::shared_ptr<Pool> pool_;
};

}  // namespace pellorin::database
