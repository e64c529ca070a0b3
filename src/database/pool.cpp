// The connection pool, leases, transactions and the Database handle.
#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "database/database.h"
#include "database/errors.h"

namespace pellorin::database {

using Clock = std::chrono::steady_clock;

// The pool's bookkeeping of one open connection.
struct PooledConnection {
  std::unique_ptr<Connection> connection;
  Clock::time_point opened;
  Clock::time_point idle_since;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  Pool(std::string path, PoolLimits limits) : path_(std::move(path)), limits_(limits) {
    reaper_ = std::thread([this] { reap(); });
  }

  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    reaper_wake_.notify_all();
    reaper_.join();
    for (PooledConnection* slot : idle_) delete slot;
  }

  const std::string& path() const { return path_; }

  Result<Lease> acquire() {
    std::unique_lock lock(mutex_);
    if (closed_) return fail(std::string(kPoolClosed));
    // Arrival order: nobody takes a connection ahead of those already waiting.
    if (waiters_.empty()) {
      if (PooledConnection* slot = take_idle(lock)) return lease(slot);
      if (open_ < limits_.max_connections) {
        ++open_;
        return open_slot(lock);
      }
    }
    Waiter waiter;
    waiters_.push_back(&waiter);
    auto deadline = Clock::now() + limits_.acquire_timeout;
    bool served = waiter.cv.wait_until(lock, deadline, [&] { return waiter.slot || waiter.may_open || closed_; });
    if (!served || (closed_ && !waiter.slot && !waiter.may_open)) {
      std::erase(waiters_, &waiter);
      return fail(std::string(closed_ ? kPoolClosed : kPoolTimedOut));
    }
    if (waiter.slot) return lease(waiter.slot);
    return open_slot(lock);
  }

  // Takes back a leased connection: to the next waiter, to the idle list, or closed
  // when it is past its lifetime, broken or the pool is closed.
  void release(PooledConnection* slot, bool reusable) {
    std::unique_lock lock(mutex_);
    auto now = Clock::now();
    if (closed_ || !reusable || now - slot->opened >= limits_.max_lifetime) {
      --open_;
      hand_on_room();
      lock.unlock();
      delete slot;
      return;
    }
    if (!waiters_.empty()) {
      Waiter* next = waiters_.front();
      waiters_.pop_front();
      next->slot = slot;
      next->cv.notify_one();
      return;
    }
    slot->idle_since = now;
    idle_.push_back(slot);
    reaper_wake_.notify_all();
  }

  void close() {
    std::vector<PooledConnection*> closing;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      closing.swap(idle_);
      open_ -= closing.size();
      for (Waiter* waiter : waiters_) waiter->cv.notify_one();
      waiters_.clear();
    }
    for (PooledConnection* slot : closing) delete slot;
  }

  PoolStats stats() {
    std::lock_guard lock(mutex_);
    return PoolStats{open_, idle_.size(), waiters_.size()};
  }

 private:
  struct Waiter {
    std::condition_variable cv;
    PooledConnection* slot = nullptr;  // a connection handed over
    bool may_open = false;             // room handed over: open a connection of its own
  };

  Result<Lease> lease(PooledConnection* slot) {
    return Lease(shared_from_this(), slot->connection.get(), slot);
  }

  // The most recently used idle connection that is still within its lifetime.
  PooledConnection* take_idle(std::unique_lock<std::mutex>& lock) {
    auto now = Clock::now();
    std::vector<PooledConnection*> expired;
    PooledConnection* found = nullptr;
    while (!idle_.empty() && !found) {
      PooledConnection* slot = idle_.back();
      idle_.pop_back();
      if (now - slot->opened >= limits_.max_lifetime) {
        expired.push_back(slot);
        --open_;
      } else {
        found = slot;
      }
    }
    if (!expired.empty()) {
      // Room freed here goes to whoever asks next; the caller holds the lock and is
      // itself first in line.
      lock.unlock();
      for (PooledConnection* slot : expired) delete slot;
      lock.lock();
    }
    return found;
  }

  // Opens a connection for room already counted in open_.
  Result<Lease> open_slot(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    auto opened = open_connection();
    lock.lock();
    if (!opened.ok()) {
      --open_;
      hand_on_room();
      return opened.failure();
    }
    auto* slot = new PooledConnection{std::move(opened).value(), Clock::now(), Clock::now()};
    return lease(slot);
  }

  // After a connection closed: the first waiter may open one in its place.
  void hand_on_room() {
    if (closed_ || waiters_.empty()) return;
    Waiter* next = waiters_.front();
    waiters_.pop_front();
    ++open_;
    next->may_open = true;
    next->cv.notify_one();
  }

  Result<std::unique_ptr<Connection>> open_connection() {
    // A name beginning "file:" would be read as a URI; "./" keeps it a plain name.
    std::string name = path_.rfind("file:", 0) == 0 ? "./" + path_ : path_;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                             nullptr);
    if (rc != SQLITE_OK) {
      Failure failure = db ? sqlite_failure(sqlite3_extended_errcode(db), sqlite3_errmsg(db))
                           : sqlite_failure(rc, sqlite3_errstr(rc));
      sqlite3_close_v2(db);
      return failure;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(limits_.busy_timeout.count()));
    // Temporary data in memory: the statement journal of each upsert in a long
    // write transaction (a pull of many rows) would otherwise go to a temporary
    // file, a few writes for every row.
    if (sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
      Failure failure = sqlite_failure(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
      sqlite3_close_v2(db);
      return failure;
    }
    return std::unique_ptr<Connection>(new Connection(db));
  }

  // Closes idle connections past their idle time or lifetime, sleeping until the
  // next one is due.
  void reap() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      auto now = Clock::now();
      auto next_due = Clock::time_point::max();
      std::vector<PooledConnection*> closing;
      std::erase_if(idle_, [&](PooledConnection* slot) {
        auto due = std::min(slot->idle_since + limits_.idle_timeout, slot->opened + limits_.max_lifetime);
        if (due <= now) {
          closing.push_back(slot);
          return true;
        }
        next_due = std::min(next_due, due);
        return false;
      });
      if (!closing.empty()) {
        open_ -= closing.size();
        for (size_t i = 0; i < closing.size(); ++i) hand_on_room();
        lock.unlock();
        for (PooledConnection* slot : closing) delete slot;
        lock.lock();
        continue;
      }
      if (next_due == Clock::time_point::max())
        reaper_wake_.wait(lock);
      else
        reaper_wake_.wait_until(lock, next_due);
    }
  }

  const std::string path_;
  const PoolLimits limits_;

  std::mutex mutex_;  // guards everything below
  std::vector<PooledConnection*> idle_;
  std::deque<Waiter*> waiters_;
  size_t open_ = 0;  // open connections, and those being opened
  bool closed_ = false;
  bool stopping_ = false;
  std::condition_variable reaper_wake_;
  std::thread reaper_;
};

// --- leases -------------------------------------------------------------------

Lease::Lease(Lease&& other) noexcept
    : pool_(std::move(other.pool_)),
      connection_(std::exchange(other.connection_, nullptr)),
      slot_(std::exchange(other.slot_, nullptr)) {}

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    release();
    pool_ = std::move(other.pool_);
    connection_ = std::exchange(other.connection_, nullptr);
    slot_ = std::exchange(other.slot_, nullptr);
  }
  return *this;
}

Lease::~Lease() { release(); }

void Lease::release() {
  if (!connection_) return;
  bool reusable = true;
  if (connection_->in_transaction()) reusable = connection_->execute("ROLLBACK").ok();
  pool_->release(static_cast<PooledConnection*>(slot_), reusable);
  connection_ = nullptr;
  slot_ = nullptr;
  pool_.reset();
}

// --- transactions ---------------------------------------------------------------

Transaction::Transaction(Transaction&& other) noexcept
    : lease_(std::move(other.lease_)), open_(std::exchange(other.open_, false)) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
  if (this != &other) {
    if (open_) (void)rollback();
    lease_ = std::move(other.lease_);
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

Transaction::~Transaction() {
  if (open_) (void)rollback();
}

Result<void> Transaction::commit() {
  PELLORIN_TRY_VOID(lease_->execute("COMMIT"));
  open_ = false;
  return ok();
}

Result<void> Transaction::rollback() {
  open_ = false;
  if (!lease_->in_transaction()) return ok();
  PELLORIN_TRY_VOID(lease_->execute("ROLLBACK"));
  return ok();
}

// --- the handle -----------------------------------------------------------------

Result<Database> Database::open(const std::string& path, PoolLimits limits) {
  if (limits.max_connections == 0) return fail(configuration_error_text("the pool allows no connection"));
  Database db(std::make_shared<Pool>(path, limits));
  // The pool counts as open once one connection is.
  PELLORIN_TRY(Lease first, db.acquire());
  (void)first;
  return db;
}

Result<Lease> Database::acquire() const { return pool_->acquire(); }

Result<Transaction> Database::begin(std::string_view begin_statement) const {
  PELLORIN_TRY(Lease lease, acquire());
  PELLORIN_TRY_VOID(lease->execute(begin_statement));
  return Transaction(std::move(lease));
}

Result<Transaction> Database::begin_write() const { return begin("BEGIN IMMEDIATE"); }

Result<Transaction> Database::begin_read() const { return begin("BEGIN DEFERRED"); }

Result<int64_t> Database::execute(std::string_view sql, Params params) const {
  PELLORIN_TRY(Lease lease, acquire());
  return lease->execute(sql, params);
}

Result<std::vector<OwnedRow>> Database::fetch_all(std::string_view sql, Params params) const {
  PELLORIN_TRY(Lease lease, acquire());
  return lease->fetch_all(sql, params);
}

Result<OwnedRow> Database::fetch_one(std::string_view sql, Params params) const {
  PELLORIN_TRY(Lease lease, acquire());
  return lease->fetch_one(sql, params);
}

Result<std::optional<OwnedRow>> Database::fetch_optional(std::string_view sql, Params params) const {
  PELLORIN_TRY(Lease lease, acquire());
  return lease->fetch_optional(sql, params);
}

void Database::close() const { pool_->close(); }

PoolStats Database::stats() const { return pool_->stats(); }

const std::string& Database::path() const { return pool_->path(); }

}  // namespace pellorin::database
