#pragma once
// Candles: time bars of one instrument and timeframe, read through the market
// router (the local bar store first, then the connection for what is missing),
// and the handler of `market.get_candles` that answers them as compact rows.
//
// Threading: coroutines on the task runtime; the router is safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/instrument.hpp"
#include "host/tool.hpp"
#include "market/io/compact_rows.hpp"
#include "market/io/quote_records.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"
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

// `market.get_candles`: resolves the instrument, checks the limit (1..=50000 for the
// user, 1..=5000 for anyone else) and answers the candles as compact rows.
class GetCandlesHandler {
 public:
  using Input = GetCandlesInput;
  using Output = CandlesOutput;
  explicit GetCandlesHandler(std::shared_ptr<MarketRouter> router) : router_(std::move(router)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "500 bars · NQZ6.CME 5m"
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<MarketRouter> router_;
};

}  // namespace corvane::market
