#pragma once
// The background history fill: while somebody watches an instrument's bars in a
// minute or hour timeframe, one task per instrument fills its one-minute series
// backwards, newest first, a piece of at most three sessions at a time, through the
// same store steps as the bar history read. Before each cycle it waits until no
// foreground bar read runs, and it holds the series read lock for the cycle. After
// each cycle that does not fail it publishes the newest covered span.
//
// Threading: the task runs on the shared task runtime; it holds the router only
// for a cycle.
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "market/history/history_context.hpp"

namespace corvane::market {

// The newest covered span of the instrument's minute series on its serving
// connection (none when the router is gone, nothing serves it, the store fails or
// nothing is covered), with the registry's filling mark.
boost::asio::awaitable<HistoryCoverage> newest_minute_coverage(HistoryContext& ctx, std::weak_ptr<MarketRouter> router,
                                                               std::string instrument, bool more);

// The body of an instrument's fill task; ends once no interest is left, the router
// is gone, or the fills stop.
boost::asio::awaitable<void> history_fill_task(std::string instrument, std::shared_ptr<HistoryContext> ctx,
                                               std::weak_ptr<MarketRouter> router, HistoryPublisher publisher,
                                               std::uint64_t generation);

}  // namespace corvane::market
