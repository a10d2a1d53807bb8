#pragma once
// The main database `corvane.db` behind its shared connection pool.
//
// Opening creates the data directory (private), opens the file in WAL mode,
// builds the pool of 8 connections and brings the schema up to date; then it
// opens the bar and tick stores, each optional. Repositories are cheap
// handles over one Store; each operation checks a connection out (waiting at
// most the check-out limit), runs one statement or transaction, and gives it
// back, also on failure.
//
// Threading: a Store is a cheap, copyable handle, safe from any thread. Every
// call blocks (file-system work, lock waits up to 5 s, check-out waits up to
// the limit): call it on the blocking pool, never on the async threads.
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "store/error.hpp"
#include "store/market_stores.hpp"
#include "store/pool.hpp"

namespace corvane::store {

struct StoreOptions {
  std::size_t pool_size = 8;
  std::chrono::milliseconds checkout_timeout{10'000};
  // The system's temporary folder for open_temp; empty: the OS default.
  std::filesystem::path temp_root;
  // The clock of the connection pool's idle and lifetime limits; none: the system clock.
  std::shared_ptr<const async::Clock> clock;
};

// A failure of Store::open_main: the cause, with the step's context when it
// has one ("protecting <data directory>").
struct OpenError {
  std::string context;
  StoreError cause;

  std::string to_string() const { return context.empty() ? cause.to_string() : context + ": " + cause.to_string(); }
};

// A uniquely named directory that is deleted with its contents when the last
// holder lets go.
class TempDir {
 public:
  // Creates "<root>/<prefix>XXXXXX" (6 random characters), mode 0700.
  static std::expected<std::shared_ptr<TempDir>, StoreError> create(const std::filesystem::path& root,
                                                                    std::string_view prefix);
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets up each new pooled connection: busy timeout, foreign keys on,
// synchronous NORMAL, temporary tables in memory.
StoreResult<void> init_pooled_connection(Connection& conn);

class Store {
 public:
  struct Opened;

  static std::expected<Opened, OpenError> open_main(const std::filesystem::path& data_dir,
                                                    const StoreOptions& options = {});
  // A throw-away main database in a new temporary directory; no market stores.
  static StoreResult<Store> open_temp(const StoreOptions& options = {});

  // Runs the main migrations on a pooled connection.
  StoreResult<void> migrate() const;
  StoreResult<PooledConnection> conn() const;

  const std::filesystem::path& path() const { return path_; }

 private:
  Store(std::filesystem::path path, std::shared_ptr<ConnectionPool> pool, std::shared_ptr<TempDir> temp_dir)
      : path_(std::move(path)), pool_(std::move(pool)), temp_dir_(std::move(temp_dir)) {}
  static StoreResult<Store> open_database(const std::filesystem::path& data_dir, const StoreOptions& options,
                                          std::shared_ptr<TempDir> temp_dir);

  std::filesystem::path path_;
  std::shared_ptr<ConnectionPool> pool_;
  std::shared_ptr<TempDir> temp_dir_;
};

struct Store::Opened {
  Store store;
  std::optional<BarStore> bars;
  std::optional<TickStore> ticks;
};

}  // namespace corvane::store
