/*
 * Builds the trade the journal shows from a round trip, the contract spec and what the trader or
 * the recorded activity adds. The order of steps matters: prices and net come first, then the
 * plan, then risk and R from both, then the trader's own entries. Outcome and result come last
 * because they read the net, the plan and the exit reason already stored in the trade.
 */
#include "journal/trades/measure_trade.hpp"

#include <algorithm>
#include <cmath>

#include "core/unicode_space.hpp"
#include "journal/specs/contract_specs.hpp"

namespace corvane::journal {

namespace {

double round_to(double x, double scale) { return std::round(x * scale) / scale; }
double to_cents(double x) { return round_to(x, 100.0); }

std::optional<double> number(const std::optional<core::Price>& p) {
  if (!p) return std::nullopt;
  return p->to_f64();
}

// Notes made up of white space alone count as no notes.
bool has_text(std::string_view text) { return !core::trim_unicode_space(text).empty(); }

TradeResult result_of_reason(ExitReason reason) {
  switch (reason) {
    case ExitReason::stop_loss: return TradeResult::stop;
    case ExitReason::trailing_stop: return TradeResult::trailed;
    case ExitReason::take_profit: return TradeResult::target;
    case ExitReason::breakeven: return TradeResult::breakeven;
    case ExitReason::manual:
    case ExitReason::time_based: return TradeResult::manual;
  }
  return TradeResult::manual;
}

// The trader's own reason wins, then the role of the order that closed the trade, and only then
// the exit price against the plan. Without an exit price the entry stands in, which makes the move
// zero.
TradeResult how_it_ended(const JournalTrade& t, const RoundTrip& trip, double tick_size) {
  if (t.exit_reason) return result_of_reason(*t.exit_reason);
  const double exit = t.exit_price.value_or(t.entry_price);
  const bool is_long = t.side == core::Side::buy;
  const double d = is_long ? exit - t.entry_price : t.entry_price - exit;
  const auto role = trip.record.closing_role;
  if (role == core::OrderRole::stop_loss) {
    // A stop filled within one tick of the entry is breakeven; the tiny floor keeps the test
    // usable when the tick size is zero. Long at 100 with tick 0.25: 100.25 is breakeven, 100.50
    // trailed, 99 a stop.
    if (std::abs(exit - t.entry_price) <= std::max(tick_size, 1e-9)) return TradeResult::breakeven;
    return d > 0 ? TradeResult::trailed : TradeResult::stop;
  }
  if (role == core::OrderRole::take_profit) return TradeResult::target;
  const auto& stop = t.stop_price;
  const auto& target = t.target_price;
  if (is_long) {
    if (target && exit >= *target) return TradeResult::target;
    if (stop && exit <= *stop) return TradeResult::stop;
    return TradeResult::manual;
  }
  if (target && exit <= *target) return TradeResult::target;
  if (stop && exit >= *stop) return TradeResult::stop;
  return TradeResult::manual;
}

}  // namespace

// Keeps the order of `ids` and leaves out those with no matching tag.
std::vector<TagRef> resolve_tags(const std::vector<std::string>& ids, const std::vector<Tag>& tags) {
  std::vector<TagRef> out;
  for (const std::string& id : ids) {
    const auto it = std::find_if(tags.begin(), tags.end(), [&](const Tag& t) { return t.id == id; });
    if (it != tags.end()) out.push_back({it->id, it->name, it->color, it->group});
  }
  return out;
}

JournalTrade measure_trade(const RoundTrip& trip, const TradeContext& ctx) {
  // `ctx.spec` must be set; the metadata, activity and setup may each be null.
  const core::ContractSpec& spec = *ctx.spec;
  const TradeRecord& rec = trip.record;
  const TradeMeta* meta = ctx.meta;
  const ActivitySummary* act = ctx.activity ? &ctx.activity->summary : nullptr;
  JournalTrade t;
  t.id = rec.id;
  t.account_id = rec.account_id;
  t.account_name = ctx.account_name.empty() ? rec.account_id : std::string(ctx.account_name);
  t.instrument = rec.instrument;
  t.symbol = trade_symbol(rec.instrument, &spec);
  t.side = rec.side;
  t.status = rec.status;
  t.qty = trip.qty.to_f64();
  t.max_qty = trip.max_qty.to_f64();
  t.entry_price = trip.entry_price.to_f64();
  if (trip.exit_price) t.exit_price = trip.exit_price->to_f64();
  t.opened_at = trip.opened_at;
  t.closed_at = trip.closed_at;
  t.trade_date = rec.trade_date;
  const bool closed = rec.status == TradeStatus::closed;
  if (closed && trip.closed_at) t.hold_secs = (trip.closed_at->ns - trip.opened_at.ns) / 1'000'000'000;
  t.gross_pnl = to_cents(trip.gross.to_f64());
  t.fees = to_cents(trip.fees.to_f64());
  // Net is taken from the exact amounts, not the rounded ones: gross 10.004 less fees 0.006 gives
  // 10.00, where rounding first would give 9.99. Doubles step in only if the exact subtraction
  // fails.
  const auto net = trip.gross.checked_sub(trip.fees);
  t.net_pnl = to_cents(net ? net->to_f64() : trip.gross.to_f64() - trip.fees.to_f64());
  if (rec.reported_pnl) t.reported_pnl = to_cents(rec.reported_pnl->to_f64());
  t.executions = static_cast<std::uint32_t>(trip.executions.size());
  t.price_decimals = spec.price_decimals;
  t.source = rec.source;
  t.origin = rec.origin;

  const double tick_size = spec.tick_size.to_f64();
  if (closed && t.exit_price) {
    // Turned so that a gain is positive on both sides: a sell at 100 closed at 98 gives 2 points,
    // or 8 ticks of 0.25.
    double d = *t.exit_price - t.entry_price;
    if (t.side == core::Side::sell) d = -d;
    t.points = round_to(d, 1'000'000.0);
    if (tick_size > 0) t.ticks = round_to(d / tick_size, 100.0);
  }

  // The plan.
  const std::optional<double> meta_stop = meta ? meta->stop_price : std::nullopt;
  const std::optional<double> meta_target = meta ? meta->target_price : std::nullopt;
  const std::optional<double> act_stop = act ? act->initial_stop : std::nullopt;
  const std::optional<double> act_target = act ? act->initial_target : std::nullopt;
  const std::optional<double> bracket_stop = number(rec.stop);
  const std::optional<double> bracket_target = number(rec.target);
  std::optional<double> stop, target;
  // The trader's own stop or target decides first, then the activity's first stop, then the
  // order's bracket. In the first three branches a missing half is filled from the next source
  // down, so `plan_from` names the source that chose the branch and not necessarily that of both
  // prices.
  if (meta_stop) {
    stop = meta_stop;
    target = meta_target ? meta_target : act_target ? act_target : bracket_target;
    t.plan_from = "you";
  } else if (meta_target) {
    target = meta_target;
    stop = act_stop ? act_stop : bracket_stop;
    t.plan_from = "you";
  } else if (act_stop) {
    stop = act_stop;
    target = act_target ? act_target : bracket_target;
    t.plan_from = "activity";
  } else if (bracket_stop || bracket_target) {
    stop = bracket_stop;
    target = bracket_target;
    t.plan_from = "order";
  } else {
    // Reached with at most an activity target, and `plan_from` is left unset.
    target = act_target;
  }
  t.stop_price = stop;
  t.target_price = target;

  // Risk and R.
  std::optional<double> risk;
  // With a stop from the activity and none from the trader, its risk and R are taken as they are.
  // A stop typed by the trader makes them stale, so the branch below works them out anew.
  if (act_stop && !meta_stop) {
    risk = act->initial_risk;
    t.r_multiple = act->r_initial;
  } else if (stop) {
    // Multiplier 50, entry 100, stop 98 and quantity 2 risk 200; a net of 300 is then 1.5 R. A
    // stop at the entry risks nothing and gives neither value.
    const double raw = spec.multiplier.to_f64() * std::abs(t.entry_price - *stop) * t.qty;
    if (raw > 0) {
      risk = raw;
      if (closed) t.r_multiple = round_to(t.net_pnl / raw, 100.0);
    }
  }
  if (risk) t.risk = to_cents(*risk);
  // A stop at the entry would divide by zero. Entry 100, stop 98 and target 105 plan 5 / 2 = 2.5.
  if (stop && target && t.entry_price != *stop)
    t.planned_rr = round_to(std::abs(*target - t.entry_price) / std::abs(t.entry_price - *stop), 100.0);

  // What the trader added.
  if (meta) {
    t.rating = meta->rating;
    t.reviewed = meta->reviewed;
    t.emotion = meta->emotion;
    t.exit_reason = meta->exit_reason;
    t.has_notes = has_text(meta->notes);
    // A stored excursion counts only for the close it was measured to; if the trade now closes at
    // another time, it is ignored.
    if (closed && trip.closed_at && meta->excursion && meta->excursion->closed_at == trip.closed_at->ns) {
      t.mae = meta->excursion->mae;
      t.mfe = meta->excursion->mfe;
      t.mae_price = meta->excursion->mae_price;
      t.mfe_price = meta->excursion->mfe_price;
      t.excursion_basis = meta->excursion->basis;
    }
  }
  if (ctx.setup) {
    t.setup_id = std::string(ctx.setup->id);
    t.setup_name = std::string(ctx.setup->name);
  }
  if (ctx.tag_ids && ctx.tags) t.tags = resolve_tags(*ctx.tag_ids, *ctx.tags);
  t.attachments = ctx.attachments;
  if (act) t.activity = *act;

  const double band = ctx.breakeven_band;
  if (!closed) {
    t.outcome = Outcome::open;
    t.result = TradeResult::open;
  } else {
    // The band's edges belong to breakeven: with a band of 5, a net of 5.00 is breakeven and 5.01
    // a win.
    t.outcome = t.net_pnl > band ? Outcome::win : t.net_pnl < -band ? Outcome::loss : Outcome::breakeven;
    t.result = how_it_ended(t, trip, tick_size);
  }
  return t;
}

}  // namespace corvane::journal
