/*
 * Loads bars for the indicator code from two sources: candles asked through the market router, and
 * print bars built from the prints the market hub holds. Each read turns a frame key or request
 * into a market call, passes a failure on as a tool error, and returns the bars either as core
 * bars or as FrameBar rows of doubles. The print-bar path also reports whether the load is
 * complete and adds order-flow figures row by row.
 */
#include "indicators/cache/bar_reader.hpp"

#include <limits>

#include "indicators/cache/cache_messages.hpp"
#include "market/candles.hpp"
#include "market/hub/market_hub.hpp"
#include "market/market_router.hpp"
#include "market/orderflow/print_bars.hpp"

namespace corvane::indicators {

std::vector<FrameBar> to_frame_bars(const std::vector<core::Bar>& bars) {
  std::vector<FrameBar> out;
  out.reserve(bars.size());
  for (const auto& b : bars) {
    // The last member is the buy volume. It stays empty when the bar has none, which keeps "not
    // known" apart from a buy volume of zero.
    FrameBar f{b.t.ns, b.o.to_f64(), b.h.to_f64(), b.l.to_f64(), b.c.to_f64(), b.v.to_f64(), std::nullopt};
    if (b.bv) f.buy_volume = b.bv->to_f64();
    out.push_back(f);
  }
  return out;
}

// `key` is held by reference and the coroutine starts only when awaited, so the caller must keep
// it alive until then; the same goes for the other reads here.
boost::asio::awaitable<ToolResult<std::string>> RouterBarReader::resolve_source(const FrameKey& key) {
  auto connection = co_await router_->resolve(key.instrument);
  if (!connection) co_return std::unexpected(connection.error().into_tool_error());
  co_return std::string((*connection)->id());
}

boost::asio::awaitable<ToolResult<TimeBars>> RouterBarReader::read_time_bars(const TimeBarRequest& request) {
  // Throws std::bad_variant_access unless the key holds a timeframe; print-bar keys belong to
  // HubPrintBars.
  const auto& tf = std::get<core::Timeframe>(request.key.bars);
  market::CandlesRequest req;
  req.instrument = request.key.instrument;
  req.tf = tf;
  if (request.from) req.from = core::Timestamp{*request.from};
  if (request.to) req.to = core::Timestamp{*request.to};
  // Clamped before narrowing: a limit of 5,000,000,000 becomes 4,294,967,295, where a bare cast
  // would wrap to 705,032,704.
  req.limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(request.limit, std::numeric_limits<std::uint32_t>::max()));
  // Only session value 1 sets this; every other value leaves it false.
  req.rth_only = request.key.session == 1;
  req.front_months = tf.unit == core::TimeUnit::sessions;
  auto answer = co_await market::candles(*router_, std::move(req), clock_->utc_now());
  if (!answer) co_return std::unexpected(answer.error().into_tool_error());
  co_return TimeBars{answer->provider, to_frame_bars(answer->series.bars)};
}

// The base class answer is a plain refusal, which is not marked retryable.
boost::asio::awaitable<ToolResult<std::vector<core::Bar>>> BarReader::read_minute_bars(const MinuteBarRequest&) {
  co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::unavailable, cache_messages::kNoBarHistory));
}

boost::asio::awaitable<ToolResult<std::vector<core::Bar>>> RouterBarReader::read_minute_bars(
    const MinuteBarRequest& request) {
  market::CandlesRequest req;
  req.instrument = request.instrument;
  req.tf = core::Timeframe{1, core::TimeUnit::minutes};
  req.from = core::Timestamp{request.from};
  req.to = core::Timestamp{request.to};
  req.limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(request.limit, std::numeric_limits<std::uint32_t>::max()));
  // Without a mode in the request, the default of CandlesRequest stands.
  if (request.mode) req.mode = *request.mode;
  auto answer = co_await market::candles(*router_, std::move(req), clock_->utc_now());
  if (!answer) co_return std::unexpected(answer.error().into_tool_error());
  // Handed over as core bars, without the conversion to doubles that read_time_bars makes.
  co_return std::move(answer->series.bars);
}

boost::asio::awaitable<ToolResult<PrintBarLoad>> HubPrintBars::build(const FrameKey& key, std::int64_t now) {
  const auto& kind = std::get<core::PrintBars>(key.bars);
  auto serving = co_await hub_->router().resolve(key.instrument);
  if (!serving) co_return std::unexpected(serving.error().into_tool_error());
  const std::string id((*serving)->id());
  // The tick size and sessions of the contract are needed to build the bars, so a failure here
  // ends the load before anything is subscribed.
  auto spec = co_await (*serving)->contract_details(key.instrument);
  if (!spec) co_return std::unexpected(spec.error().into_tool_error());
  // Held for the build: the hub keeps recording the instrument's prints while it is wanted.
  auto subscription = hub_->subscribe_with_wait(market::StreamKey::trades(key.instrument), true);
  if (!subscription) co_return std::unexpected(subscription.error().into_tool_error());
  auto read = co_await market::print_bars_for_sessions(*hub_, key.instrument, spec->tick_size, spec->sessions, kind,
                                                       kSessions, now);
  if (!read) co_return std::unexpected(read.error().into_tool_error());
  PrintBarLoad load;
  // The build keeps the newest bars; at the cap, older ones may have been dropped.
  const bool truncated = read->bars.size() >= market::kPrintBarsKept;
  // A count exactly at the cap is treated as truncated, since it cannot be told from a cut one. A
  // gap alone makes the load incomplete but leaves first_row_opens_session true, because only
  // dropping older bars can move the first row away from a session's start.
  load.complete = !truncated && read->gaps.empty();
  load.first_row_opens_session = !truncated;
  load.bars.reserve(read->bars.size());
  // Filled in the same loop as the bars, so extras[i] belongs to bars[i]; skipping a bar in one
  // must skip it in the other.
  std::vector<RowExtras> extras;
  extras.reserve(read->bars.size());
  for (const auto& b : read->bars) {
    FrameBar f{b.t, b.open.to_f64(), b.high.to_f64(), b.low.to_f64(), b.close.to_f64(), b.volume.to_f64(),
               std::nullopt};
    if (b.buy_volume) f.buy_volume = b.buy_volume->to_f64();
    load.bars.push_back(f);
    extras.push_back(RowExtras{BarFootprint{b.flow.volume, b.flow.delta, b.flow.delta_high, b.flow.delta_low},
                               PrintSums{b.flow.weight, b.flow.price_volume, b.flow.price2_volume}});
  }
  load.extras = std::move(extras);
  co_return load;
}

}  // namespace corvane::indicators
