/*
 * Hands out connections from a stack of idle ones and takes them back when their PooledConnection
 * is destroyed. get prefers an idle connection that is within its age limits and passes the test,
 * then opens a new one if there is room, and otherwise waits for a return until the deadline. The
 * mutex guards idle_, open_ and last_error_, and get releases it while it tests, opens or closes a
 * connection, so slow SQLite work does not hold up other threads.
 */
#include "store/pool.hpp"

#include <spdlog/spdlog.h>

#include "async/clock.hpp"

namespace corvane::store {
namespace {

constexpr std::string_view kTimedOut = "timed out waiting for connection";

}  // namespace

// A moved-from handle has null pointers and returns nothing, so each connection goes back once.
PooledConnection::~PooledConnection() {
  if (pool_ && conn_) pool_->put_back(std::move(conn_), created_);
}

ConnectionPool::ConnectionPool(PoolConfig config, Private) : config_(std::move(config)) {
  if (!config_.test) {
    // Kept prepared: the test runs on every check-out.
    config_.test = [](Connection& c) -> StoreResult<void> {
      auto stmt = c.prepare_cached("SELECT 1;");
      if (!stmt) return std::unexpected(std::move(stmt).error());
      auto row = (*stmt)->query_row({}, [](const Row& r) { return r.integer(0); });
      if (!row) return std::unexpected(std::move(row).error());
      return {};
    };
  }
  if (!config_.clock) config_.clock = async::system_clock();
}

StoreResult<std::shared_ptr<ConnectionPool>> ConnectionPool::build(PoolConfig config) {
  auto pool = std::make_shared<ConnectionPool>(std::move(config), Private{});
  // Declared after pool, so on a failed build the mutex is unlocked before the pool that owns it
  // is destroyed.
  std::lock_guard lock(pool->mu_);
  for (std::size_t i = 0; i < pool->config_.max_size; ++i) {
    auto conn = pool->config_.connect();
    if (!conn) {
      pool->note_error(conn.error());
      return std::unexpected(pool->timed_out());
    }
    const auto now = pool->config_.clock->now();
    pool->idle_.push_back(Entry{std::make_unique<Connection>(std::move(*conn)), now, now});
    ++pool->open_;
  }
  return pool;
}

std::size_t ConnectionPool::size() const {
  std::lock_guard lock(mu_);
  return open_;
}

std::size_t ConnectionPool::idle() const {
  std::lock_guard lock(mu_);
  return idle_.size();
}

void ConnectionPool::note_error(const StoreError& error) {
  auto text = error.to_string();
  spdlog::error("corvane_store: connection pool: {}", text);
  last_error_ = std::move(text);
}

StoreError ConnectionPool::timed_out() const {
  std::string msg(kTimedOut);
  if (last_error_) {
    msg += ": ";
    msg += *last_error_;
  }
  return StoreError::Pool{std::move(msg)};
}

StoreResult<PooledConnection> ConnectionPool::get() {
  const auto deadline = std::chrono::steady_clock::now() + config_.checkout_timeout;
  std::unique_lock lock(mu_);
  for (;;) {
    while (!idle_.empty()) {
      // The most recently returned connection is taken first.
      Entry entry = std::move(idle_.back());
      idle_.pop_back();
      const auto now = config_.clock->now();
      // Either limit is enough: with the defaults, a connection idle for 5 seconds but opened 1800
      // seconds ago is closed.
      if (now - entry.idle_since >= config_.idle_timeout || now - entry.created >= config_.max_lifetime) {
        --open_;  // closed below, outside the lock
        lock.unlock();
        entry.conn.reset();
        lock.lock();
        continue;
      }
      lock.unlock();
      auto ok = config_.test(*entry.conn);
      if (ok) return PooledConnection(shared_from_this(), std::move(entry.conn), entry.created);
      entry.conn.reset();
      lock.lock();
      --open_;
      note_error(ok.error());
    }
    if (open_ < config_.max_size) {
      // With max_size 8 and 7 open, the first thread here makes it 8 and a second one goes on to
      // wait instead of opening a ninth.
      ++open_;  // reserve the place while opening without the lock
      lock.unlock();
      auto conn = config_.connect();
      const auto created = config_.clock->now();
      if (conn) {
        return PooledConnection(shared_from_this(), std::make_unique<Connection>(std::move(*conn)), created);
      }
      lock.lock();
      --open_;
      note_error(conn.error());
    }
    // A failed connect also ends up here, so it waits for a returned connection instead of
    // retrying in a tight loop. The predicate is checked once more at the deadline.
    if (cv_.wait_until(lock, deadline, [&] { return !idle_.empty(); })) continue;
    return std::unexpected(timed_out());
  }
}

// Keeps the original created time, so reuse does not extend max_lifetime, while the idle time
// starts afresh. open_ stays as it is because a checked-out connection is already counted.
void ConnectionPool::put_back(std::unique_ptr<Connection> conn, std::chrono::steady_clock::time_point created) {
  // A user that left a transaction open must not hand it to the next one.
  if (conn->in_transaction()) (void)conn->execute_batch("ROLLBACK");
  {
    std::lock_guard lock(mu_);
    idle_.push_back(Entry{std::move(conn), created, config_.clock->now()});
  }
  cv_.notify_one();
}

}  // namespace corvane::store
