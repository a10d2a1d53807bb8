#pragma once
// The subscription sync of one instrument: a short task that compares what the feed
// registry wants (RithmicFeeds::plan) with what Rithmic is subscribed to, and sends the
// ticker-plant requests that close the gap: reference data for the tick size, market
// data (last trade and best bid/offer, then open and high/low), depth-by-order updates
// and the depth-by-order snapshot. Failures are logged and retried later; subscribers
// learn of them only through the book.
//
// Syncs of one instrument run one after another (its sync lock); different instruments
// sync in parallel. Starting a sync never waits for it.
#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace corvane::rithmic {

class RithmicSession;

// A failed depth snapshot is asked again after this long.
inline constexpr std::chrono::seconds kSnapshotRetryDelay{10};
// A subscription whose last subscriber left is dropped this long after the linger.
inline constexpr std::chrono::milliseconds kLingerSlack{50};

boost::asio::awaitable<void> sync_instrument(std::shared_ptr<RithmicSession> session, std::string symbol,
                                             std::string exchange);

// Starts one sync now.
void start_sync(const std::shared_ptr<RithmicSession>& session, std::string symbol, std::string exchange);
// Starts one sync after `delay` on the session's clock; the wait holds the session only
// weakly, so a stopped and dropped session is not kept alive by it.
void start_sync_later(const std::shared_ptr<RithmicSession>& session, std::string symbol, std::string exchange,
                      std::chrono::nanoseconds delay);

}  // namespace corvane::rithmic
