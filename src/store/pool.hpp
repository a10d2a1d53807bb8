#pragma once
// The connection pool of the main database.
//
// The pool opens its full size at build and keeps it: a connection that fails
// its check-out test, or that has been idle or alive too long, is closed and
// replaced by a new one (opened on the thread that checks out). A check-out
// waits at most `checkout_timeout` and then fails with
//   "timed out waiting for connection" [": " last connection error]
// which StoreError::Pool displays behind "connection pool: ".
//
// Threading: safe from any thread. Check-out blocks; call it on the blocking
// pool. A checked-out connection belongs to one thread until it is dropped.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/error.hpp"
#include "store/sqlite.hpp"

namespace corvane::async {
class Clock;
}

namespace corvane::store {

struct PoolConfig {
  std::size_t max_size = 8;
  // Also the limit for building the pool.
  std::chrono::milliseconds checkout_timeout{10'000};
  std::chrono::seconds idle_timeout{600};
  std::chrono::seconds max_lifetime{1800};
  // Opens and prepares one new connection.
  std::function<StoreResult<Connection>()> connect;
  // Run on an idle connection before it is handed out; default "SELECT 1;".
  std::function<StoreResult<void>(Connection&)> test;
  // The clock of idle and lifetime limits (its monotonic reading); none: the system
  // clock. The check-out wait itself is a real wait and keeps to the steady clock.
  std::shared_ptr<const async::Clock> clock;
};

class ConnectionPool;

// A checked-out connection; goes back to the pool when dropped.
class PooledConnection {
 public:
  PooledConnection(PooledConnection&&) noexcept = default;
  PooledConnection& operator=(PooledConnection&&) = delete;
  ~PooledConnection();

  Connection& operator*() { return *conn_; }
  Connection* operator->() { return conn_.get(); }

 private:
  friend class ConnectionPool;
  PooledConnection(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Connection> conn,
                   std::chrono::steady_clock::time_point created)
      : pool_(std::move(pool)), conn_(std::move(conn)), created_(created) {}

  std::shared_ptr<ConnectionPool> pool_;
  std::unique_ptr<Connection> conn_;
  std::chrono::steady_clock::time_point created_;
};

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
  struct Private {};

 public:
  // Opens `max_size` connections; fails with StoreError::Pool when one does
  // not open.
  static StoreResult<std::shared_ptr<ConnectionPool>> build(PoolConfig config);

  StoreResult<PooledConnection> get();

  // Connections open now, idle or checked out.
  std::size_t size() const;
  std::size_t idle() const;

  ConnectionPool(PoolConfig config, Private);  // use build()

 private:
  friend class PooledConnection;
  struct Entry {
    std::unique_ptr<Connection> conn;
    std::chrono::steady_clock::time_point created;
    std::chrono::steady_clock::time_point idle_since;
  };

  void put_back(std::unique_ptr<Connection> conn, std::chrono::steady_clock::time_point created);
  void note_error(const StoreError& error);  // under mu_
  StoreError timed_out() const;              // under mu_

  PoolConfig config_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Entry> idle_;
  std::size_t open_ = 0;  // idle, checked out, or being opened
  std::optional<std::string> last_error_;
};

}  // namespace corvane::store
