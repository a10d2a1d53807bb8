#pragma once
// Turning a pull request into its plan: the span checked, the instrument resolved to
// the connection that serves it (an index refused), and the range laid out as trading
// days, each with its dated contract (a root follows the roll), its connection and its
// first status ("out_of_reach" before the connection's history, else "waiting"). The
// contracts met are kept beside the saved prints. Nothing is registered here.
//
// Threading: coroutines on the caller's task; the router and the connection are
// awaited one at a time.
#include <expected>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/pulls.hpp"
#include "market/market_router.hpp"
#include "market/pull/pull_error.hpp"

namespace corvane::market {

class SavedTrades;

struct PullSource {
  core::Instrument instrument;
  core::ContractSpec spec;
  ProviderPtr connection;
};

// The resolved instrument, its contract and the connection serving it.
boost::asio::awaitable<std::expected<PullSource, PullError>> resolve_pull_source(MarketRouter& router,
                                                                                std::string instrument);

// The day list of the range, oldest first, without the span check.
boost::asio::awaitable<std::expected<std::vector<core::PullDay>, PullError>> pull_days(
    MarketRouter& router, const core::PullRequest& request, const PullSource& source, core::Timestamp now,
    const std::shared_ptr<SavedTrades>& saved);

// The plan of a pull: id, request, calendar, created = now, running, its days.
boost::asio::awaitable<std::expected<core::RangePull, PullError>> plan_pull(MarketRouter& router,
                                                                          core::PullRequest request,
                                                                          core::Timestamp now,
                                                                          std::shared_ptr<SavedTrades> saved);

}  // namespace corvane::market
