/*
 * Wraps SQLite handles in owning types and turns result codes into StoreError values. A Connection
 * prepares statements, either for one use or through its small cache, from which a CachedStatement
 * borrows and to which its destructor returns. Parameters are counted, bound, stepped over and
 * then reset, so no binding of one run reaches the next. Cached statements are finalized before
 * their connection closes.
 */
#include "store/sqlite.hpp"

#include <sqlite3.h>

#include <optional>

#include <fmt/format.h>

namespace corvane::store {

StoreError sqlite_error(sqlite3* db, int rc) {
  SqliteError e;
  // The low byte of an extended code is its primary code: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff gives
  // 5 (SQLITE_BUSY).
  e.code = rc & 0xff;
  e.extended_code = db ? sqlite3_extended_errcode(db) : rc;
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // errmsg may describe an older failure when rc came from elsewhere.
  if (db && (sqlite3_errcode(db) & 0xff) != e.code) {
    msg = sqlite3_errstr(rc);
    e.extended_code = rc;
  }
  // The text is copied here because SQLite owns the message and may overwrite it on the next call
  // on this handle.
  e.message = msg ? msg : "unknown error";
  return StoreError::Sqlite{std::move(e)};
}

// ---- Statement ----

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    // The statement held so far is finalized first, or it would leak. The source is left with
    // null, so its destructor does nothing.
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = o.db_;
    stmt_ = std::exchange(o.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

StoreError Statement::last_error(int rc) const { return sqlite_error(db_, rc); }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

namespace {

// Binds every parameter; SQLITE_OK or the first failing code. `lifetime` is
// SQLITE_TRANSIENT (SQLite copies texts and blobs) unless the caller keeps the
// parameters alive until the bindings are cleared.
int bind_all(sqlite3_stmt* stmt, Params params, sqlite3_destructor_type lifetime) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1, so params[0] goes to ?1.
    const int idx = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    const auto& v = params[i].value();
    if (std::holds_alternative<std::monostate>(v)) {
      rc = sqlite3_bind_null(stmt, idx);
    } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt, idx, *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt, idx, *d);
    } else if (const auto* s = std::get_if<std::string_view>(&v)) {
      // A default-constructed string_view has a null data pointer, which SQLite would bind as
      // NULL. The "" keeps it an empty text.
      rc = sqlite3_bind_text64(stmt, idx, s->data() ? s->data() : "", s->size(), lifetime, SQLITE_UTF8);
    } else if (const auto* b = std::get_if<Blob>(&v)) {
      // An empty span may also carry a null pointer, so a blob of length 0 is bound explicitly to
      // keep it distinct from NULL.
      if (b->bytes.empty()) {
        rc = sqlite3_bind_zeroblob(stmt, idx, 0);
      } else {
        rc = sqlite3_bind_blob64(stmt, idx, b->bytes.data(), b->bytes.size(), lifetime);
      }
    }
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

// SQLite treats an unbound parameter as NULL, so a short list would run with wrong values instead
// of failing. The count is therefore checked before anything is bound.
std::optional<StoreError> wrong_count(std::size_t got, int needed) {
  if (got == static_cast<std::size_t>(needed)) return std::nullopt;
  return StoreError::sqlite(fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", got, needed));
}

}  // namespace

StoreResult<void> Statement::bind(Params params) {
  if (auto wrong = wrong_count(params.size(), parameter_count())) return std::unexpected(std::move(*wrong));
  // The caller's texts may be gone by the time of a later step, so SQLite takes copies here,
  // unlike in `execute`.
  if (int rc = bind_all(stmt_, params, SQLITE_TRANSIENT); rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

StoreResult<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(last_error(rc));
}

void Statement::reset() noexcept {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bindings. Clearing them also drops the pointers that `execute` binds
  // without copying.
  sqlite3_clear_bindings(stmt_);
}

StoreResult<std::int64_t> Statement::execute(Params params) {
  // Runs on every return path. The returned error or count is built before the reset, so the reset
  // cannot disturb it.
  struct ResetOnExit {
    Statement& s;
    ~ResetOnExit() { s.reset(); }
  } guard{*this};
  if (auto wrong = wrong_count(params.size(), parameter_count())) return std::unexpected(std::move(*wrong));
  // The parameters outlive the step and the bindings are cleared on the way out, so
  // SQLite reads the texts in place instead of copying each one.
  if (int rc = bind_all(stmt_, params, SQLITE_STATIC); rc != SQLITE_OK) return std::unexpected(last_error(rc));
  auto more = step();
  if (!more) return std::unexpected(std::move(more).error());
  // One step completes a statement that yields no rows. A row here means a SELECT or a RETURNING
  // clause.
  if (*more) return std::unexpected(StoreError::sqlite("Execute returned results - did you mean to call query?"));
  // Counts the rows changed directly by the statement, not those changed by triggers it fired.
  return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

// ---- CachedStatement ----

CachedStatement::~CachedStatement() {
  // A moved-from handle still has `conn_`, but its `stmt_` is null, so only the last holder
  // returns the statement.
  if (conn_ && stmt_) conn_->return_to_cache(std::move(sql_), std::move(stmt_));
}

// ---- Connection ----

StoreResult<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually supplies a handle even when opening fails. The error is read from it first,
    // then the handle is closed.
    StoreError err = sqlite_error(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(std::move(err));
  }
  sqlite3_extended_result_codes(db, 1);
  // `conn` owns the handle from here on, so a failure below closes it.
  Connection conn(db);
  if (auto r = conn.set_busy_timeout(kBusyTimeout); !r) return std::unexpected(std::move(r).error());
  return conn;
}

Connection::Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)), cache_(std::move(o.cache_)) {}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
    cache_ = std::move(o.cache_);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() noexcept {
  cache_.clear();  // finalize cached statements before the handle goes
  // The v2 close waits for statements that are still borrowed: SQLite frees the handle once the
  // last of them is finalized.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

StoreError Connection::last_error(int rc) const { return sqlite_error(db_, rc); }

// Prepares and runs one statement at a time, since a later one may depend on a table an earlier
// one creates. Without a surrounding transaction, statements that ran before a failure stay
// applied.
StoreResult<void> Connection::execute_batch(std::string_view sql) {
  const char* p = sql.data();
  const char* end = sql.data() + sql.size();
  while (p < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &stmt, &tail);
    if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
    if (stmt == nullptr) break;  // only white space or comments were left
    // Finalizes the statement at the end of each round and on the error return.
    Statement s(db_, stmt);
    for (;;) {
      rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW) continue;
      if (rc == SQLITE_DONE) break;
      return std::unexpected(last_error(rc));
    }
    p = tail;
  }
  return {};
}

StoreResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  if (stmt == nullptr) return std::unexpected(StoreError::sqlite("The statement is empty"));
  // Takes ownership before the check below, so a refused statement is still finalized.
  Statement s(db_, stmt);
  // A second statement in the text would be silently ignored; refuse it.
  std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
  // Only white space and semicolons may follow: "SELECT 1; " passes, while "SELECT 1; -- x" is
  // refused because of its comment.
  if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
    return std::unexpected(StoreError::sqlite("Multiple statements provided"));
  }
  return s;
}

// Looks the SQL up by its exact text and takes the entry out of the cache while it is borrowed. A
// second request for the same text in that time prepares its own statement, so two users never
// share a cursor.
StoreResult<CachedStatement> Connection::prepare_cached(std::string_view sql) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first == sql) {
      auto entry = std::move(*it);
      cache_.erase(it);
      return CachedStatement(this, std::move(entry.first), std::move(entry.second));
    }
  }
  auto stmt = prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return CachedStatement(this, std::string(sql), std::make_unique<Statement>(std::move(*stmt)));
}

void Connection::return_to_cache(std::string sql, std::unique_ptr<Statement> stmt) noexcept {
  // A closed or moved-from connection takes nothing back, and the statement is finalized as `stmt`
  // goes out of scope.
  if (db_ == nullptr) return;
  stmt->reset();
  // Returned statements go to the end, which keeps the longest unused at the front. With 32
  // entries held, a return makes 33 and the first is finalized.
  cache_.emplace_back(std::move(sql), std::move(stmt));
  if (cache_.size() > kCacheCapacity) cache_.erase(cache_.begin());
}

StoreResult<std::int64_t> Connection::execute(std::string_view sql, std::initializer_list<SqlParam> params) {
  auto stmt = prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return stmt->execute(params);
}

StoreResult<void> Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
  const int rc = sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

// SQLite turns autocommit off at BEGIN and on again at COMMIT or ROLLBACK.
bool Connection::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

}  // namespace corvane::store
