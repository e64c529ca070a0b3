// The pool's limits, with the waits shortened: the connection cap and the wait
// for a free one, arrival order, idle closing, retirement, closing the pool, the
// settings of each connection, and a hundred callers at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "database/database.h"
#include "database/errors.h"
#include "test_support.h"

namespace pellorin::database {
namespace {

using namespace std::chrono_literals;
using testing::scalar;
using testing::TempDir;

// Polls until `done` holds; the test then checks the state. The limit only
// catches a hang.
template <class Done>
void eventually(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + 120s;
  while (!done() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
}

class PoolTest : public ::testing::Test {
 protected:
  Database open(PoolLimits limits) {
    auto opened = testing::open_file(dir.file("t.db"), limits);
    EXPECT_TRUE(opened.ok()) << opened.error();
    return std::move(opened).value();
  }
  TempDir dir;
};

TEST_F(PoolTest, OpensOneAtFirstAndWaitsAtTheCapThenTimesOut) {
  PoolLimits limits;
  limits.max_connections = 2;
  limits.acquire_timeout = 100ms;
  Database db = open(limits);
  EXPECT_EQ(db.stats().open, 1u);
  auto a = db.acquire();
  auto b = db.acquire();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(db.stats().open, 2u);
  auto c = db.acquire();
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "pool timed out while waiting for an open connection");
  EXPECT_EQ(db.stats().waiting, 0u);
  { Lease gone = std::move(*a); }
  EXPECT_TRUE(db.acquire().ok());
  EXPECT_EQ(db.stats().open, 2u);
}

TEST_F(PoolTest, WaitersAreServedInArrivalOrder) {
  PoolLimits limits;
  limits.max_connections = 1;
  Database db = open(limits);
  auto held = db.acquire();
  ASSERT_TRUE(held.ok());
  std::mutex order_mutex;  // guards order
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      auto lease = db.acquire();
      ASSERT_TRUE(lease.ok()) << lease.error();
      std::lock_guard lock(order_mutex);
      order.push_back(i);
    });
    eventually([&] { return db.stats().waiting == static_cast<size_t>(i + 1); });
    ASSERT_EQ(db.stats().waiting, static_cast<size_t>(i + 1));
  }
  { Lease gone = std::move(*held); }
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(db.stats().open, 1u);
}

TEST_F(PoolTest, IdleConnectionsCloseAndTheNextCallerOpensAnew) {
  PoolLimits limits;
  limits.idle_timeout = 20ms;
  Database db = open(limits);
  eventually([&] { return db.stats().open == 0; });
  EXPECT_EQ(db.stats().open, 0u);
  EXPECT_EQ(scalar(db, "SELECT 7"), 7);
}

TEST_F(PoolTest, ConnectionsAreRetiredAfterTheirLifetime) {
  PoolLimits limits;
  limits.max_lifetime = 30ms;
  Database db = open(limits);
  {
    auto lease = db.acquire();
    ASSERT_TRUE(lease.ok());
    ASSERT_TRUE((*lease)->execute("CREATE TEMP TABLE marker (x)").ok());
    std::this_thread::sleep_for(60ms);
  }
  // Given back past its lifetime: closed at once, not kept idle.
  EXPECT_EQ(db.stats().open, 0u);
  auto fresh = db.fetch_one("SELECT COUNT(*) FROM temp.sqlite_master WHERE name = 'marker'");
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_EQ(fresh->column(0).integer, 0);
  // An idle connection past its lifetime is closed by the pool on its own.
  eventually([&] { return db.stats().open == 0; });
  EXPECT_EQ(db.stats().open, 0u);
}

TEST_F(PoolTest, ClosedPoolRefusesAndWakesItsWaiters) {
  PoolLimits limits;
  limits.max_connections = 1;
  Database db = open(limits);
  auto held = db.acquire();
  ASSERT_TRUE(held.ok());
  std::string waiter_error;
  std::thread waiter([&] {
    auto lease = db.acquire();
    waiter_error = lease.ok() ? "ok" : lease.error();
  });
  eventually([&] { return db.stats().waiting == 1; });
  db.close();
  waiter.join();
  EXPECT_EQ(waiter_error, "attempted to acquire a connection on a closed pool");
  auto later = db.acquire();
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error(), "attempted to acquire a connection on a closed pool");
  { Lease gone = std::move(*held); }
  EXPECT_EQ(db.stats().open, 0u);
}

TEST_F(PoolTest, EveryConnectionEnforcesForeignKeysAndWaitsOnALock) {
  PoolLimits limits;
  limits.busy_timeout = 50ms;
  Database db = open(limits);
  std::vector<Lease> leases;
  for (int i = 0; i < 3; ++i) {
    auto lease = db.acquire();
    ASSERT_TRUE(lease.ok());
    auto on = lease.value()->fetch_one("PRAGMA foreign_keys");
    ASSERT_TRUE(on.ok());
    EXPECT_EQ(on->column(0).integer, 1);
    leases.push_back(std::move(lease).value());
  }
  ASSERT_TRUE(leases[0]->execute("CREATE TABLE t (x)").ok());
  ASSERT_TRUE(leases[0]->execute("BEGIN IMMEDIATE").ok());
  auto blocked = leases[1]->execute("INSERT INTO t VALUES (1)");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "error returned from database: (code: 5) database is locked");
}

// A hundred callers at once, ten connections, reads and writes mixed: every one
// answers, none with "database is locked".
TEST_F(PoolTest, AHundredConcurrentCallersAllAnswer) {
  Database db = open(PoolLimits{});
  ASSERT_TRUE(db.execute("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT NOT NULL)").ok());
  std::atomic<int> answered{0};
  std::mutex failures_mutex;  // guards failures
  std::vector<std::string> failures;
  std::vector<std::thread> threads;
  for (int i = 0; i < 100; ++i) {
    threads.emplace_back([&, i] {
      Result<void> done = ok();
      if (i % 3 == 0) {
        // A guarded write: the read inside decides the value written.
        done = [&]() -> Result<void> {
          PELLORIN_TRY(Transaction tx, db.begin_write());
          PELLORIN_TRY(OwnedRow row, tx->fetch_one("SELECT COUNT(*) FROM t"));
          PELLORIN_TRY_VOID(tx->execute("INSERT INTO t (v) VALUES (?)", {std::to_string(row.column(0).integer)}));
          return tx.commit();
        }();
      } else if (i % 3 == 1) {
        auto r = db.execute("INSERT INTO t (v) VALUES (?)", {"plain"});
        if (!r.ok()) done = r.failure();
      } else {
        auto r = db.fetch_all("SELECT k, v FROM t");
        if (!r.ok()) done = r.failure();
      }
      if (!done.ok()) {
        std::lock_guard lock(failures_mutex);
        failures.push_back(done.error());
      }
      ++answered;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered.load(), 100);
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM t"), 67);
  EXPECT_LE(db.stats().open, 10u);
}

}  // namespace
}  // namespace pellorin::database
