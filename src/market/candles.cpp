#include "market/candles.hpp"

#include <fmt/format.h>

#include "core/json/declare.hpp"
#include "host/invoker.hpp"
#include "host/tool.hpp"

namespace corvane::market {

namespace {

constexpr std::uint32_t kDefaultCandles = 500;
constexpr std::uint32_t kMaxCandlesForUser = 50'000;
constexpr std::uint32_t kMaxCandles = 5'000;

host::ToolErrorInfo unknown_instrument(std::string_view text) {
  return host::ToolErrorInfo(host::ToolErrorCode::not_found,
                             fmt::format("unknown instrument {}; try market.search_instruments", text));
}

class GetCandlesHandler {
 public:
  using Input = io::GetCandlesInput;
  using Output = io::CandlesOutput;

  explicit GetCandlesHandler(std::shared_ptr<MarketRouter> router) : router_(std::move(router)) {}

  boost::asio::awaitable<std::expected<Output, host::ToolErrorInfo>> run(Input in, host::ToolContext& ctx) const {
    auto router = router_;
    auto resolved = co_await router->resolve_text(in.instrument);
    if (!resolved) {
      if (resolved.error().kind == MarketError::Kind::unknown_instrument) co_return std::unexpected(unknown_instrument(in.instrument));
      co_return std::unexpected(resolved.error().into_tool_error());
    }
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
    request.rth_only = in.session == io::SessionFilter::rth;
    request.front_months = in.front_months.value_or(false);
    request.mode = in.cached_only.value_or(false) ? HistoryMode::CachedOnly : HistoryMode::Default;
    auto answer = co_await candles(*router, std::move(request));
    if (!answer) {
      if (answer.error().kind == MarketError::Kind::unknown_instrument)
        co_return std::unexpected(unknown_instrument(answer.error().text));
      co_return std::unexpected(answer.error().into_tool_error());
    }

    Output out;
    out.instrument = resolved->str();
    out.tf = in.tf;
    out.price_decimals = answer->spec.price_decimals;
    out.tz = answer->spec.sessions == core::SessionCalendar::crypto24x7 ? "UTC" : "America/New_York";
    out.columns = {"t", "o", "h", "l", "c", "v", "bv"};
    out.bars.reserve(answer->series.bars.size());
    for (const auto& bar : answer->series.bars) out.bars.push_back(candle_row(bar));
    out.last_bar_open = answer->series.last_bar_open;
    out.provider = std::move(answer->provider);
    co_return out;
  }

  std::optional<std::string> summary(const Output& out) const {
    return fmt::format("{} bars of {} {}", out.bars.size(), out.instrument, out.tf.to_string());
  }

 private:
  std::shared_ptr<MarketRouter> router_;
};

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

core::json::Value candle_row(const core::Bar& bar) {
  core::json::Value::Array row;
  row.reserve(7);
  row.emplace_back(static_cast<long long>(bar.t.ns));
  for (const auto* price : {&bar.o, &bar.h, &bar.l, &bar.c}) row.emplace_back(price->to_f64());
  row.emplace_back(bar.v.to_f64());
  if (bar.bv) row.emplace_back(bar.bv->to_f64());
  return core::json::Value(std::move(row));
}

std::expected<void, host::RegisterError> register_candles_tool(host::ToolRegistry& registry,
                                                               std::shared_ptr<MarketRouter> router) {
  auto spec =
      host::ToolSpec::make("market.get_candles", "Get candles", host::ToolRisk::read)
          .with_description(
              "Historical OHLCV bars as compact [t, o, h, l, c, v, bv?] rows (t = bar open, UTC nanoseconds; bv = "
              "aggressive buy volume when the feed knows it, so delta = 2·bv − v), oldest first. Timeframe: any count "
              "of s, m, h or D (15s 1m 7m 90m 2h 1D 2D); from/to accept RFC 3339 times (older pages: to = just before "
              "the first bar you have); default 500 bars, max 5000. provider names the connection that served them. "
              "Bars already kept on this machine are served from there and only the rest is asked of the connection; "
              "cachedOnly answers from the kept bars alone, at once.");
  return registry.register_tool(
      host::make_tool(std::move(spec), std::make_shared<const GetCandlesHandler>(std::move(router))));
}

namespace io {

namespace json = core::json;

const json::Enum& json_decl(json::Tag<SessionFilter>) {
  static const json::Enum e = json::enumeration<SessionFilter>("SessionFilter", "Which bars of a session to keep.")
                                  .word(SessionFilter::all, "all", "Every bar of the session.")
                                  .word(SessionFilter::rth, "rth", "Regular trading hours only.");
  return e;
}

const json::Record& json_decl(json::Tag<GetCandlesInput>) {
  static const json::Record r =
      json::record<GetCandlesInput>("GetCandlesInput", "`market.get_candles` input.")
          .field("instrument", &GetCandlesInput::instrument, "Instrument id or symbol.")
          .field("tf", &GetCandlesInput::tf, "Timeframe: a count of s, m, h or D, e.g. 15s 1m 7m 90m 2h 1D 2D.")
          .field("from", &GetCandlesInput::from, "Earliest bar open time (inclusive).")
          .field("to", &GetCandlesInput::to, "Latest bar open time (inclusive). Defaults to now.")
          .field("limit", &GetCandlesInput::limit, "Maximum number of bars, newest kept (default 500, max 5000).")
          .field("session", &GetCandlesInput::session, "Session filter (default `all`).")
          .field("cachedOnly", &GetCandlesInput::cached_only,
                 "Answer at once from the bars kept on this machine, without asking the connection: the\n"
                 "newest bars kept without a gap that end at `to` (or, without `to`, the newest kept). May\n"
                 "be empty or end before now.")
          .field("frontMonths", &GetCandlesInput::front_months,
                 "Daily (`1D`) bars of a dated equity-index future only: continue the history back through the\n"
                 "earlier quarterly contracts, each from the roll date on which it became the front month, so\n"
                 "the chart reads like the front month's history (`contracts` names where each stretch came\n"
                 "from). Unadjusted: every bar is its own contract's real bar, so a roll can leave a price gap\n"
                 "(the spread between the two contracts). Other timeframes and products answer as without it.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ContractRun>) {
  static const json::Record r =
      json::record<ContractRun>("ContractRun", "A stretch of bars that came from one contract.")
          .field("instrument", &ContractRun::instrument, "The contract the bars belong to.")
          .field("from", &ContractRun::from, "Open time of its first bar.")
          .field("to", &ContractRun::to, "Open time of its last bar.");
  return r;
}

const json::Record& json_decl(json::Tag<CandlesOutput>) {
  static const json::Record r =
      json::record<CandlesOutput>("CandlesOutput", "`market.get_candles` output.")
          .field("instrument", &CandlesOutput::instrument, "Resolved instrument.")
          .field("tf", &CandlesOutput::tf, "Timeframe.")
          .field("priceDecimals", &CandlesOutput::price_decimals, "Decimals to render prices with.")
          .field("tz", &CandlesOutput::tz, "Exchange time zone for axis labels.")
          .field("columns", &CandlesOutput::columns,
                 "Column order of `bars` (`bv`, aggressive buy volume, only on bars whose feed knows it).")
          .field("bars", &CandlesOutput::bars, "Bars `[t, o, h, l, c, v, bv?]`, oldest first.")
          .field("lastBarOpen", &CandlesOutput::last_bar_open, "True when the last bar is still forming.")
          .field("provider", &CandlesOutput::provider, "Provider id.")
          .field("contracts", &CandlesOutput::contracts,
                 "With `frontMonths`, when earlier contracts supplied some of the bars: which contract each\n"
                 "stretch came from, oldest first (`instrument` above stays the contract asked for). Omitted\n"
                 "when every bar is that contract's own.")
          .skip_if_empty();
  return r;
}

}  // namespace io

}  // namespace corvane::market
