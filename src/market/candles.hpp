#pragma once
// Candles: time bars of one instrument and timeframe, read through the market
// router (the local bar store first, then the connection for what is missing),
// and the `market.get_candles` tool that answers them as compact rows.
//
// Threading: coroutines on the task runtime; the router is safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/instrument.hpp"
#include "core/json/value.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"
#include "host/tool_registry.hpp"
#include "market/market_router.hpp"

namespace corvane::market {

struct CandlesRequest {
  std::string instrument;
  core::Timeframe tf;
  std::optional<core::Timestamp> from;
  std::optional<core::Timestamp> to;
  std::optional<std::uint32_t> limit;
  bool rth_only = false;
  bool front_months = false;
  HistoryMode mode = HistoryMode::Default;
};

struct CandlesAnswer {
  BarHistory series;
  core::ContractSpec spec;
  std::string provider;  // the serving connection's id
};

// One bar history read on the connection that serves the instrument, with the
// instrument's contract facts.
boost::asio::awaitable<MarketResult<CandlesAnswer>> candles(MarketRouter& router, CandlesRequest request);

namespace io {

enum class SessionFilter : std::uint8_t { all, rth };

struct GetCandlesInput {
  std::string instrument;
  core::Timeframe tf;
  std::optional<core::Timestamp> from;
  std::optional<core::Timestamp> to;
  std::optional<std::uint32_t> limit;
  std::optional<SessionFilter> session;
  std::optional<bool> cached_only;
  std::optional<bool> front_months;
};

// A stretch of bars that came from one contract.
struct ContractRun {
  std::string instrument;
  core::Timestamp from;
  core::Timestamp to;
};

struct CandlesOutput {
  std::string instrument;
  core::Timeframe tf;
  std::uint32_t price_decimals = 0;
  std::string tz;
  std::vector<std::string> columns;
  std::vector<core::json::Value> bars;  // [t, o, h, l, c, v, bv?]
  bool last_bar_open = false;
  std::string provider;
  std::vector<ContractRun> contracts;  // left out when empty
};

const core::json::Enum& json_decl(core::json::Tag<SessionFilter>);
const core::json::Record& json_decl(core::json::Tag<GetCandlesInput>);
const core::json::Record& json_decl(core::json::Tag<ContractRun>);
const core::json::Record& json_decl(core::json::Tag<CandlesOutput>);

}  // namespace io

// The compact row of a bar: t as integer nanoseconds, prices and volumes as numbers,
// the aggressive buy volume last when the bar knows it.
core::json::Value candle_row(const core::Bar& bar);

// Registers `market.get_candles`.
std::expected<void, host::RegisterError> register_candles_tool(host::ToolRegistry& registry,
                                                               std::shared_ptr<MarketRouter> router);

}  // namespace corvane::market
