/*
 * Answers a footprint request by checking its settings, finding a connection that can supply
 * traded sides, reading the bar history and asking footprint_bars_for_opens for the footprints of
 * exactly those bars. The row height is settled in between, from the bars' ranges in ticks, so a
 * request with too many rows is refused before any footprint is asked for. A user's request is
 * given taller rows instead of that refusal. A step that fails ends the call with its error, and a
 * history without bars ends it early with an answer that holds no bars.
 */
#include "market/orderflow/footprint_tool.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/bar_buckets.hpp"
#include "host/invoker.hpp"
#include "market/orderflow/flow_frame.hpp"
#include "market/orderflow/flow_messages.hpp"
#include "market/orderflow/footprint_bars.hpp"

namespace corvane::market {

namespace {

// Without a requested height, the widest bar is aimed at no more than about this many rows.
constexpr std::uint32_t kRowWidthAim = 40;
// Compared with a quotient rounded down, so the widest bar spans fewer than 2,000 build heights.
constexpr std::uint64_t kBuildRowsMax = 1'999;
// Must stay ascending: the first factor that fits is taken, which makes it the smallest.
constexpr std::uint32_t kUserFactors[] = {1,     2,     4,     5,     10,     20,    25,    50,   100,  200,  250,
                                          500,   1'000, 2'000, 2'500, 5'000, 10'000, 20'000, 25'000, 50'000, 100'000};

host::ToolErrorInfo invalid(std::string text) {
  return host::ToolErrorInfo{host::ToolErrorCode::invalid_input, std::move(text)};
}

// round(x / tick) halves to even; 0 for a zero tick or one that does not fit.
std::int64_t ticks_of(const core::Price& x, const core::Price& tick) {
  if (tick.is_zero()) return 0;
  const auto q = x.checked_div(tick);
  if (!q) return 0;
  return q->round_dp(0, core::RoundingMode::kHalfEven).to_i64().value_or(0);
}

// C++ division truncates toward zero, which would put ticks on both sides of zero into one row.
// With b = 4, a = -7 truncates to -1 and is corrected to -2, while a = -8 divides evenly and stays
// -2. `b` must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const auto q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// A bar's range in whole ticks, both ends included; footprint_rows swaps them when needed so that
// `lo` is never above `hi`.
struct BarTicks {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
};

// The distance between two signed 64-bit ticks can need 65 bits, so ranges and their sums are
// taken in 128.
__extension__ using u128 = unsigned __int128;
__extension__ using i128 = __int128;

// Rows of every bar at `r` ticks, summed (saturating).
std::uint64_t total_rows(std::span<const BarTicks> bars, std::uint64_t r) {
  u128 total = 0;
  // Clamped before use as a signed divisor, since a larger value would turn negative. `r` must be
  // at least 1.
  const auto d = static_cast<std::int64_t>(std::min<std::uint64_t>(r, std::numeric_limits<std::int64_t>::max()));
  for (const auto& b : bars)
    total += static_cast<u128>(static_cast<i128>(floor_div(b.hi, d)) - floor_div(b.lo, d) + 1);
  return total > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                           : static_cast<std::uint64_t>(total);
}

// Adds the remainder's carry after dividing, because a + b - 1 could overflow: 7 over 3 is 2 + 1 =
// 3.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

}  // namespace

// Tries heights in ascending order, so the first that reaches `x` is the smallest: 13 gives 20,
// and 51 passes 50 and gives 100 from the next power. Zero gives 1.
std::optional<std::uint64_t> round_height_at_least(std::uint64_t x) {
  for (const std::uint64_t small : {1, 2, 4, 5})
    if (x <= small) return small;
  // The bound keeps 50 x power, the largest step, within 64 bits.
  for (std::uint64_t power = 1; power <= std::numeric_limits<std::uint64_t>::max() / 50; power *= 10) {
    for (const std::uint64_t step : {10, 20, 25, 40, 50}) {
      const auto h = step * power;
      if (x <= h) return h;
    }
    if (power > std::numeric_limits<std::uint64_t>::max() / 10) break;
  }
  return std::nullopt;
}

host::ToolResult<FootprintSettings> check_footprint_input(const GetFootprintInput& in, bool user) {
  FootprintSettings s;
  s.limit = in.limit.value_or(kFootprintDefaultLimit);
  if (s.limit < 1 || s.limit > kFootprintMaxLimit)
    return std::unexpected(invalid(fmt::format(fmt::runtime(flow_text::kLimitRange), kFootprintMaxLimit)));
  // Tested after the general range, so a limit beyond every caller's maximum gets the general
  // message.
  if (!user && s.limit > kFootprintAgentLimit)
    return std::unexpected(invalid(fmt::format(fmt::runtime(flow_text::kAgentFootprintBars), kFootprintAgentLimit)));
  // Checked before any conversion: a NaN fails every comparison, so each test is written
  // to pass only for the values it accepts.
  s.imbalance.ratio = in.imbalance_ratio.value_or(3.0);
  if (!(s.imbalance.ratio >= 1.5 && s.imbalance.ratio <= 20.0))
    return std::unexpected(invalid(std::string(flow_text::kImbalanceRatioRange)));
  s.imbalance.min_volume = in.imbalance_min_volume.value_or(5.0);
  if (!(std::isfinite(s.imbalance.min_volume) && s.imbalance.min_volume >= 0.0))
    return std::unexpected(invalid(std::string(flow_text::kImbalanceMinVolume)));
  s.imbalance.min_difference = in.imbalance_min_difference.value_or(0.0);
  if (!(std::isfinite(s.imbalance.min_difference) && s.imbalance.min_difference >= 0.0))
    return std::unexpected(invalid(std::string(flow_text::kImbalanceMinDifference)));
  // -0 is zero; the answer writes it as 0.
  if (s.imbalance.min_volume == 0.0) s.imbalance.min_volume = 0.0;
  if (s.imbalance.min_difference == 0.0) s.imbalance.min_difference = 0.0;
  s.imbalance.include_zero = in.imbalance_include_zero.value_or(false);
  if (in.row_ticks && (*in.row_ticks < 1 || *in.row_ticks > kFootprintMaxRowTicks))
    return std::unexpected(invalid(fmt::format(fmt::runtime(flow_text::kRowTicksRange), kFootprintMaxRowTicks)));
  // Left absent when not given, which tells footprint_rows to pick the height from the bars.
  s.row_ticks = in.row_ticks;
  auto days = check_days_to_load(in.days_to_load);
  if (!days) return std::unexpected(std::move(days.error()));
  s.days_to_load = *days;
  return s;
}

// Picks the answer's row height in ticks, then a build height that divides it. A given `row_ticks`
// must be at least 1, as it becomes a divisor; check_footprint_input ensures that.
host::ToolResult<FootprintRows> footprint_rows(std::span<const core::Bar> bars, const core::Price& tick_size,
                                               std::optional<std::uint32_t> row_ticks, bool user,
                                               const std::string& instrument) {
  std::vector<BarTicks> ticks;
  ticks.reserve(bars.size());
  std::uint64_t widest = 1;
  std::uint64_t spans = 0;
  for (const auto& bar : bars) {
    BarTicks t{ticks_of(bar.l, tick_size), ticks_of(bar.h, tick_size)};
    if (t.hi < t.lo) std::swap(t.hi, t.lo);
    const auto span = static_cast<std::uint64_t>(static_cast<u128>(static_cast<i128>(t.hi) - t.lo + 1));
    widest = std::max(widest, span);
    // Saturates instead of wrapping; the sum serves only the height suggested in the refusal
    // below.
    spans = spans > std::numeric_limits<std::uint64_t>::max() - span ? std::numeric_limits<std::uint64_t>::max()
                                                                      : spans + span;
    ticks.push_back(t);
  }
  std::uint64_t r = 1;
  if (row_ticks) {
    r = *row_ticks;
  } else if (widest > kRowWidthAim) {
    // A widest bar of 500 ticks needs 500 / 40 = 12.5, so 13, which rounds up to 20 ticks a row.
    r = std::min<std::uint64_t>(round_height_at_least(ceil_div(widest, kRowWidthAim)).value_or(kFootprintMaxRowTicks),
                                kFootprintMaxRowTicks);
  }
  if (!user) {
    const auto total = total_rows(ticks, r);
    if (total > kFootprintAgentRows) {
      // A bar can touch up to two rows more than its span divided by the height, so two rows a bar
      // are set aside first. For 50 bars spanning 20,000 ticks in all, room is 4,900 and the
      // suggestion is 5 ticks: at most 4,000 + 100 rows.
      const std::uint64_t room = std::max<std::int64_t>(
          static_cast<std::int64_t>(kFootprintAgentRows) - 2 * static_cast<std::int64_t>(bars.size()), 1);
      auto suggestion = round_height_at_least(ceil_div(spans, room));
      const std::uint64_t shown = suggestion && *suggestion <= std::numeric_limits<std::uint32_t>::max()
                                      ? *suggestion
                                      : std::numeric_limits<std::uint32_t>::max();
      return std::unexpected(invalid(fmt::format(fmt::runtime(flow_text::kAgentFootprintRows), bars.size(),
                                                 instrument, r, total, kFootprintAgentRows, shown)));
    }
  } else {
    std::optional<std::uint64_t> chosen;
    // Even a height the user asked for is raised here when it gives too many rows. Multiplying
    // keeps the result a whole multiple of it, unless the cap below applies.
    for (const auto f : kUserFactors) {
      const auto product = r * f;  // r <= 100,000 and f <= 100,000: no overflow
      if (total_rows(ticks, product) <= kFootprintUserRows) {
        chosen = product;
        break;
      }
    }
    r = (!chosen || *chosen >= kFootprintMaxRowTicks) ? kFootprintMaxRowTicks : *chosen;
  }
  FootprintRows out;
  out.rows = static_cast<std::uint32_t>(r);
  out.build_rows = out.rows;
  if (out.rows == 1) {
    out.build_rows = 1;
  } else {
    // Takes the finest divisor of the answer's height that keeps the widest bar within the build
    // limit, since bars regroup only into whole multiples of their row. For 20 ticks and a widest
    // bar of 6,000, 1 and 2 leave 6,000 and 3,000 rows, so 4 is taken with 1,500. If none fits,
    // the answer's own height stays.
    for (std::uint32_t d = 1; d < out.rows; ++d) {
      if (out.rows % d != 0) continue;
      if (widest / d <= kBuildRowsMax) {
        out.build_rows = d;
        break;
      }
    }
  }
  return out;
}

host::ToolFuture<FootprintOutput> GetFootprintHandler::run(Input input, host::ToolContext& ctx) const {
  // The coroutine's own copy of the pointer keeps the hub alive across every suspension.
  auto hub = hub_;
  auto& router = hub->router();
  // `ctx` is read only here, before the first suspension. One `now` then serves the history's
  // default end, the load floor and the coverage, so they agree.
  const bool user = ctx.origin.is_user();
  const std::int64_t now = ctx.started_at.ns;
  auto id = co_await router.resolve_text(input.instrument);
  if (!id) co_return std::unexpected(id.error().into_tool_error());
  auto settings = check_footprint_input(input, user);
  if (!settings) co_return std::unexpected(std::move(settings.error()));
  auto serving = co_await router.resolve(id->str());
  if (!serving) co_return std::unexpected(serving.error().into_tool_error());
  auto connection = std::move(*serving);
  const auto caps = connection->capabilities();
  // Trades alone are not enough: a print of unknown aggressor side adds nothing to a footprint.
  if (!(caps.footprint || (caps.trades && caps.aggressor_source)))
    co_return std::unexpected(host::ToolErrorInfo{
        host::ToolErrorCode::unsupported, fmt::format(fmt::runtime(flow_text::kNoPrints), connection->id(), id->str())});
  auto spec = co_await connection->contract_details(id->str());
  if (!spec) co_return std::unexpected(spec.error().into_tool_error());
  if (spec->asset_class == core::AssetClass::index)
    co_return std::unexpected(host::ToolErrorInfo{
        host::ToolErrorCode::unsupported, fmt::format(fmt::runtime(flow_text::kIndexDoesNotTrade), id->str())});

  BarHistoryRequest read{id->str(), input.tf, input.from, input.to.value_or(core::Timestamp{now}), settings->limit};
  auto history = co_await router.read_bars(std::move(read), connection, HistoryMode::Flow);
  if (!history) co_return std::unexpected(history.error().into_tool_error());

  FootprintOutput out;
  out.instrument = *id;
  out.tf = input.tf;
  out.price_decimals = spec->price_decimals;
  out.imbalance_ratio = settings->imbalance.ratio;
  out.imbalance_min_volume = settings->imbalance.min_volume;
  out.imbalance_min_difference = settings->imbalance.min_difference;
  out.imbalance_include_zero = settings->imbalance.include_zero;
  out.provider = std::string(connection->id());
  const auto& bars = history->bars;
  auto rows = footprint_rows(bars, spec->tick_size, settings->row_ticks, user, id->str());
  if (!rows) co_return std::unexpected(std::move(rows.error()));
  // Ticks become a price height: 4 ticks of 0.25 make a row of 1. If the product does not fit, one
  // tick is reported.
  out.row = core::ExactDecimal(static_cast<std::int64_t>(rows->rows)).checked_mul(spec->tick_size)
                .value_or(spec->tick_size);
  // Everything below relies on at least one bar: `opens.front()`, `opens.back()` and `opens.size()
  // - 1` need it.
  if (bars.empty()) co_return out;

  // Held until the call ends: the hub records the instrument for a while after it.
  auto subscription = hub->subscribe_with_wait(StreamKey::trades(id->str()), !user);
  if (!subscription) co_return std::unexpected(subscription.error().into_tool_error());
  const auto floor = load_floor(spec->sessions, now, settings->days_to_load);
  std::vector<std::int64_t> opens;
  opens.reserve(bars.size());
  for (const auto& bar : bars) opens.push_back(bar.t.ns);

  FlowBarRequest request;
  request.hub = hub.get();
  request.instrument = id->str();
  request.source = std::string(connection->id());
  request.tf = input.tf;
  request.tick_size = spec->tick_size;
  request.wanted_rows = rows->rows;
  request.build_rows = rows->build_rows;
  request.calendar = spec->sessions;
  request.now = now;
  request.print_budget = kFlowPrintBudget;
  request.connection_floor = floor;
  auto flow = co_await footprint_bars_for_opens(request, opens);
  if (!flow) co_return std::unexpected(flow.error().into_tool_error());

  out.truncated = flow->truncated;
  // `first_handled` may equal the number of opens, so it is held to the last index.
  out.first_open = core::Timestamp{opens[std::min(flow->first_handled, opens.size() - 1)]};
  const auto unit = core::bucket_unit(input.tf.unit);
  const auto oldest = core::bucket_span(spec->sessions, core::Timestamp{opens.front()}, input.tf.count, unit);
  const auto newest = core::bucket_span(spec->sessions, core::Timestamp{opens.back()}, input.tf.count, unit);
  const bool stalled = hub->is_filling(id->str()) && !flow->filling;
  // Coverage runs from the oldest bar's start, or the load floor if later, to the newest bar's
  // end, or `now` while that bar is still running.
  out.loaded = day_coverage(spec->sessions, flow->gaps, std::max(floor, oldest.start.ns),
                            std::min(now, newest.end.ns), stalled);
  out.gaps = print_gaps(flow->gaps);
  out.filling = flow->filling;
  // This and the open-bar test read `flow->bars`, so both must come before the bars are moved into
  // the answer.
  out.stacked_imbalances = stacked_imbalances(flow->bars, settings->imbalance);
  // The history's newest bar may be open while the footprints stop short of it, so the last
  // footprint must also be that same bar.
  out.last_bar_open = history->last_bar_open && !flow->bars.empty() && flow->bars.back().t == bars.back().t;
  out.bars = std::move(flow->bars);
  co_return out;
}

std::optional<std::string> GetFootprintHandler::summary(const Output& out) const {
  return fmt::format("{} bars · {} {} · row {}", out.bars.size(), out.instrument.str(), out.tf.to_string(),
                     out.row.to_string());
}

}  // namespace corvane::market
