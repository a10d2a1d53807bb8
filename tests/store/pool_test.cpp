/*
 * Drives the connection pool against throw-away databases: its size limit, waiting for a release,
 * the test at check-out, replacement by idle time and age, and the state a connection comes back
 * in. A check-out yields a handle, and destroying the handle is what returns the connection, so
 * each test steers the pool through the lifetime of its handles. A zero time limit makes an
 * exhausted pool fail at once, and a fake clock stands in for long waits.
 */
#include "store/pool.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "async/clock.hpp"
#include "store/store.hpp"
#include "test_dir.hpp"

namespace corvane::store {
namespace {

PoolConfig config_for(const std::filesystem::path& file, std::chrono::milliseconds timeout) {
  PoolConfig config;
  config.checkout_timeout = timeout;
  // The path is captured by copy because callers pass a temporary, which is gone by the time the
  // pool opens a connection.
  config.connect = [file] { return Connection::open(file); };
  return config;
}

TEST(PoolTest, NinthCheckOutTimesOut) {
  testing::TestDir tmp;
  StoreOptions options;
  options.temp_root = tmp.path();
  options.checkout_timeout = std::chrono::milliseconds(0);
  auto store = Store::open_temp(options);
  ASSERT_TRUE(store) << store.error().to_string();

  std::vector<PooledConnection> held;
  // Eight handles are alive together, which is all the store's pool allows with no size set here;
  // the next request has nothing to wait for but the time limit.
  for (int i = 0; i < 8; ++i) {
    auto c = store->conn();
    ASSERT_TRUE(c) << i;
    held.push_back(std::move(*c));
  }
  auto ninth = store->conn();
  ASSERT_FALSE(ninth);
  EXPECT_EQ(ninth.error().to_string(), "connection pool: timed out waiting for connection");

  held.pop_back();  // one goes back
  EXPECT_TRUE(store->conn());
}

TEST(PoolTest, WaitingCheckOutGetsAReleasedConnection) {
  testing::TestDir tmp;
  auto config = config_for(tmp / "p.db", std::chrono::milliseconds(60'000));
  config.max_size = 1;
  auto pool = ConnectionPool::build(std::move(config));
  ASSERT_TRUE(pool);
  std::optional<PooledConnection> held(*(*pool)->get());
  std::atomic<bool> got{false};
  // The thread may reach get() before or after the reset below; both orders must end with a
  // connection.
  std::thread waiter([&] { got = (*pool)->get().has_value(); });
  held.reset();  // the waiter is woken by the release, not by the time limit
  waiter.join();
  EXPECT_TRUE(got);
}

TEST(PoolTest, BadConnectionIsNeverHandedOut) {
  testing::TestDir tmp;
  auto config = config_for(tmp / "p.db", std::chrono::milliseconds(0));
  config.max_size = 2;
  std::atomic<int> tests{0};
  // The first test fails: that connection is closed and replaced.
  config.test = [&](Connection& c) -> StoreResult<void> {
    // The post-increment lets only the first call see 0, so one connection fails and each later
    // test runs the query.
    if (tests++ == 0) return std::unexpected(StoreError::sqlite("disk I/O error"));
    return c.execute_batch("SELECT 1;");
  };
  auto pool = ConnectionPool::build(std::move(config));
  ASSERT_TRUE(pool);
  auto a = (*pool)->get();
  ASSERT_TRUE(a);
  EXPECT_EQ((*pool)->size(), 1u);  // the bad one is gone, one idle was left
  auto b = (*pool)->get();         // opens a replacement
  ASSERT_TRUE(b);
  EXPECT_EQ((*pool)->size(), 2u);
  auto c = (*pool)->get();
  ASSERT_FALSE(c);
  // The time-out still carries the earlier test failure as its cause, although two check-outs have
  // succeeded since.
  EXPECT_EQ(c.error().to_string(), "connection pool: timed out waiting for connection: sqlite: disk I/O error");
}

TEST(PoolTest, IdleAndOldConnectionsAreReplaced) {
  testing::TestDir tmp;
  auto clock = std::make_shared<async::FakeClock>();
  auto config = config_for(tmp / "p.db", std::chrono::milliseconds(0));
  config.max_size = 1;
  config.clock = clock;
  std::atomic<int> opened{0};
  config.connect = [&, file = tmp / "p.db"] {
    ++opened;
    return Connection::open(file);
  };
  auto pool = ConnectionPool::build(std::move(config));
  ASSERT_TRUE(pool);
  // The handle is a temporary that dies within this statement, so the only connection is idle
  // again before the clock moves.
  ASSERT_TRUE((*pool)->get());
  EXPECT_EQ(opened, 1);
  clock->advance(std::chrono::seconds(599));
  ASSERT_TRUE((*pool)->get());
  EXPECT_EQ(opened, 1);
  // The last use was at 599 s and the clock now reads 1199 s: exactly 600 s idle is already too
  // long.
  clock->advance(std::chrono::seconds(600));  // idle for 600 s
  ASSERT_TRUE((*pool)->get());
  EXPECT_EQ(opened, 2);
  // Each gap of 500 s stays under the idle limit, so only age counts: 500, 1000 and 1500 s pass,
  // 2000 s does not.
  for (int i = 0; i < 4; ++i) {  // used often, but older than 1800 s at the end
    clock->advance(std::chrono::seconds(500));
    ASSERT_TRUE((*pool)->get());
  }
  EXPECT_EQ(opened, 3);
}

TEST(PoolTest, OpenTransactionIsRolledBackOnReturn) {
  testing::TestDir tmp;
  auto config = config_for(tmp / "p.db", std::chrono::milliseconds(0));
  config.max_size = 1;
  auto pool = ConnectionPool::build(std::move(config));
  {
    auto c = (*pool)->get();
    // The table is created before BEGIN and so is already committed; only the insert is undone
    // when the handle goes.
    ASSERT_TRUE((*c)->execute_batch("CREATE TABLE t (x); BEGIN; INSERT INTO t VALUES (1);"));
  }
  auto c = (*pool)->get();
  EXPECT_FALSE((*c)->in_transaction());
  auto stmt = (*c)->prepare("SELECT count(*) FROM t");
  EXPECT_EQ(**stmt->query_row({}, [](const Row& r) { return r.integer(0); }), 0);
}

}  // namespace
}  // namespace corvane::store
