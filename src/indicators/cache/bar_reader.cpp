#include "indicators/cache/bar_reader.hpp"

#include <limits>

#include "market/candles.hpp"
#include "market/market_router.hpp"

namespace corvane::indicators {

std::vector<FrameBar> to_frame_bars(const std::vector<core::Bar>& bars) {
  std::vector<FrameBar> out;
  out.reserve(bars.size());
  for (const auto& b : bars) {
    FrameBar f{b.t.ns, b.o.to_f64(), b.h.to_f64(), b.l.to_f64(), b.c.to_f64(), b.v.to_f64(), std::nullopt};
    if (b.bv) f.buy_volume = b.bv->to_f64();
    out.push_back(f);
  }
  return out;
}

boost::asio::awaitable<ToolResult<std::string>> RouterBarReader::resolve_source(const FrameKey& key) {
  auto connection = co_await router_->resolve(key.instrument);
  if (!connection) co_return std::unexpected(connection.error().into_tool_error());
  co_return std::string((*connection)->id());
}

boost::asio::awaitable<ToolResult<TimeBars>> RouterBarReader::read_time_bars(const TimeBarRequest& request) {
  const auto& tf = std::get<core::Timeframe>(request.key.bars);
  market::CandlesRequest req;
  req.instrument = request.key.instrument;
  req.tf = tf;
  if (request.from) req.from = core::Timestamp{*request.from};
  if (request.to) req.to = core::Timestamp{*request.to};
  req.limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(request.limit, std::numeric_limits<std::uint32_t>::max()));
  req.rth_only = request.key.session == 1;
  req.front_months = tf.unit == core::TimeUnit::sessions;
  auto answer = co_await market::candles(*router_, std::move(req), core::Timestamp{now_()});
  if (!answer) co_return std::unexpected(answer.error().into_tool_error());
  co_return TimeBars{answer->provider, to_frame_bars(answer->series.bars)};
}

}  // namespace corvane::indicators
