#pragma once
// One market store file (bars.db, ticks/ticks.db, depth.db) with its single
// connection behind a mutex.
//
// Threading: safe from any thread; every user takes the lock for the length
// of one statement or transaction, so all work on one file is serialised.
// Every call blocks; run it on the blocking pool.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "store/error.hpp"
#include "store/sqlite.hpp"

namespace corvane::store {

// What LocalDb::open runs for one kind of file.
struct LocalSchema {
  // Run before the journal-mode switch; may be empty.
  std::string_view first_batch;
  // Brings the schema up to date on the open connection.
  std::function<StoreResult<void>(Connection&)> setup;

  static LocalSchema bars();
  static LocalSchema ticks();
  static LocalSchema depth();
};

class LocalDb {
 public:
  // Creates the parent folder (private) and the file (0600) when missing,
  // then opens, switches to WAL, sets synchronous NORMAL and runs the schema.
  static StoreResult<LocalDb> open(const std::filesystem::path& path, const LocalSchema& schema);

  // The connection, held for as long as this guard lives.
  class Locked {
   public:
    Connection& operator*() { return *conn_; }
    Connection* operator->() { return conn_; }

   private:
    friend class LocalDb;
    Locked(std::mutex& mu, Connection& conn) : lock_(mu), conn_(&conn) {}
    std::unique_lock<std::mutex> lock_;
    Connection* conn_;
  };

  Locked lock() const { return Locked(inner_->mu, inner_->conn); }
  const std::filesystem::path& path() const { return path_; }

 private:
  struct Inner {
    explicit Inner(Connection c) : conn(std::move(c)) {}
    std::mutex mu;
    Connection conn;
  };
  LocalDb(std::unique_ptr<Inner> inner, std::filesystem::path path)
      : inner_(std::move(inner)), path_(std::move(path)) {}

  std::unique_ptr<Inner> inner_;
  std::filesystem::path path_;
};

// Runs "PRAGMA wal_checkpoint(TRUNCATE)" and ignores its row, so a checkpoint
// that a reader blocks is not an error.
StoreResult<void> wal_checkpoint_truncate(Connection& conn);

// Runs "PRAGMA journal_mode = WAL". A file that SQLite keeps in another mode is used
// in it: the answered mode is only logged (log_wal_refused).
StoreResult<void> switch_to_wal(Connection& conn);
// The warning "SQLite did not switch to WAL" with the answered `mode`, unless that is
// "wal" in any case.
void log_wal_refused(std::string_view mode);

// Creates (private) the database file and its parent folder when missing.
// Used before SQLite opens a file, so the file, and the -wal and -shm files
// SQLite later gives the same mode, are private from the start.
StoreResult<void> prepare_private_db_file(const std::filesystem::path& path);

}  // namespace corvane::store
