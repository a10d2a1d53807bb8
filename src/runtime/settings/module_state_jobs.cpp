/*
 * Runs get, put and remove on the settings table away from the awaiting coroutine. Each routine
 * packs its arguments into an immutable shared job, wraps the repository call in a closure and
 * awaits that closure on the blocking pool, so the store's result comes back as the value of the
 * co_await. Nothing here orders two calls: a caller that needs one write to follow another has to
 * await the first.
 */
#include "runtime/settings/module_state_jobs.hpp"

#include "async/blocking.hpp"

namespace corvane::runtime::settings {

// The closures hold their inputs through one shared pointer and are handed over as
// named values: nothing they own lives in the awaiting coroutine's frame.
boost::asio::awaitable<store::StoreResult<std::optional<core::json::Value>>> read_module_state(
    async::BlockingPool& pool, store::Store store, std::string key) {
  struct Job {
    store::Store store;
    std::string key;
  };
  auto job = std::make_shared<const Job>(Job{std::move(store), std::move(key)});
  auto read = [job] { return store::SettingsRepo(job->store).get(job->key); };
  co_return co_await async::spawn_blocking(pool, std::move(read));
}

boost::asio::awaitable<store::StoreResult<void>> write_module_state(async::BlockingPool& pool, store::Store store,
                                                                    std::string key, core::json::Value value,
                                                                    std::int64_t now_ns) {
  struct Job {
    store::Store store;
    std::string key;
    core::json::Value value;
    std::int64_t now_ns;
  };
  auto job = std::make_shared<const Job>(Job{std::move(store), std::move(key), std::move(value), now_ns});
  // The time stored is the one the caller passed, however long the job waits for a pool thread.
  auto write = [job] { return store::SettingsRepo(job->store).put(job->key, job->value, job->now_ns); };
  co_return co_await async::spawn_blocking(pool, std::move(write));
}

boost::asio::awaitable<store::StoreResult<void>> remove_module_state(async::BlockingPool& pool, store::Store store,
                                                                     std::string key) {
  struct Job {
    store::Store store;
    std::string key;
  };
  auto job = std::make_shared<const Job>(Job{std::move(store), std::move(key)});
  // The return type is spelled out because the two returns differ, an error and an empty success.
  // Whatever value a successful removal carries is dropped.
  auto remove = [job]() -> store::StoreResult<void> {
    auto removed = store::SettingsRepo(job->store).remove(job->key);
    if (!removed) return std::unexpected(std::move(removed).error());
    return {};
  };
  co_return co_await async::spawn_blocking(pool, std::move(remove));
}

}  // namespace corvane::runtime::settings
