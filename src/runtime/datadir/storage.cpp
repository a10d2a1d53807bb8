/*
 * Opens everything a runtime stores, in a fixed order: the directory's lock, the folders, the
 * databases, then the clean-up of old decisions. The lock comes first so that nothing in the
 * directory is opened without a claim on it. Without a data directory a temporary store takes its
 * place, with no lock and no bar, tick or depth store. Database and lock work runs on the blocking
 * pool, and failures come back as text.
 */
#include "runtime/datadir/storage.hpp"

#include <algorithm>

#include "core/private_files.hpp"
#include "runtime/datadir/startup_cleanup.hpp"
#include "runtime/logging/logging.hpp"

namespace corvane::runtime {
namespace asio = boost::asio;
namespace fs = std::filesystem;

// Compares spelling only, without touching the disk, so two paths that meet through a symbolic
// link differ. "/d/x/../corvane/" normalises to "/d/corvane/" and loses its trailing slash, so it
// equals "/d/corvane"; the root path is left whole.
bool same_components(const fs::path& a, const fs::path& b) {
  auto strip = [](fs::path p) {
    auto s = p.lexically_normal();
    if (!s.has_filename() && s.has_parent_path() && s != s.root_path()) s = s.parent_path();
    return s;
  };
  auto x = strip(a), y = strip(b);
  return std::ranges::equal(x, y);
}

namespace {

// Runs a blocking step on the pool; an exception thrown there (or the job
// failing) becomes the step's error text.
template <class F>
asio::awaitable<std::expected<std::invoke_result_t<F&>, std::string>> on_pool(async::BlockingPool& pool, F f) {
  // Results are nested: the outer error means the job itself failed, the inner one is the step's
  // own, so callers test both before using the value.
  return async::try_spawn_blocking(pool, std::move(f));
}

}  // namespace

asio::awaitable<std::expected<Storage, std::string>> open_storage(std::optional<fs::path> data_dir,
                                                                 std::shared_ptr<DataDirLock> given,
                                                                 async::BlockingPool& blocking,
                                                                 std::shared_ptr<const async::Clock> clock) {
  std::shared_ptr<DataDirLock> lock;
  // The data directory's lock: the caller's, for this very directory, or our own.
  if (data_dir) {
    if (given) {
      // Accepting a lock for another directory would leave this one open to a second runtime.
      if (!same_components(given->dir(), *data_dir))
        co_return std::unexpected("the data directory lock is for " + given->dir().string() + ", not " +
                                  data_dir->string());
      lock = std::move(given);
    } else {
      auto take = [dir = *data_dir] { return lock_data_dir(dir); };
      auto taken = co_await on_pool(blocking, std::move(take));
      if (!taken) co_return std::unexpected(taken.error());
      if (!*taken) co_return std::unexpected(taken->error().message());
      lock = std::move(**taken);
    }
  }

  // Folders and the main database.
  std::optional<Storage> out;
  if (data_dir) {
    // "blobs" is made by the areas that keep blobs (level sources, the journal): a folder
    // one cannot open turns its blobs off only.
    for (const char* name : {"ticks", "logs"}) {
      auto folder = *data_dir / name;
      if (auto made = core::make_private_dir(folder); !made)
        co_return std::unexpected("creating " + folder.string() + ": " + made.error().message());
    }
    auto open = [dir = *data_dir, clock] { return store::Store::open_main(dir, store::StoreOptions{.clock = clock}); };
    auto opened = co_await on_pool(blocking, std::move(open));
    if (!opened) co_return std::unexpected(opened.error());
    if (!*opened) co_return std::unexpected(opened->error().to_string());
    // The storage now holds the lock, so the claim lasts while the stores are in use, and an early
    // return below drops this reference.
    out.emplace(Storage{std::move(lock), std::move((*opened)->store), nullptr, nullptr, nullptr});
    // The bar and tick stores are optional in the result; their pointers stay null when absent.
    if ((*opened)->bars) out->bar_store = std::make_shared<const store::BarStore>(std::move(*(*opened)->bars));
    if ((*opened)->ticks) out->tick_store = std::make_shared<const store::TickStore>(std::move(*(*opened)->ticks));
    auto open_depth = [dir = *data_dir] { return store::DepthStore::open(dir); };
    auto depth = co_await on_pool(blocking, std::move(open_depth));
    // Failure at either level leaves the archive null and logs a warning, whereas a failing main
    // database stops the opening.
    if (depth && *depth) {
      out->depth_archive = std::make_shared<store::StoreDepthArchive>(std::move(**depth));
    } else {
      const std::string why = depth ? depth->error().to_string() : depth.error();
      log("corvane_runtime")->warn("the depth archive is unavailable; error={}", why);
    }
  } else {
    auto open = [clock] { return store::Store::open_temp(store::StoreOptions{.clock = clock}); };
    auto opened = co_await on_pool(blocking, std::move(open));
    if (!opened) co_return std::unexpected(opened.error());
    if (!*opened) co_return std::unexpected(opened->error().to_string());
    out.emplace(Storage{nullptr, std::move(**opened), nullptr, nullptr, nullptr});
  }

  // Decisions a previous run left open are cancelled before anything new starts.
  auto now_ns = clock->utc_now().ns;
  auto clean_up = [db = out->store, now_ns]() -> store::StoreResult<void> {
    if (auto r = cancel_leftover_approvals(db, now_ns); !r) return r;
    return cancel_leftover_drafts(db, now_ns);
  };
  // A failed clean-up fails the whole opening, so no caller receives a storage whose old decisions
  // could not be cancelled.
  auto cleaned = co_await on_pool(blocking, std::move(clean_up));
  if (!cleaned) co_return std::unexpected(cleaned.error());
  if (!*cleaned) co_return std::unexpected(cleaned->error().to_string());
  co_return std::move(*out);
}

}  // namespace corvane::runtime
