/*
 * Works out how a position's stops move to breakeven and puts the outcome into words.
 * plan_breakeven turns a snapshot of position, orders and quotes into either a plan or the reason
 * for refusing one. A plan goes on to breakeven_summary and, for a position without a stop, to
 * breakeven_stop_request; a refusal goes to breakeven_refusal_text. Nothing here sends an order or
 * keeps state, so an outcome is only as fresh as its snapshot.
 */
#include "broker/protect/breakeven.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "broker/amounts.hpp"
#include "broker/words.hpp"
#include "core/tick_math.hpp"

namespace corvane::broker::protect {

namespace {

using core::ExactDecimal;
using core::OrderStatus;

std::string ticks_words(std::uint32_t ticks) { return ticks == 1 ? "1 tick" : fmt::format("{} ticks", ticks); }

}  // namespace

// An average entry can lie between ticks, so the sum is rounded on toward profit. With a tick of
// 0.25, an average of 20,600.10 and an offset of 1, a long gets 20,600.35, rounded up to
// 20,600.50, and a short gets 20,599.85, rounded down to 20,599.75. A zero quantity would count as
// short here, so plan_breakeven turns it away first.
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
    // A long is protected by a sell and a short by a buy, so orders on the other side are passed
    // over, as are stops that have already triggered.
    if (o.request.instrument != position->instrument || o.request.side != exit || !o.request.stop_price ||
        o.triggered_at)
      continue;
    // A reduce-only stop counts even without the stop-loss role, which is the shape
    // breakeven_stop_request asks for.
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
  // One stop in transit holds back the whole move. Without this, a position whose only stop is
  // still being submitted would look bare and get a second one.
  if (pending) return breakeven::StopPending{};

  std::uint32_t offset = 0;
  if (facts.offset_ticks) {
    offset = *facts.offset_ticks;
  } else {
    // With no offset asked, the smallest one in the working stops' rules applies to them all: 4
    // and 2 ticks give 2, and no breakeven rule gives 0.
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
  // If both lists are empty the position has no stop, and it goes on to a plan that places one.
  if (!stops.empty() && to_move.empty()) return breakeven::AlreadyAtBreakeven{be, stops.size()};

  std::vector<core::Price> prices;
  for (const auto* s : to_move) prices.push_back(*s->request.stop_price);
  std::vector<core::Price> references;
  // A long is closed at the bid and a short at the ask, so that side of the quote is the one to
  // compare.
  if (auto side_quote = short_position ? facts.ask : facts.bid) references.push_back(*side_quote);
  if (facts.last) references.push_back(*facts.last);
  if (references.empty()) return breakeven::NoMarketPrice{prices};
  // Each known price must lie strictly beyond breakeven, or the moved stop could trigger at once.
  // For a long with breakeven at 20,600.25, a bid of 20,600.50 with a last price of 20,600.25 is
  // refused, because equal is not beyond.
  for (const auto& r : references) {
    const bool beyond = short_position ? ExactDecimal(r) < ExactDecimal(be) : ExactDecimal(r) > ExactDecimal(be);
    if (!beyond) return breakeven::ThroughMarket{prices, be, offset};
  }

  breakeven::Plan plan;
  for (const auto* s : to_move) {
    StopMove m{s->id, *s->request.stop_price, be, std::nullopt};
    // The limit shifts by as much as the stop: a stop at 20,590.00 with its limit at 20,588.00,
    // moved to 20,600.25, gets a limit of 20,598.25.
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

std::string staying_stops_words(std::vector<core::Price> stops) {
  if (stops.empty()) return "no stop sent";
  if (stops.size() == 1) return "the stop stays at " + price_text(stops.front());
  // Sorting puts equal prices side by side for the unique step, so two stops at 20,590.00 are
  // named once, though the wording stays plural.
  std::sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return ExactDecimal(a) < ExactDecimal(b); });
  stops.erase(std::unique(stops.begin(), stops.end(),
                          [](const auto& a, const auto& b) { return ExactDecimal(a) == ExactDecimal(b); }),
              stops.end());
  std::string list = price_text(stops.back());
  if (stops.size() > 1) {
    std::vector<std::string> front;
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) front.push_back(price_text(stops[i]));
    list = fmt::format("{} and {}", fmt::join(front, ", "), list);
  }
  return "the stops stay at " + list;
}

// An outcome type added to the variant without a branch of its own would fall to the last one and
// read as no refusal.
std::optional<std::string> breakeven_refusal_text(const BreakevenOutcome& outcome, std::string_view symbol) {
  return std::visit(
      [&](const auto& o) -> std::optional<std::string> {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, breakeven::NoPosition>) {
          return fmt::format("No {} position to move to breakeven.", symbol);
        } else if constexpr (std::is_same_v<T, breakeven::StopPending>) {
          return "The position's stop is on its way to the broker; try breakeven again in a moment.";
        } else if constexpr (std::is_same_v<T, breakeven::AlreadyAtBreakeven>) {
          return fmt::format("{} already at or past breakeven ({}).", o.stops == 1 ? "The stop is" : "The stops are",
                             price_text(o.breakeven_price));
        } else if constexpr (std::is_same_v<T, breakeven::NoMarketPrice>) {
          return fmt::format("No price for {} yet; {}.", symbol, staying_stops_words(o.stop_prices));
        } else if constexpr (std::is_same_v<T, breakeven::ThroughMarket>) {
          if (o.offset_ticks == 0)
            return fmt::format("Price hasn't passed your entry ({}) yet; {}.", price_text(o.breakeven_price),
                               staying_stops_words(o.stop_prices));
          return fmt::format("Price hasn't passed breakeven ({}, the entry + {}) yet; {}.",
                             price_text(o.breakeven_price), ticks_words(o.offset_ticks),
                             staying_stops_words(o.stop_prices));
        } else {
          return std::nullopt;
        }
      },
      outcome);
}

std::string breakeven_summary(const breakeven::Plan& plan) {
  const auto words = plan.offset_ticks == 0
                         ? fmt::format("{} (the entry)", price_text(plan.breakeven_price))
                         : fmt::format("{} (the entry + {})", price_text(plan.breakeven_price),
                                       ticks_words(plan.offset_ticks));
  std::string out;
  // Checked first because a plan that places a stop has no moves and would otherwise read as
  // "Moved 0 stops".
  if (plan.new_stop_qty) out = "Placed a stop at breakeven, " + words;
  else if (plan.moves.size() == 1) out = "Moved the stop to breakeven, " + words;
  else
    out = fmt::format("Moved {} stops to breakeven, {}: every entry's stop to the position's average entry",
                      plan.moves.size(), words);
  if (plan.kept == 1) out += "; 1 already past it stays";
  else if (plan.kept > 1) out += fmt::format("; {} already past it stay", plan.kept);
  return out;
}

// The quantity is the caller's argument; plan.new_stop_qty is not read here.
core::OrderRequest breakeven_stop_request(const core::AccountId& account, const core::InstrumentId& instrument,
                                          const breakeven::Plan& plan, const core::Qty& qty) {
  core::OrderRequest r;
  r.account_id = account;
  r.instrument = instrument;
  r.qty = qty;
  r.stop_price = plan.breakeven_price;
  r.side = plan.short_position ? core::Side::buy : core::Side::sell;
  r.reduce_only = true;
  r.order_type = core::OrderType::stop;
  r.tif = core::TimeInForce::day;
  return r;
}

}  // namespace corvane::broker::protect
