#include "broker/protect/breakeven.hpp"

#include <algorithm>

#include "broker/amounts.hpp"
#include "core/tick_math.hpp"

namespace corvane::broker::protect {

namespace {

using core::ExactDecimal;
using core::OrderStatus;

}  // namespace

core::Price breakeven_stop_price(const core::Position& position, const core::ContractSpec& spec,
                                 std::uint32_t offset_ticks) {
  const bool long_side = !ExactDecimal(position.qty).negative() && !ExactDecimal(position.qty).is_zero();
  auto offset = mul(ExactDecimal::from_u64(offset_ticks), spec.tick_size);
  if (!long_side) offset = offset.negated();
  const auto price = add(position.avg_price, offset);
  return core::Price(core::round_to_tick(price, spec.tick_size,
                                         long_side ? core::TickRounding::up : core::TickRounding::down));
}

BreakevenOutcome plan_breakeven(const std::optional<core::Position>& position, const std::vector<core::Order>& orders,
                                const BreakevenFacts& facts) {
  if (!position || ExactDecimal(position->qty).is_zero()) return breakeven::NoPosition{};
  const bool short_position = ExactDecimal(position->qty).negative();
  const auto exit = short_position ? core::Side::buy : core::Side::sell;

  std::vector<const core::Order*> stops;
  bool pending = false;
  for (const auto& o : orders) {
    if (o.request.instrument != position->instrument || o.request.side != exit || !o.request.stop_price ||
        o.triggered_at)
      continue;
    const bool stop_kind = o.role == core::OrderRole::stop_loss ||
                           (o.request.reduce_only && (o.request.order_type == core::OrderType::stop ||
                                                      o.request.order_type == core::OrderType::stop_limit));
    if (!stop_kind) continue;
    if (o.status == OrderStatus::pending_submit || o.status == OrderStatus::pending_cancel) {
      pending = true;
    } else if (o.status == OrderStatus::working || o.status == OrderStatus::partially_filled) {
      stops.push_back(&o);
    }
  }
  if (pending) return breakeven::StopPending{};

  std::uint32_t offset = 0;
  if (facts.offset_ticks) {
    offset = *facts.offset_ticks;
  } else {
    std::optional<std::uint32_t> smallest;
    for (const auto* s : stops)
      if (s->stop_rules && s->stop_rules->breakeven)
        smallest = std::min(smallest.value_or(s->stop_rules->breakeven->offset_ticks), s->stop_rules->breakeven->offset_ticks);
    offset = smallest.value_or(0);
  }
  const auto be = breakeven_stop_price(*position, facts.spec, offset);

  // Tighten only: a stop at or past breakeven stays where it is.
  std::vector<const core::Order*> to_move;
  for (const auto* s : stops) {
    const ExactDecimal at = *s->request.stop_price;
    if (short_position ? at > ExactDecimal(be) : at < ExactDecimal(be)) to_move.push_back(s);
  }
  if (!stops.empty() && to_move.empty()) return breakeven::AlreadyAtBreakeven{be, stops.size()};

  std::vector<core::Price> prices;
  for (const auto* s : to_move) prices.push_back(*s->request.stop_price);
  std::vector<core::Price> references;
  if (auto side_quote = short_position ? facts.ask : facts.bid) references.push_back(*side_quote);
  if (facts.last) references.push_back(*facts.last);
  if (references.empty()) return breakeven::NoMarketPrice{prices};
  for (const auto& r : references) {
    const bool beyond = short_position ? ExactDecimal(r) < ExactDecimal(be) : ExactDecimal(r) > ExactDecimal(be);
    if (!beyond) return breakeven::ThroughMarket{prices, be, offset};
  }

  breakeven::Plan plan;
  for (const auto* s : to_move) {
    StopMove m{s->id, *s->request.stop_price, be, std::nullopt};
    if (s->request.order_type == core::OrderType::stop_limit && s->request.limit_price)
      m.limit = core::Price(add(*s->request.limit_price, sub(be, *s->request.stop_price)));
    plan.moves.push_back(std::move(m));
  }
  plan.entry_price = position->avg_price;
  plan.breakeven_price = be;
  plan.kept = stops.size() - to_move.size();
  if (stops.empty()) plan.new_stop_qty = core::Qty(ExactDecimal(position->qty).abs());
  plan.offset_ticks = offset;
  plan.short_position = short_position;
  return plan;
}

}  // namespace corvane::broker::protect
