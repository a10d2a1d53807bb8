#include "market/candles.hpp"

#include <fmt/format.h>

#include "host/invoker.hpp"

namespace corvane::market {

namespace {

constexpr std::uint32_t kDefaultCandles = 500;
constexpr std::uint32_t kMaxCandlesForUser = 50'000;
constexpr std::uint32_t kMaxCandles = 5'000;

}  // namespace

boost::asio::awaitable<MarketResult<CandlesAnswer>> candles(MarketRouter& router, CandlesRequest request) {
  auto serving = co_await router.resolve(request.instrument);
  if (!serving) co_return std::unexpected(std::move(serving.error()));
  auto connection = std::move(*serving);
  auto spec = co_await connection->contract_details(request.instrument);
  if (!spec) co_return std::unexpected(std::move(spec.error()));
  BarHistoryRequest read{request.instrument, request.tf, request.from, request.to, request.limit};
  read.rth_only = request.rth_only;
  auto series = co_await router.read_bars(std::move(read), connection, request.mode);
  if (!series) co_return std::unexpected(std::move(series.error()));
  co_return CandlesAnswer{std::move(*series), std::move(*spec), std::string(connection->id())};
}

CompactBar candle_row(const core::Bar& bar) {
  CompactBar row;
  row.t = bar.t;
  row.o = bar.o.to_f64();
  row.h = bar.h.to_f64();
  row.l = bar.l.to_f64();
  row.c = bar.c.to_f64();
  row.v = bar.v.to_f64();
  if (bar.bv) row.bv = bar.bv->to_f64();
  return row;
}

host::ToolFuture<CandlesOutput> GetCandlesHandler::run(GetCandlesInput in, host::ToolContext& ctx) const {
  auto router = router_;
  auto resolved = co_await router->resolve_text(in.instrument);
  if (!resolved) co_return std::unexpected(resolved.error().into_tool_error());
  const auto max = ctx.origin.is_user() ? kMaxCandlesForUser : kMaxCandles;
  const auto limit = in.limit.value_or(kDefaultCandles);
  if (limit == 0 || limit > max)
    co_return std::unexpected(
        host::ToolErrorInfo(host::ToolErrorCode::invalid_input, fmt::format("limit must be 1..={}", max)));

  CandlesRequest request;
  request.instrument = resolved->str();
  request.tf = in.tf;
  request.from = in.from;
  request.to = in.to;
  request.limit = limit;
  request.rth_only = in.session == SessionFilter::rth;
  request.front_months = in.front_months.value_or(false);
  request.mode = in.cached_only.value_or(false) ? HistoryMode::CachedOnly : HistoryMode::Default;
  auto answer = co_await candles(*router, std::move(request));
  if (!answer) co_return std::unexpected(answer.error().into_tool_error());

  CandlesOutput out;
  out.instrument = *resolved;
  out.tf = in.tf;
  out.price_decimals = answer->spec.price_decimals;
  out.tz = answer->spec.sessions == core::SessionCalendar::crypto24x7 ? "UTC" : "America/New_York";
  out.columns = bar_columns();
  out.bars.reserve(answer->series.bars.size());
  for (const auto& bar : answer->series.bars) out.bars.push_back(candle_row(bar));
  out.last_bar_open = answer->series.last_bar_open;
  out.provider = std::move(answer->provider);
  co_return out;
}

std::optional<std::string> GetCandlesHandler::summary(const CandlesOutput& out) const {
  return fmt::format("{} bars · {} {}", out.bars.size(), out.instrument.str(), out.tf.to_string());
}

}  // namespace corvane::market
