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

// A stretch of a chained answer that came from one contract.
struct CandleRun {
  std::string instrument;
  core::Timestamp from;  // open time of its first bar
  core::Timestamp to;    // open time of its last bar
  friend bool operator==(const CandleRun&, const CandleRun&) = default;
};

struct CandlesAnswer {
  BarHistory series;
  core::ContractSpec spec;
  std::string provider;  // the serving connection's id
  // Oldest first; empty unless earlier contracts supplied bars.
  std::vector<CandleRun> contracts;
};

// One bar history read on the connection that serves the instrument, with the
// instrument's contract facts. With `front_months`, daily bars of a dated contract
// that rolls continue back through the earlier quarterly contracts, each from the
// roll date on which it became the front month (unadjusted); a failing earlier read
// ends the chain with what was gathered. `now` fixes today's trade date.
boost::asio::awaitable<MarketResult<CandlesAnswer>> candles(MarketRouter& router, CandlesRequest request,
                                                            core::Timestamp now);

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
