#pragma once
// A small RAII layer over SQLite's C API: a connection with its own cache of
// prepared statements, statements with bound parameters, and `collect_rows`,
// the one path by which list queries turn rows into values.
//
// Threading: a Connection is opened without SQLite's own mutex, so it and
// everything prepared on it are used by one thread at a time (the pool hands a
// connection to one user; a market file's connection sits behind a mutex).
// Every call blocks; run store work on the blocking pool.
#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "store/error.hpp"
#include "store/row.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace corvane::store {

// Read-write, create, URI file names, no per-connection mutex.
inline constexpr int kOpenFlags = 0x8046;
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// Bytes bound as a BLOB (an empty span binds a BLOB of length 0).
struct Blob {
  std::span<const std::uint8_t> bytes;
};

// One bound parameter. Texts and blobs are copied by SQLite when bound.
class SqlParam {
 public:
  using Value = std::variant<std::monostate, std::int64_t, double, std::string_view, Blob>;

  SqlParam(std::nullptr_t) {}
  SqlParam(std::nullopt_t) {}
  template <std::integral T>
  SqlParam(T v) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      value_ = stored_count(static_cast<std::uint64_t>(v));
    } else {
      value_ = static_cast<std::int64_t>(v);
    }
  }
  SqlParam(double v) : value_(v) {}
  SqlParam(std::string_view v) : value_(v) {}
  SqlParam(const std::string& v) : value_(std::string_view(v)) {}
  SqlParam(const char* v) : value_(std::string_view(v)) {}
  SqlParam(Blob v) : value_(v) {}
  template <typename T>
  SqlParam(const std::optional<T>& v) {
    if (v) value_ = SqlParam(*v).value_;
  }

  const Value& value() const { return value_; }

 private:
  Value value_;
};

using Params = std::span<const SqlParam>;

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(std::exchange(o.stmt_, nullptr)) {}
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  int parameter_count() const;
  // Checks the count, then binds by position (the first to ?1).
  StoreResult<void> bind(Params params);
  // true when a row is ready, false when the statement is done.
  StoreResult<bool> step();
  Row row() const { return Row(stmt_); }
  // Resets and clears the bindings; errors of the reset are ignored.
  void reset() noexcept;

  // Binds, runs to the end and answers the number of rows changed. A
  // statement that returns a row fails. Leaves the statement reset.
  StoreResult<std::int64_t> execute(Params params);
  StoreResult<std::int64_t> execute(std::initializer_list<SqlParam> params = {}) {
    return execute(Params(params.begin(), params.size()));
  }

  // Binds, steps once and reads the first row with `reader`; none when there
  // is no row. Leaves the statement reset.
  template <typename F>
  auto query_row(Params params, F&& reader)
      -> StoreResult<std::optional<typename std::invoke_result_t<F, const Row&>::value_type>>;

  template <typename F>
  auto query_row(std::initializer_list<SqlParam> params, F&& reader) {
    return query_row(Params(params.begin(), params.size()), std::forward<F>(reader));
  }

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  StoreError last_error(int rc) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// Runs `reader` on every row and answers all values in result order, or the
// first failure with nothing of what was read. The statement is reset
// afterwards in every case, so a cached statement can run again.
template <typename F>
auto collect_rows(Statement& stmt, Params params, F&& reader)
    -> StoreResult<std::vector<typename std::invoke_result_t<F, const Row&>::value_type>> {
  using T = typename std::invoke_result_t<F, const Row&>::value_type;
  struct ResetOnExit {
    Statement& s;
    ~ResetOnExit() { s.reset(); }
  } guard{stmt};
  if (auto bound = stmt.bind(params); !bound) return std::unexpected(std::move(bound).error());
  std::vector<T> out;
  for (;;) {
    auto more = stmt.step();
    if (!more) return std::unexpected(std::move(more).error());
    if (!*more) break;
    auto value = reader(stmt.row());
    if (!value) return std::unexpected(std::move(value).error());
    out.push_back(std::move(*value));
  }
  return out;
}

template <typename F>
auto collect_rows(Statement& stmt, std::initializer_list<SqlParam> params, F&& reader) {
  return collect_rows(stmt, Params(params.begin(), params.size()), std::forward<F>(reader));
}

template <typename F>
auto Statement::query_row(Params params, F&& reader)
    -> StoreResult<std::optional<typename std::invoke_result_t<F, const Row&>::value_type>> {
  using T = typename std::invoke_result_t<F, const Row&>::value_type;
  struct ResetOnExit {
    Statement& s;
    ~ResetOnExit() { s.reset(); }
  } guard{*this};
  if (auto bound = bind(params); !bound) return std::unexpected(std::move(bound).error());
  auto more = step();
  if (!more) return std::unexpected(std::move(more).error());
  if (!*more) return std::optional<T>();
  auto value = reader(row());
  if (!value) return std::unexpected(std::move(value).error());
  return std::optional<T>(std::move(*value));
}

class Connection;

// A statement borrowed from a connection's cache; it goes back, reset, when
// this handle is dropped. The connection must outlive the handle.
class CachedStatement {
 public:
  CachedStatement(Connection* conn, std::string sql, std::unique_ptr<Statement> stmt)
      : conn_(conn), sql_(std::move(sql)), stmt_(std::move(stmt)) {}
  CachedStatement(CachedStatement&&) noexcept = default;
  CachedStatement& operator=(CachedStatement&&) = delete;
  ~CachedStatement();

  Statement& operator*() { return *stmt_; }
  Statement* operator->() { return stmt_.get(); }

 private:
  Connection* conn_;
  std::string sql_;
  std::unique_ptr<Statement> stmt_;
};

class Connection {
 public:
  // Opens (creating when missing) with kOpenFlags and sets the busy timeout.
  static StoreResult<Connection> open(const std::filesystem::path& path, int flags = kOpenFlags);

  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs every statement of `sql` in order; rows are discarded.
  StoreResult<void> execute_batch(std::string_view sql);
  StoreResult<Statement> prepare(std::string_view sql);
  // A statement from this connection's cache, prepared on first use.
  StoreResult<CachedStatement> prepare_cached(std::string_view sql);
  // Prepares, runs and answers the number of rows changed.
  StoreResult<std::int64_t> execute(std::string_view sql, std::initializer_list<SqlParam> params = {});

  StoreResult<void> set_busy_timeout(std::chrono::milliseconds timeout);
  // False in autocommit mode.
  bool in_transaction() const;
  std::int64_t last_insert_rowid() const;
  // How many statements the cache holds now (for tests).
  std::size_t cached_statements() const { return cache_.size(); }

  sqlite3* raw() const { return db_; }

 private:
  friend class CachedStatement;
  static constexpr std::size_t kCacheCapacity = 32;

  explicit Connection(sqlite3* db) : db_(db) {}
  void return_to_cache(std::string sql, std::unique_ptr<Statement> stmt) noexcept;
  StoreError last_error(int rc) const;
  void close() noexcept;

  sqlite3* db_ = nullptr;
  // Least recently used first.
  std::vector<std::pair<std::string, std::unique_ptr<Statement>>> cache_;
};

// Converts a SQLite result code of `db` to the store's error.
StoreError sqlite_error(sqlite3* db, int rc);

}  // namespace corvane::store
