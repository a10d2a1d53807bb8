#pragma once
// The broker's steps in the runtime's life: its start-up (the paper broker with its
// stored state, its market, its commissions and their settings listener), what the
// WebSocket greeting reads of it, and its shutdown step (the paper writer stores what it
// still holds).
//
// The paper broker and the order service read the market through the market router
// (broker/market_access.hpp). For development without any connection, a script file
// named in CORVANE_PAPER_FEED (off unless set) feeds the instruments that no connection
// serves, a quote or print per line (see broker/paper/feed_file.hpp for the lines), and
// CORVANE_PAPER_ACCOUNTS adds paper accounts.
//
// Threading: called on the runtime's start-up and shutdown path.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/task.hpp"
#include "broker/module.hpp"
#include "core/json/value.hpp"
#include "runtime/env.hpp"
#include "runtime/settings/settings.hpp"
#include "store/store.hpp"

namespace corvane::runtime {

inline constexpr std::string_view kPaperFeedVariable = "CORVANE_PAPER_FEED";
// For development and tests: more paper accounts beside the built-in one, as
// "id=Display name,id=Display name" (each 100,000 USD, paper). Off unless set.
inline constexpr std::string_view kPaperAccountsVariable = "CORVANE_PAPER_ACCOUNTS";

// The built-in paper accounts, then those the variable's text names (an entry without
// "=" or with an empty id is refused, as is an id given twice).
std::expected<std::vector<broker::paper::PaperAccountSeed>, std::string> paper_account_seeds(
    const std::optional<std::string>& text);

struct BrokerStart {
  std::shared_ptr<broker::BrokerModule> module;
  // The script follower, when a script file is named.
  std::vector<async::TaskHandle<void>> tasks;
};

// `market`: the market router: the paper broker's quotes, prints and contracts, the
// broker's watchers' live prints, and what the market side names (a root's front month).
// `own_calls`: where the automatic protection actions are recorded like the calls they
// stand for (the audit).
boost::asio::awaitable<std::expected<BrokerStart, std::string>> start_broker(
    boost::asio::any_io_executor executor, std::shared_ptr<async::Clock> clock, store::Store store,
    async::BlockingPool& blocking, std::shared_ptr<settings::Settings> settings, const EnvLookup& env,
    std::shared_ptr<market::MarketRouter> market, broker::protect::AuditSink own_calls);

// `session.hello`'s environment: the paper broker's first account's, null without one.
std::function<core::json::Value()> paper_environment(std::weak_ptr<broker::BrokerModule> module);

// Stores what the paper writer still holds, waiting up to `grace`.
boost::asio::awaitable<void> stop_broker(const std::shared_ptr<broker::BrokerModule>& module,
                                         std::chrono::nanoseconds grace);

}  // namespace corvane::runtime
