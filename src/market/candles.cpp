/*
 * Reads the bars of one instrument and, for session timeframes on request, continues them back
 * through earlier futures contracts. The handler resolves and checks its input, calls the read,
 * and turns the answer into compact rows. The read first makes a plain answer of the asked
 * contract alone; chaining then collects runs from newest to oldest, cuts them at the roll dates,
 * and joins them oldest first. Where the chain cannot be built or adds no earlier bars, the plain
 * answer is given instead.
 */
#include "market/candles.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/calendar.hpp"
#include "host/invoker.hpp"
#include "market/history/contract_roll.hpp"
#include "market/replay/replay_day.hpp"

namespace corvane::market {

namespace {

constexpr std::uint32_t kDefaultCandles = 500;
constexpr std::uint32_t kMaxCandlesForUser = 50'000;
constexpr std::uint32_t kMaxCandles = 5'000;

}  // namespace

namespace {

// The earliest contracts a chain reaches besides the asked one.
constexpr int kChainSteps = 9;

// 00:00 of a trade date in the calendar's zone (UTC for crypto), clamped to the
// range of instants.
core::Timestamp midnight(core::SessionCalendar calendar, core::CalendarDate date) {
  return core::local_time_ns(core::calendar_zone(calendar), date, 0, 0);
}

struct ChainRun {
  std::string instrument;
  std::vector<core::Bar> bars;
};

// Continues a daily answer of `asked` back through the earlier quarterly contracts.
// Runs newest first; nothing here fails, a failing step ends the chain.
boost::asio::awaitable<std::vector<ChainRun>> front_month_chain(MarketRouter& router, ProviderPtr connection,
                                                                const CandlesRequest& request,
                                                                const core::ExchangeContract& asked,
                                                                const core::ContractSpec& facts,
                                                                std::vector<core::Bar> first, core::CalendarDate today) {
  const auto calendar = facts.sessions;
  // How many bars the chain aims for. It is at least 1, so a limit of 0 still gives a usable
  // budget.
  const std::uint64_t budget = std::max<std::uint64_t>(request.limit.value_or(kDefaultCandles), 1);
  std::uint64_t collected = 0;
  std::vector<ChainRun> runs;
  // First trade date that belongs to the newer contract, so this run must end before it. It is
  // unset for the asked contract, which has no newer neighbour here.
  std::optional<core::CalendarDate> upper;
  std::string current = request.instrument;
  core::ContractMonth month = *asked.expiry;
  for (int step = 0; step < kChainSteps; ++step) {
    std::optional<PreviousContract> previous;
    // The earlier contract is looked up before this one's bars are read, because its roll date is
    // the lower bound of this run. The last step skips the lookup, as no further run would follow.
    if (step + 1 < kChainSteps) previous = co_await previous_contract(router, *connection, asked, month, today);
    std::optional<core::CalendarDate> lower;
    if (previous) lower = previous->roll_date;

    std::optional<core::Timestamp> to = request.to;
    if (upper) {
      // One nanosecond before midnight keeps the read from reaching the roll date itself. The
      // caller's own end still wins when it is earlier.
      const core::Timestamp before_upper{midnight(calendar, *upper).ns - 1};
      to = request.to ? std::min(*request.to, before_upper) : before_upper;
    }
    std::vector<core::Bar> bars;
    if (step == 0) {
      // The asked contract's bars were read by the caller, so the first step makes no second
      // request for them.
      bars = std::move(first);
    } else if (!(lower && to && *to < midnight(calendar, *lower))) {
      // Reached only if the window can hold bars: when the end lies before this contract's lower
      // date, the read is skipped and the run stays empty. The limit is what is left of the
      // budget, so 60 bars collected out of 500 leave 440 to ask for.
      BarHistoryRequest read{current, request.tf, request.from, to,
                             static_cast<std::uint32_t>(std::min<std::uint64_t>(budget - collected, UINT32_MAX))};
      read.rth_only = request.rth_only;
      auto answer = co_await router.read_bars(std::move(read), connection, request.mode);
      // A failed read drops only this run; those collected so far are still returned.
      if (!answer) break;
      bars = std::move(answer->bars);
    }
    // Keeps trade dates from `lower` up to but not including `upper`, so a roll date belongs to
    // the newer contract alone. With bounds of 10 March and 9 June, a bar of 10 March stays and
    // one of 9 June goes. This stops neighbouring runs from sharing a date.
    std::erase_if(bars, [&](const core::Bar& bar) {
      const auto d = core::trade_date(calendar, bar.t);
      return (lower && d < *lower) || (upper && !(d < *upper));
    });
    // Counted after the cut, so bars dropped at a roll do not use up the budget.
    collected += bars.size();
    runs.push_back({current, std::move(bars)});
    if (!previous || collected >= budget) break;
    // If the requested start is at or after midnight of the roll date, no earlier contract can add
    // anything.
    if (request.from && !(*request.from < midnight(calendar, previous->roll_date))) break;
    // The roll date that was this run's lower bound becomes the upper bound of the next, older
    // run, leaving no gap between them.
    upper = previous->roll_date;
    current = std::move(previous->instrument);
    month = previous->month;
  }
  co_return runs;
}

}  // namespace

boost::asio::awaitable<MarketResult<CandlesAnswer>> candles(MarketRouter& router, CandlesRequest request,
                                                            core::Timestamp now) {
  auto serving = co_await router.resolve(request.instrument);
  if (!serving) co_return std::unexpected(std::move(serving.error()));
  auto connection = std::move(*serving);
  auto spec = co_await connection->contract_details(request.instrument);
  if (!spec) co_return std::unexpected(std::move(spec.error()));
  BarHistoryRequest read{request.instrument, request.tf, request.from, request.to, request.limit};
  read.rth_only = request.rth_only;
  auto series = co_await router.read_bars(std::move(read), connection, request.mode);
  if (!series) co_return std::unexpected(std::move(series.error()));
  CandlesAnswer plain{std::move(*series), std::move(*spec), std::string(connection->id()), {}};
  // Chaining applies only to timeframes counted in sessions; others return here with an empty
  // contract list.
  if (!request.front_months || request.tf.unit != core::TimeUnit::sessions) co_return plain;

  const auto today = core::trade_date(plain.spec.sessions, now);
  auto facts = co_await connection->contract_details(request.instrument);
  if (!facts) co_return std::unexpected(std::move(facts.error()));
  auto id = core::InstrumentId::parse(request.instrument);
  // From here on, an id that does not parse or an instrument that cannot be read costs the caller
  // only the chain, not the bars already in hand.
  if (!id) co_return plain;
  auto record = co_await connection->instrument(std::move(*id));
  if (!record) co_return plain;
  const auto asked = contract_as_of_today(*record);
  // The chain dereferences `asked->expiry` without a test of its own, so this check has to come
  // before the call.
  if (!asked || !asked->expiry || !facts->roll_date || !record->expiry) co_return plain;

  // The bars are passed as a copy, since `plain` must stay whole for the fallback just below.
  auto runs = co_await front_month_chain(router, connection, request, *asked, *facts, plain.series.bars, today);
  // Run 0 is the asked contract; only bars in a later run make the chained answer differ in reach.
  const bool earlier_bars = runs.size() >= 2 && std::any_of(runs.begin() + 1, runs.end(), [](const ChainRun& r) {
                               return !r.bars.empty();
                             });
  if (!earlier_bars) co_return plain;

  CandlesAnswer chained{{}, std::move(plain.spec), std::move(plain.provider), {}};
  // The flag describes the asked contract's last bar, so it carries over only if that contract
  // still has bars after the cut. Otherwise the answer ends with an older contract's bar.
  chained.series.last_bar_open = !runs.front().bars.empty() && plain.series.last_bar_open;
  // Runs were collected newest first, so walking them backwards puts the bars in rising time
  // order.
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    // An empty run has no first or last bar to give as its span.
    if (run->bars.empty()) continue;
    chained.contracts.push_back({run->instrument, run->bars.front().t, run->bars.back().t});
    chained.series.bars.insert(chained.series.bars.end(), run->bars.begin(), run->bars.end());
  }
  co_return chained;
}

host::ToolFuture<CandlesOutput> GetCandlesHandler::run(GetCandlesInput in, host::ToolContext& ctx) const {
  // The coroutine holds its own shared pointer, so the router outlives every suspension even if
  // the handler goes away.
  auto router = router_;
  auto resolved = co_await router->resolve_text(in.instrument);
  if (!resolved) co_return std::unexpected(resolved.error().into_tool_error());
  const auto max = ctx.origin.is_user() ? kMaxCandlesForUser : kMaxCandles;
  const auto limit = in.limit.value_or(kDefaultCandles);
  // The ceiling depends on who asks: a limit of 6000 passes for the user and is refused for any
  // other origin. The check comes before the bars are read.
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
  auto answer = co_await candles(*router, std::move(request), ctx.started_at);
  if (!answer) co_return std::unexpected(answer.error().into_tool_error());

  CandlesOutput out;
  out.instrument = *resolved;
  out.tf = in.tf;
  out.price_decimals = answer->spec.price_decimals;
  out.tz = answer->spec.sessions == core::SessionCalendar::crypto24x7 ? "UTC" : "America/New_York";
  out.columns = bar_columns();
  out.bars.reserve(answer->series.bars.size());
  for (const auto& bar : answer->series.bars) out.bars.push_back(compact_bar(bar));
  out.last_bar_open = answer->series.last_bar_open;
  out.provider = std::move(answer->provider);
  // A contract whose id does not parse is left out of this list, though its bars stay in the rows
  // above.
  for (const auto& run : answer->contracts)
    if (auto id = core::InstrumentId::parse(run.instrument)) out.contracts.push_back({std::move(*id), run.from, run.to});
  co_return out;
}

std::optional<std::string> GetCandlesHandler::summary(const CandlesOutput& out) const {
  return fmt::format("{} bars · {} {}", out.bars.size(), out.instrument.str(), out.tf.to_string());
}

}  // namespace corvane::market
