#include "market/orderflow/big_trades.hpp"

#include <algorithm>
#include <limits>

#include "core/calendar.hpp"

namespace corvane::market {
namespace {

constexpr std::int64_t kHalfHourNs = 1'800'000'000'000;

core::ExactDecimal mul(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  return a.checked_mul(b).value_or(core::ExactDecimal());
}
core::ExactDecimal add(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  return a.checked_add(b).value_or(a);
}
core::ExactDecimal sub(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  return a.checked_sub(b).value_or(a);
}

bool notional_reaches(const AggressorEvent& e, const BigTradeFloors& f) {
  return e.size.to_f64() * e.average_price().to_f64() * f.multiplier >= f.min_notional;
}

}  // namespace

core::Price AggressorEvent::average_price() const {
  if (size == core::ExactDecimal()) return last_price;
  return notional_sum.checked_div(size).value_or(last_price);
}

BigTradeFloors BigTradeFloors::for_contract(std::optional<std::string_view> root, const core::ContractSpec& spec) {
  if (!root && spec.root) root = *spec.root;
  BigTradeFloors f;
  f.floor = core::ExactDecimal(root == "ES" ? 20 : root == "NQ" ? 8 : 1);
  const double step = spec.qty_step.to_f64();
  f.qty_step = step > 1e-12 ? step : 1e-12;
  f.multiplier = spec.multiplier.to_f64();
  f.tick_size = spec.tick_size;
  return f;
}

void BigTradeModelState::set_contract(std::optional<std::string_view> root, const core::ContractSpec& spec) {
  floors = BigTradeFloors::for_contract(root, spec);
  events.clear();
  trade_date.reset();
  cuts.reset();
}

std::int64_t ticks_between(const core::ExactDecimal& a, const core::ExactDecimal& b, const core::Price& tick) {
  if (tick == core::ExactDecimal()) return 0;
  const auto diff = a.checked_sub(b);
  if (!diff) return 0;
  const auto q = diff->checked_div(tick);
  if (!q) return 0;
  return q->round_dp(0, core::RoundingMode::kHalfEven).to_i64().value_or(0);
}

std::optional<BigTradeTier> tier_of(const AggressorEvent& event, const BigTradeFloors& floors,
                                    const BigTradeModel* model) {
  if (!model || event.side == core::Aggressor::unknown) return std::nullopt;
  if (event.size < floors.floor || !notional_reaches(event, floors) || !model->cuts) return std::nullopt;
  if (event.size >= model->cuts->high) return BigTradeTier::high;
  if (event.size >= model->cuts->medium) return BigTradeTier::medium;
  if (event.size >= model->cuts->low) return BigTradeTier::low;
  return std::nullopt;
}

BigTrade big_trade_record(const AggressorEvent& event, const BigTradeFloors& floors, const BigTradeModel* model) {
  BigTrade b;
  b.t = event.first_time;
  b.duration_ns = event.last_time - event.first_time;
  b.side = event.side;
  b.size = event.size;
  b.price = event.average_price().round_dp(8, core::RoundingMode::kHalfEven).normalized();
  b.first_price = event.first_price;
  b.last_price = event.last_price;
  b.levels = event.levels;
  const std::int64_t range = ticks_between(event.low, event.high, floors.tick_size);
  const std::uint64_t magnitude = range < 0 ? 0 - static_cast<std::uint64_t>(range) : static_cast<std::uint64_t>(range);
  b.range_ticks = static_cast<std::uint32_t>(std::min<std::uint64_t>(magnitude, std::numeric_limits<std::uint32_t>::max()));
  b.prints = event.prints;
  b.orders = event.orders;
  b.tier = tier_of(event, floors, model);
  return b;
}

std::uint32_t reach_for(const AggressorEvent& event, const BigTradeModel* model) {
  if (!model) return 2;
  const auto date = core::trade_date(model->calendar, core::Timestamp{event.first_time});
  const auto session = core::session(model->calendar, date);
  if (!session) return 2;
  const std::int64_t diff = event.first_time - session->open.ns;
  std::int64_t slot = diff / kHalfHourNs;
  if (diff % kHalfHourNs != 0 && diff < 0) --slot;
  if (slot < 0 || static_cast<std::uint64_t>(slot) >= model->reach_ticks.size()) return 2;
  return model->reach_ticks[static_cast<std::size_t>(slot)];
}

std::optional<OutcomeTargets> outcome_targets(const AggressorEvent& event, const core::Price& tick,
                                              std::uint32_t reach) {
  if (event.side == core::Aggressor::unknown) return std::nullopt;
  const auto reach_price = mul(tick, core::ExactDecimal(static_cast<std::int64_t>(reach)));
  const auto average = event.average_price();
  OutcomeTargets t;
  t.last_time = event.last_time;
  t.reach_ticks = reach;
  t.direction = event.side;
  if (event.side == core::Aggressor::buy) {
    t.pushed = add(event.high, reach_price);
    t.absorbed = sub(average, reach_price);
  } else {
    t.pushed = sub(event.low, reach_price);
    t.absorbed = add(average, reach_price);
  }
  return t;
}

void scan_big_trades(const BigTradeScan& scan, BigTradeBatch& batch, BigTradeResults& results) {
  for (const auto& p : batch.prints) {
    if (p.t >= scan.from && p.t < scan.to && p.kind != 2) ++results.prints;
  }
  batch.prints.clear();

  for (const auto& event : batch.events) {
    if (event.first_time < scan.from || event.first_time >= scan.to) continue;
    const auto date = core::trade_date(scan.calendar, core::Timestamp{event.first_time});
    const auto found = scan.models.find(date);
    const BigTradeModel* model = found == scan.models.end() ? nullptr : found->second.get();
    BigTrade trade = big_trade_record(event, scan.floors, model);

    bool keep = false;
    if (const auto* automatic = std::get_if<BigTradesAuto>(&scan.selection)) {
      keep = trade.tier && std::find(automatic->tiers.begin(), automatic->tiers.end(), *trade.tier) !=
                               automatic->tiers.end();
    } else {
      const auto& manual = std::get<BigTradesManual>(scan.selection);
      keep = trade.size >= manual.min_size && (!manual.max_size || trade.size <= *manual.max_size);
    }
    if (!keep) continue;

    ++results.count;
    if (trade.tier == BigTradeTier::high) ++results.tiers.high;
    if (trade.tier == BigTradeTier::medium) ++results.tiers.medium;
    if (trade.tier == BigTradeTier::low) ++results.tiers.low;
    if (trade.side == core::Aggressor::buy) results.buy_volume = add(results.buy_volume, trade.size);
    if (trade.side == core::Aggressor::sell) results.sell_volume = add(results.sell_volume, trade.size);

    const auto targets = outcome_targets(event, scan.floors.tick_size, reach_for(event, model));

    if (scan.limit == 0) {
      // Nothing is kept; the event still counts.
      ++results.appended;
      results.pending.clear();
      continue;
    }
    if (results.kept.size() >= scan.limit) results.kept.pop_front();
    results.kept.push_back(std::move(trade));
    const std::uint64_t number = results.appended++;
    if (targets) results.pending.push_back(PendingOutcome{number, *targets});
    const std::uint64_t oldest = number + 1 - results.kept.size();
    std::erase_if(results.pending, [&](const PendingOutcome& p) { return p.number < oldest; });
  }
}

}  // namespace corvane::market
