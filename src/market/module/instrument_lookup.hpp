#pragma once
// How the market tools and topic snapshots turn an instrument text into the instrument
// and the connection that serves it, and how a market error reads to each of them: a
// tool error (MarketError::into_tool_error) or a JSON-RPC error of a subscription.
//
// The text is resolved by the router (ids, symbols, futures roots such as "NQ" for the
// front month, connection-qualified ids, replay instruments), which remembers the
// connection that serves it.
//
// Threading: the functions only call the router and the connection, both safe from any
// thread; await them on any task.
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/instrument.hpp"
#include "host/tool.hpp"
#include "host/topic.hpp"
#include "market/market_error.hpp"
#include "market/market_router.hpp"

namespace corvane::market {

// JSON-RPC code of a subscription whose market data is unavailable.
inline constexpr int kMarketUnavailableCode = -32015;
// JSON-RPC code of a subscription whose connection cannot give the stream.
inline constexpr int kStreamUnsupportedCode = -32014;

struct ResolvedInstrument {
  core::Instrument instrument;  // the connection's details, `id` the canonical id
  std::shared_ptr<MarketDataProvider> connection;
};

boost::asio::awaitable<MarketResult<ResolvedInstrument>> lookup_instrument(MarketRouter& router, std::string text);

// The resolution as a tool error: not_found "unknown instrument {}; try
// market.search_instruments", unsupported, unavailable (retryable), invalid_input.
boost::asio::awaitable<host::ToolResult<ResolvedInstrument>> resolve_tool_instrument(MarketRouter& router,
                                                                                      std::string text);

// A resolution error of a subscription: -32015 for unavailable, else -32602, with
// the error's display text.
host::SnapshotError snapshot_resolution_error(const MarketError& error);
// A failed stream check or hub subscription: -32015 for unavailable, else -32014.
host::SnapshotError snapshot_stream_error(const MarketError& error);

boost::asio::awaitable<std::expected<ResolvedInstrument, host::SnapshotError>> resolve_snapshot_instrument(
    MarketRouter& router, std::string text);
// The list in order, duplicates kept; "instruments must not be empty" for an empty
// list, and the first failure ends the whole resolution.
boost::asio::awaitable<std::expected<std::vector<ResolvedInstrument>, host::SnapshotError>>
resolve_snapshot_instruments(MarketRouter& router, std::vector<std::string> texts);

}  // namespace corvane::market
