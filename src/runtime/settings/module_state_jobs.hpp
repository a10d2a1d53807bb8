#pragma once
// Rows of module state in the `settings` table: whole JSON documents that services
// keep beside the user settings ("risk.loss_locks", "copy.groups", ...), read and
// written as one job of the blocking pool each. The settings store and the settings
// tools never show or change these rows.
//
// Threading: each job takes its own pooled connection on a blocking-pool thread; the
// awaiting task is not blocked. The pool must outlive the awaited job.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "core/json/json.hpp"
#include "store/error.hpp"
#include "store/settings_repo.hpp"
#include "store/store.hpp"

namespace corvane::runtime::settings {

namespace module_state {
inline constexpr std::string_view kLossLocks = "risk.loss_locks";
inline constexpr std::string_view kStopRules = "orders.stop_rules";
inline constexpr std::string_view kCopyGroups = "copy.groups";
inline constexpr std::string_view kConfiguredConnections = "connections.configured";
inline constexpr std::string_view kOrderEntry = "connections.orderEntry";
inline constexpr std::string_view kLevelSources = "connections.levelSources";
inline constexpr std::string_view kChartsDataSource = "layout.chartsDataSource";
inline constexpr std::string_view kPendingCharts = "layout.pendingCharts";
}  // namespace module_state

// The row's JSON value, none without a row, or the store's error.
boost::asio::awaitable<store::StoreResult<std::optional<core::json::Value>>> read_module_state(
    async::BlockingPool& pool, store::Store store, std::string key);

// Replaces the row's whole value; a failure leaves the previous value.
boost::asio::awaitable<store::StoreResult<void>> write_module_state(async::BlockingPool& pool, store::Store store,
                                                                    std::string key, core::json::Value value,
                                                                    std::int64_t now_ns);

// Deletes the row; no row is no error.
boost::asio::awaitable<store::StoreResult<void>> remove_module_state(async::BlockingPool& pool, store::Store store,
                                                                     std::string key);

// The row decoded as T (a declared record); a value that does not decode is the
// store's JSON error, and the row is left as it is.
template <class T>
boost::asio::awaitable<store::StoreResult<std::optional<T>>> read_module_record(async::BlockingPool& pool,
                                                                                store::Store store,
                                                                                std::string key) {
  auto raw = co_await read_module_state(pool, std::move(store), std::move(key));
  if (!raw) co_return std::unexpected(std::move(raw).error());
  if (!*raw) co_return std::optional<T>();
  auto decoded = core::json::from_value<T>(**raw);
  if (!decoded) co_return std::unexpected(store::StoreError(store::StoreError::Json{decoded.error().to_string()}));
  co_return std::optional<T>(std::move(*decoded));
}

}  // namespace corvane::runtime::settings
