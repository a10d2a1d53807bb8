#pragma once
// The market topics: "market.quotes", "market.trades", "market.bars",
// "market.history", "market.depth" and "market.footprint". A subscriber names its
// instruments (and the timeframe, level count or row size); the snapshot resolves
// them, checks that the serving connection can give the stream, joins the hub streams
// that feed the topic for as long as the subscription lives, and answers the current
// state as the first events with the filter that lets only this subscriber's events
// through.
//
// Refusals are JSON-RPC errors: -32602 for unreadable parameters, instrument errors
// and a footprint row size outside 1..=100000, -32014 when the connection cannot give
// the stream, -32015 when the market data is unavailable.
//
// Threading: topics are built on the start-up path; snapshots run on the subscribing
// connection's task and only call the hub and the router, both safe from any thread.
#include <memory>
#include <optional>
#include <vector>

#include "core/capabilities.hpp"
#include "core/market.hpp"
#include "core/json/fwd.hpp"
#include "core/time.hpp"
#include "host/topic.hpp"
#include <boost/asio/any_io_executor.hpp>

#include "host/bus.hpp"
#include "market/history/history_context.hpp"
#include "market/hub/market_hub.hpp"

namespace corvane::market {

// How long the quotes snapshot waits for each instrument's current quote.
inline constexpr std::chrono::seconds kSnapshotQuoteWait{2};
// Prints the trades snapshot sends of each instrument.
inline constexpr std::uint64_t kSnapshotPrints = 200;

// What "market.history" reports of the stored bars of an instrument.
struct HistoryProgress {
  std::string instrument;
  std::optional<core::Timestamp> from;
  std::optional<core::Timestamp> to;
  bool filling = false;
  friend bool operator==(const HistoryProgress&, const HistoryProgress&) = default;
};
const core::json::Record& json_decl(core::json::Tag<HistoryProgress>);

// Whether a quote published while the quotes snapshot was read is already part of the
// snapshot's quote of its instrument: older than it, or of the same time and leaving null
// a value the snapshot has. Such an event is not delivered after the snapshot, where a
// window applying it would lose what it knew (a quote of only the last trade, sent before
// the bid and ask came, would blank them).
bool quote_covered(const core::Quote& snapshot, const core::Quote& event);

// Whether a connection gives live bars of `tf`: it lists the timeframe, or the base of
// its unit (1s for seconds, 1m for minutes and hours, 1D for sessions).
bool offers_live_bars(const core::MarketCapabilities& capabilities, core::Timeframe tf);

// With a history context, a "market.history" subscription in a minute or hour
// timeframe keeps the instrument's background fill running while it lives; the fill's
// notices go out on "market.history", and the subscription starts from the newest kept
// stretch. Without one nothing is kept and no fill runs.
struct HistoryFillHook {
  std::shared_ptr<HistoryContext> history;
  std::shared_ptr<host::Bus> bus;
  boost::asio::any_io_executor executor;
};

std::vector<std::shared_ptr<host::Topic>> market_topics(std::shared_ptr<MarketHub> hub, HistoryFillHook fill = {});

}  // namespace corvane::market
