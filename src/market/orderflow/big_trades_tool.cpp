/*
 * Answers a call for the big trades of a time span. The input is checked into settings, models are
 * loaded for the trade dates of the span's first and last instants, and the prints are then
 * streamed once: a print goes through the joiner, an event it closes goes to the collector, the
 * collector is emptied into the answer, and the same print then helps decide outcomes. After the
 * stream the event still open is admitted before outcomes are expired. The joiner, scan, collector
 * and answer belong to one call and are reached by the visitor by reference.
 */
#include "market/orderflow/big_trades_tool.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/calendar.hpp"
#include "host/invoker.hpp"
#include "market/orderflow/big_trade_model.hpp"
#include "market/orderflow/flow_frame.hpp"
#include "market/orderflow/flow_messages.hpp"
#include "market/orderflow/print_scan.hpp"

namespace corvane::market {
namespace {

// Reading starts this much before the span, so an event already under way at its start can show a
// first time before `from` and be left out by admit_big_trades.
constexpr std::int64_t kBeforeSpanNs = 1'000'000'000;
// The outcome window and the continuation window past the span's end.
constexpr std::int64_t kAfterSpanNs = 60'005'000'000;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

host::ToolErrorInfo invalid(std::string text) {
  return host::ToolErrorInfo{host::ToolErrorCode::invalid_input, std::move(text)};
}

// Both helpers clamp at the ends of the range instead of overflowing. They need b to be zero or
// more, since kMax - b and kMin + b would themselves overflow for a negative b.
std::int64_t plus(std::int64_t a, std::int64_t b) { return a > kMax - b ? kMax : a + b; }
std::int64_t minus(std::int64_t a, std::int64_t b) { return a < kMin + b ? kMin : a - b; }

std::string lots(const core::ExactDecimal& x) { return x.normalized().to_string(); }

}  // namespace

host::ToolResult<BigTradesSettings> check_big_trades_input(const GetBigTradesInput& in, std::int64_t now,
                                                           const BigTradeFloors& floors) {
  BigTradesSettings s;
  // `to` is settled first because the default `from` is counted back from the lowered value, not
  // from the one asked for.
  s.to = in.to ? std::min(in.to->ns, now) : now;
  s.from = in.from ? in.from->ns : minus(s.to, kBigTradesDefaultSpanNs);
  if (s.from >= s.to) return std::unexpected(invalid(std::string(flow_text::kFromBeforeTo)));
  // A signed difference could overflow when `from` is far below zero. With from < to already
  // established, the unsigned difference is the true distance: -5 to 3 wraps to 8.
  const auto span = static_cast<std::uint64_t>(s.to) - static_cast<std::uint64_t>(s.from);
  if (span > static_cast<std::uint64_t>(kBigTradesMaxSpanNs))
    return std::unexpected(invalid(std::string(flow_text::kBigTradesSpan)));
  s.limit = in.limit.value_or(kBigTradesDefaultLimit);
  if (s.limit < 1 || s.limit > kBigTradesMaxLimit)
    return std::unexpected(invalid(fmt::format(fmt::runtime(flow_text::kLimitRange), kBigTradesMaxLimit)));

  // Giving either size selects manual mode, even a size of zero; with neither, the mode stays
  // automatic.
  const bool manual = in.min_size || in.max_size;
  if (manual && in.tiers) return std::unexpected(invalid(std::string(flow_text::kBothModes)));
  if (manual) {
    s.mode = BigTradeMode::manual;
    const core::ExactDecimal zero;
    if (in.min_size && *in.min_size < zero)
      return std::unexpected(invalid(fmt::format(fmt::runtime(flow_text::kLotsNotNegative), "minSize")));
    // A minimum of zero counts as not given and takes the default derived from the floor.
    s.min_size = !in.min_size || *in.min_size == zero ? manual_default_min_size(floors.floor) : *in.min_size;
    if (in.max_size && *in.max_size < zero)
      return std::unexpected(invalid(fmt::format(fmt::runtime(flow_text::kLotsNotNegative), "maxSize")));
    // A maximum of zero leaves max_size empty, which means no upper bound.
    if (in.max_size && *in.max_size != zero) s.max_size = *in.max_size;
    // The comparison uses the effective minimum, so a maximum given alone can still be refused
    // when it lies below the default. Equal sizes pass.
    if (s.max_size && *s.max_size < s.min_size)
      return std::unexpected(
          invalid(fmt::format(fmt::runtime(flow_text::kMaxBelowMin), lots(*s.max_size), lots(s.min_size))));
  } else {
    // Walking the tiers in a fixed order sorts the request and drops duplicates: low, high, low
    // becomes high, low. run() relies on the lowest tier being last.
    for (const auto tier : {BigTradeTier::high, BigTradeTier::medium, BigTradeTier::low})
      if (!in.tiers || std::find(in.tiers->begin(), in.tiers->end(), tier) != in.tiers->end())
        s.tiers.push_back(tier);
    if (s.tiers.empty()) return std::unexpected(invalid(std::string(flow_text::kNoTiers)));
  }
  auto days = check_days_to_load(in.days_to_load);
  if (!days) return std::unexpected(std::move(days.error()));
  s.days_to_load = *days;
  s.join_orders = in.join_orders.value_or(true);
  s.reach_limit = in.reach_limit.value_or(true);
  return s;
}

void BigTradeCollector::collect_event(const AggressorEvent& event) {
  // Stored before the filter, so events that are small or of unknown side still reach the count of
  // orders.
  closed.push_back(event);
  if (event.side == core::Aggressor::unknown || event.size < threshold) return;
  if (event.size.to_f64() * event.average_price().to_f64() * multiplier >= min_notional) candidates.push_back(event);
}

void admit_big_trades(BigTradeCollector& collector, const BigTradeScan& scan, BigTradeResults& answer) {
  // The span is half open: an event starting exactly at `to` is not counted.
  for (const auto& e : collector.closed)
    if (e.first_time >= scan.from && e.first_time < scan.to) ++answer.orders;
  // Emptied on each call, because the visitor calls this after every print and an event left here
  // would be counted again.
  collector.closed.clear();
  if (collector.candidates.empty()) return;
  BigTradeBatch batch;
  batch.events = std::move(collector.candidates);
  // A moved-from vector has no guaranteed contents, so it is cleared before being filled again.
  collector.candidates.clear();
  scan_big_trades(scan, batch, answer);
}

host::ToolFuture<BigTradesOutput> GetBigTradesHandler::run(Input input, host::ToolContext& ctx) const {
  // The coroutine holds its own reference, which keeps the hub alive across suspensions.
  auto hub = hub_;
  const std::int64_t now = ctx.started_at.ns;
  auto resolved = co_await resolve_flow_instrument(hub->router(), input.instrument);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  auto fi = std::move(*resolved);
  if (auto ok = require_prints(fi); !ok) co_return std::unexpected(std::move(ok.error()));
  const auto floors = BigTradeFloors::for_contract(std::nullopt, fi.spec);
  auto checked = check_big_trades_input(input, now, floors);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  const auto s = std::move(*checked);
  const std::string instrument = fi.id.str();
  const auto calendar = fi.spec.sessions;

  // Held until the call ends: the hub records the instrument for a while after it.
  auto subscription = hub->subscribe_with_wait(StreamKey::trades(instrument), !ctx.origin.is_user());
  if (!subscription) co_return std::unexpected(subscription.error().into_tool_error());

  BigTradeScan scan;
  scan.from = s.from;
  scan.to = s.to;
  scan.calendar = calendar;
  scan.floors = floors;
  scan.limit = s.limit;
  if (s.mode == BigTradeMode::manual)
    scan.selection = BigTradesManual{s.min_size, s.max_size};
  else
    scan.selection = BigTradesAuto{s.tiers};
  bool models_pulling = false;
  // `to` is exclusive, so the last instant inside the span is to - 1. A span ending exactly where
  // a new trade date begins therefore does not load that date's model.
  for (const std::int64_t moment : {s.from, s.to - 1}) {
    const auto date = core::trade_date(calendar, core::Timestamp{moment});
    if (scan.models.contains(date)) continue;
    BigTradeModelLoad load;
    load.provider = std::string(fi.connection->id());
    load.instrument = instrument;
    load.time = moment;
    load.calendar = calendar;
    load.floors = floors;
    load.join_orders = s.join_orders;
    load.reach_limit = s.reach_limit;
    auto model = co_await load_big_trade_model(*hub, std::move(load));
    if (!model) co_return std::unexpected(model.error().into_tool_error());
    // Read before the model is moved into the map on the next line.
    models_pulling = models_pulling || (*model)->pulling;
    scan.models.emplace(date, std::move(*model));
  }

  BigTradeCollector collector;
  // These are the collector's coarse minimums. In manual mode the size alone filters here, and the
  // maximum is carried by scan.selection instead.
  if (s.mode == BigTradeMode::manual) {
    collector.threshold = s.min_size;
    collector.min_notional = 0.0;
  } else {
    collector.threshold = floors.floor;
    collector.min_notional = floors.min_notional;
  }
  collector.multiplier = floors.multiplier;
  EventJoiner joiner(fi.spec.tick_size, s.join_orders, s.reach_limit);
  BigTradeResults answer;
  PrintVisitor visit = [&](const core::Print& p) {
    if (auto closed = joiner.push(p)) collector.collect_event(*closed);
    // Admitting comes before deciding, so a trade admitted on this print is already in the answer
    // when the print is weighed for outcomes.
    admit_big_trades(collector, scan, answer);
    decide_outcomes(answer, p);
  };
  const std::int64_t read_from = minus(s.from, kBeforeSpanNs);
  // The read cannot go past the present: with `to` equal to now it ends at now + 1, not 60.005
  // seconds later.
  const std::int64_t read_to = std::min(plus(s.to, kAfterSpanNs), plus(now, 1));
  const auto floor = load_floor(calendar, now, s.days_to_load);
  auto read = co_await hub->scan_prints(instrument, floor, read_from, read_to, false, visit);
  if (!read) co_return std::unexpected(read.error().into_tool_error());
  // No later print arrived to close the last event, so it is taken from the joiner by hand;
  // otherwise it would be missing from both the orders and the trades.
  if (auto open = joiner.take_open()) collector.collect_event(*open);
  admit_big_trades(collector, scan, answer);
  expire_outcomes(answer, read_to);

  BigTradesOutput out;
  out.instrument = fi.id;
  out.price_decimals = fi.spec.price_decimals;
  out.from = core::Timestamp{s.from};
  out.to = core::Timestamp{s.to};
  // Copied rather than moved, because the last kept trade is read again below for the reference
  // price.
  out.trades.assign(answer.kept.begin(), answer.kept.end());
  out.count = answer.count;
  out.tiers = answer.tiers;
  out.buy_volume = answer.buy_volume;
  out.sell_volume = answer.sell_volume;
  out.orders = answer.orders;

  auto& rule = out.rule;
  rule.mode = s.mode;
  rule.floor = floors.floor;
  rule.min_notional = floors.min_notional;
  rule.multiplier = floors.multiplier;
  rule.join_orders = s.join_orders;
  rule.reach_limit = s.reach_limit;
  // The rule reports one model, that of the span's last instant, even when the span touched two
  // trade dates. The pointer borrows from scan.models.
  const auto found = scan.models.find(core::trade_date(calendar, core::Timestamp{s.to - 1}));
  const BigTradeModel* model = found == scan.models.end() ? nullptr : found->second.get();
  if (s.mode == BigTradeMode::manual) {
    rule.min_size = s.min_size;
    rule.max_size = s.max_size;
    rule.size_now = s.min_size;
  } else {
    rule.tiers = s.tiers;
    rule.size_now = floors.floor;
  }
  if (model) {
    rule.cuts = model->cuts;
    rule.model_orders = model->events_read;
    rule.model_sessions = model->sessions;
    rule.model_minutes = model->minutes;
    rule.reach_ticks = model->reach_ticks;
    if (const auto session = core::session(model->calendar, model->trade_date)) rule.reach_from = session->open;
    if (s.mode == BigTradeMode::automatic) {
      std::optional<core::Qty> cut;
      if (model->cuts) {
        // The cut of the lowest requested tier is the smallest size that qualifies: for high and
        // medium it is cuts->medium. The input check guarantees that tiers is not empty here.
        const auto lowest = s.tiers.back();
        cut = lowest == BigTradeTier::low ? model->cuts->low
              : lowest == BigTradeTier::medium ? model->cuts->medium
                                                : model->cuts->high;
      }
      std::optional<core::Price> reference;
      if (!answer.kept.empty()) reference = answer.kept.back().price;
      rule.size_now = size_now(cut, reference, model->floor, model->multiplier, floors.qty_step);
    }
  }

  // The gaps of the span itself; the read reached a second before it and a minute past.
  std::vector<store::TimeSpan> gaps;
  for (const auto& g : read->gaps) {
    // Each gap is clipped to the span, and one lying wholly in the margins is dropped: a gap
    // ending at `from` gives a == b.
    const auto a = std::max(g.first, s.from);
    const auto b = std::min(g.second, s.to);
    if (a < b) gaps.push_back({a, b});
  }
  const bool stalled = hub->is_filling(instrument) && !read->filling;
  out.loaded = day_coverage(calendar, gaps, std::max(floor, s.from), std::min(now, s.to), stalled);
  out.gaps = print_gaps(gaps);
  // A model still pulling marks the answer as filling even when the read itself does not.
  out.filling = read->filling || models_pulling;
  out.aggressor_source = read->aggressor_source;
  out.provider = std::string(fi.connection->id());
  co_return out;
}

std::optional<std::string> GetBigTradesHandler::summary(const Output& out) const {
  return fmt::format("{} big trades · {} · buy {} · sell {} · {} high, {} medium, {} low", out.count,
                     out.instrument.str(), out.buy_volume.to_string(), out.sell_volume.to_string(), out.tiers.high,
                     out.tiers.medium, out.tiers.low);
}

}  // namespace corvane::market
