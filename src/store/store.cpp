/*
 * Opens the main database and hands out its pooled connections. Both `open_main` and `open_temp`
 * go through `open_database`, which prepares the file, switches it to WAL, builds the pool and
 * migrates the schema, in that order. The main path then adds the bar and tick stores, whose
 * failure is only logged, and restricts the data directory, whose failure fails the open. The
 * temporary path instead ties a directory's lifetime to the Store and its copies.
 */
#include "store/store.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <spdlog/spdlog.h>

#include "core/private_files.hpp"
#include "store/data_dir.hpp"
#include "store/migrate.hpp"
#include "store/schema.hpp"

namespace corvane::store {

// ---- TempDir ----

std::expected<std::shared_ptr<TempDir>, StoreError> TempDir::create(const std::filesystem::path& root,
                                                                    std::string_view prefix) {
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and `templ`
  // holds the real name afterwards.
  std::string templ = (root / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr) {
    return std::unexpected(StoreError::Io{root, std::error_code(errno, std::generic_category())});
  }
  return std::make_shared<TempDir>(std::filesystem::path(templ));
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing, and a failed removal is ignored.
  std::filesystem::remove_all(path_, ec);
}

// ---- Store ----

StoreResult<void> init_pooled_connection(Connection& conn) {
  if (auto r = conn.set_busy_timeout(kBusyTimeout); !r) return r;
  // These settings belong to a connection and are not stored in the file, so each new one must run
  // them. SQLite ignores a change of foreign_keys inside a transaction, so this has to come before
  // any BEGIN.
  return conn.execute_batch(
      "PRAGMA foreign_keys = ON;\n         PRAGMA synchronous = NORMAL;\n         PRAGMA temp_store = MEMORY;");
}

StoreResult<Store> Store::open_database(const std::filesystem::path& data_dir, const StoreOptions& options,
                                        std::shared_ptr<TempDir> temp_dir) {
  const auto path = DataDir::main_db(data_dir);
  // The folder and the file are made private before SQLite creates anything.
  if (auto r = prepare_private_db_file(path); !r) return std::unexpected(std::move(r).error());
  {
    // A separate connection switches the journal mode before the pool exists, so pooled
    // connections find the file already in WAL mode.
    auto first = Connection::open(path);
    if (!first) return std::unexpected(std::move(first).error());
    if (auto r = switch_to_wal(*first); !r) return std::unexpected(std::move(r).error());
  }  // the first connection closes here; the mode belongs to the file

  PoolConfig config;
  config.max_size = options.pool_size;
  config.checkout_timeout = options.checkout_timeout;
  config.clock = options.clock;
  // The path is captured by value, so the callback does not depend on this function's locals when
  // the pool calls it.
  config.connect = [path]() -> StoreResult<Connection> {
    auto conn = Connection::open(path);
    if (!conn) return conn;
    if (auto r = init_pooled_connection(*conn); !r) return std::unexpected(std::move(r).error());
    return conn;
  };
  auto pool = ConnectionPool::build(std::move(config));
  if (!pool) return std::unexpected(std::move(pool).error());

  Store store(path, std::move(*pool), std::move(temp_dir));
  // Migration needs the finished pool, as it checks a connection out like any other operation. A
  // Store is returned only once its schema is up to date.
  if (auto r = store.migrate(); !r) return std::unexpected(std::move(r).error());
  return store;
}

std::expected<Store::Opened, OpenError> Store::open_main(const std::filesystem::path& data_dir,
                                                         const StoreOptions& options) {
  auto store = open_database(data_dir, options, nullptr);
  // The empty context makes OpenError::to_string print the cause alone.
  if (!store) return std::unexpected(OpenError{"", std::move(store).error()});

  // Both market stores start out absent and are filled in only when they open, so callers must
  // check them before use.
  Opened opened{std::move(*store), std::nullopt, std::nullopt};
  if (auto bars = BarStore::open(data_dir)) {
    opened.bars.emplace(std::move(*bars));
  } else {
    spdlog::warn("corvane_runtime: the bar store is unavailable; error={}", bars.error().to_string());
  }
  if (auto ticks = TickStore::open(data_dir)) {
    opened.ticks.emplace(std::move(*ticks));
  } else {
    spdlog::warn("corvane_runtime: the tick store is unavailable; error={}", ticks.error().to_string());
  }

  // This runs after the stores have been opened. The second call is made only if the first
  // succeeded, and `protect` holds the first error.
  auto protect = core::create_private_directories(data_dir);
  if (protect) protect = core::restrict_to_owner(data_dir);
  if (!protect) {
    return std::unexpected(
        OpenError{"protecting " + data_dir.string(), StoreError::Io{data_dir, protect.error()}});
  }
  return opened;
}

StoreResult<Store> Store::open_temp(const StoreOptions& options) {
  std::error_code ec;
  const auto root = options.temp_root.empty() ? std::filesystem::temp_directory_path(ec) : options.temp_root;
  // `ec` can be set only by the lookup of the system folder. A `temp_root` given in the options
  // skips that lookup.
  if (ec) return std::unexpected(StoreError::Io{root, ec});
  auto dir = TempDir::create(root, "corvane-store-");
  if (!dir) return std::unexpected(std::move(dir).error());
  // Copies the path, then gives the TempDir to the Store. If opening fails, the last holder is
  // dropped and the directory is deleted.
  const auto data_dir = (*dir)->path();
  return open_database(data_dir, options, std::move(*dir));
}

StoreResult<void> Store::migrate() const {
  auto c = conn();
  if (!c) return std::unexpected(std::move(c).error());
  // Only success or failure is passed on; the value `run` answers is dropped.
  auto r = migrate::run(**c, kMainMigrations);
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

// Waits while all connections are in use, up to the check-out limit. Holding one connection while
// asking for another can therefore exhaust a small pool.
StoreResult<PooledConnection> Store::conn() const { return pool_->get(); }

}  // namespace corvane::store
