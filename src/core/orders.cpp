/*
 * Checks an order against its contract and puts orders and errors into words. `validate` stops at
 * the first broken rule and returns an error that holds the values involved, which `message` turns
 * into a sentence when asked. A bracket distance has no price until the fill is known, so
 * `validate` checks distances as tick counts and `resolve_ticks` turns them into prices from the
 * fill.
 */
#include "core/orders.hpp"

#include <fmt/format.h>

namespace corvane::core {
namespace {

using Error = OrderRequestError;
using Kind = OrderRequestError::Kind;

// The role of `word` changes with the kind: for a missing or forbidden price it is the order type,
// for a price not above zero it is the price's own text. Fill it as `message` reads it.
Error simple(Kind kind, std::string word, std::string what) {
  Error e;
  e.kind = kind;
  e.word = std::move(word);
  e.what = std::move(what);
  return e;
}

Error tick_error(TickError t) {
  Error e;
  e.kind = Kind::tick;
  e.tick_error = std::move(t);
  return e;
}

bool takes_limit(OrderType t) { return t == OrderType::limit || t == OrderType::stop_limit; }
bool takes_stop(OrderType t) { return t == OrderType::stop || t == OrderType::stop_limit; }

// Price ± ticks × tick, exactly; empty when it leaves the decimal range.
std::optional<Price> offset_by_ticks(const Price& from, std::uint32_t ticks,
                                     const ExactDecimal& tick, bool up) {
  // Both the product and the sum are checked, as either can leave the decimal range.
  const auto distance = ExactDecimal::from_u64(ticks).checked_mul(tick);
  if (!distance) return std::nullopt;
  const auto moved = up ? from.checked_add(*distance) : from.checked_sub(*distance);
  if (!moved) return std::nullopt;
  return Price(*moved);
}

}  // namespace

std::string_view side_word(Side side) { return side == Side::buy ? "BUY" : "SELL"; }

std::string_view order_type_word(OrderType type) {
  switch (type) {
    case OrderType::market: return "MKT";
    case OrderType::limit: return "LMT";
    case OrderType::stop: return "STP";
    case OrderType::stop_limit: return "STP LMT";
  }
  // Reached only by a value outside the enumerators, which a cast can produce.
  return "MKT";
}

std::string_view time_in_force_word(TimeInForce tif) {
  switch (tif) {
    case TimeInForce::day: return "DAY";
    case TimeInForce::gtc: return "GTC";
    case TimeInForce::ioc: return "IOC";
    case TimeInForce::fok: return "FOK";
  }
  return "DAY";
}

std::string OrderRequestError::message() const {
  switch (kind) {
    case Kind::quantity_not_positive: return "quantity must be positive";
    case Kind::price_required: return fmt::format("{} order requires a {} price", word, what);
    case Kind::price_not_allowed: return fmt::format("{} order must not carry a {} price", word, what);
    case Kind::price_not_positive: return fmt::format("{} price must be above zero, got {}", what, word);
    case Kind::bracket_wrong_side:
      return fmt::format("bracket {} is on the wrong side of the entry price", what);
    case Kind::price_and_distance:
      return fmt::format("the bracket's {} has both a price and a distance in ticks: give one", what);
    case Kind::needs_stop_loss: return fmt::format("{} needs a bracket stop loss", what);
    case Kind::below_one_tick: return fmt::format("{} must be at least 1 tick", what);
    case Kind::breakeven_offset:
      return fmt::format("breakeven offset ({} ticks) must be below its trigger ({} ticks)",
                         offset_ticks, trigger_ticks);
    // The tick detail is optional in the error, so a `tick` kind without one still gets a text.
    case Kind::tick: return tick_error ? tick_error->message() : std::string("tick count overflow");
    case Kind::instrument_mismatch:
      return fmt::format("spec is for {}, order is for {}", spec_instrument.str(),
                         order_instrument.str());
  }
  return {};
}

// True only when a price itself is unusable, by sign or by tick. A missing price, a bracket on the
// wrong side or a bad quantity is not counted, though a bad quantity also has the kind `tick`.
bool OrderRequestError::is_bad_price() const {
  return kind == Kind::price_not_positive ||
         (kind == Kind::tick && tick_error && tick_error->kind == TickError::Kind::price_off_tick);
}

std::optional<OrderRequestError> price_error(std::string_view what, const Price& price,
                                             const std::optional<ExactDecimal>& tick) {
  // The sign needs its own test, and comes first: zero is a multiple of any tick. Without a tick
  // the sign is all that is checked.
  if (price.is_zero() || price.negative()) return simple(Kind::price_not_positive, price.to_string(), std::string(what));
  if (tick && !decimal_is_multiple_of(price, *tick)) return tick_error(TickError::price_off_tick(price, *tick));
  return std::nullopt;
}

std::string OrderRequest::restatement() const {
  std::string out = fmt::format("{} {} {} {}", side_word(side), qty, instrument.symbol(),
                                order_type_word(order_type));
  // The stop comes before the limit, so a stop-limit order with stop 100 and limit 101 reads "STP
  // LMT 100 101". Prices are written whenever they are set, whether or not the order type takes
  // them.
  if (stop_price) out += fmt::format(" {}", *stop_price);
  if (limit_price) out += fmt::format(" {}", *limit_price);
  out += fmt::format(" {}", time_in_force_word(tif));
  return out;
}

OrderRequest OrderRequest::without_bracket() const {
  OrderRequest copy = *this;
  copy.bracket.reset();
  return copy;
}

std::expected<void, OrderRequestError> OrderRequest::validate(const ContractSpec& spec) const {
  const auto fail = [](Error e) { return std::unexpected(std::move(e)); };
  // Checked first because the tests below measure the order by this spec's quantity step and tick.
  if (spec.instrument != instrument) {
    Error e;
    e.kind = Kind::instrument_mismatch;
    e.spec_instrument = spec.instrument;
    e.order_instrument = instrument;
    return fail(std::move(e));
  }
  if (qty.is_zero() || qty.negative()) return fail(simple(Kind::quantity_not_positive, {}, {}));
  // The step is counted from zero and not from the minimum: with a minimum of 5 and a step of 2, 5
  // is refused and 6 passes.
  if (qty < spec.min_qty || !decimal_is_multiple_of(qty, spec.qty_step)) {
    return fail(tick_error(TickError::quantity_invalid(qty, spec.min_qty, spec.qty_step)));
  }

  const std::string word(order_type_word(order_type));
  const ExactDecimal& tick = spec.tick_size;
  // A price must be present exactly when the type takes it: a stop-limit order needs both, a
  // market order neither.
  if (takes_limit(order_type) && !limit_price) {
    return fail(simple(Kind::price_required, word, "limit"));
  }
  if (!takes_limit(order_type) && limit_price) {
    return fail(simple(Kind::price_not_allowed, word, "limit"));
  }
  if (limit_price) {
    if (auto bad = price_error("limit", *limit_price, tick)) return fail(std::move(*bad));
  }
  if (takes_stop(order_type)) {
    if (!stop_price) return fail(simple(Kind::price_required, word, "stop"));
    if (auto bad = price_error("stop", *stop_price, tick)) return fail(std::move(*bad));
  } else if (stop_price) {
    return fail(simple(Kind::price_not_allowed, word, "stop"));
  }

  // From here on the rules concern the bracket alone, so an order without one is done.
  if (!bracket) return {};
  const Bracket& b = *bracket;
  if (b.stop_loss) {
    if (auto bad = price_error("stop loss", *b.stop_loss, tick)) return fail(std::move(*bad));
  }
  if (b.take_profit) {
    if (auto bad = price_error("take profit", *b.take_profit, tick)) return fail(std::move(*bad));
  }
  // With both forms set, `resolve_ticks` would keep the price and drop the distance unsaid, so the
  // pair is refused here.
  if (b.stop_loss && b.stop_ticks) return fail(simple(Kind::price_and_distance, {}, "stop"));
  if (b.take_profit && b.target_ticks) return fail(simple(Kind::price_and_distance, {}, "target"));
  // An empty optional does not equal 0, so this catches only a distance given as zero.
  if (b.stop_ticks == 0u) return fail(simple(Kind::below_one_tick, {}, "stop distance"));
  if (b.target_ticks == 0u) return fail(simple(Kind::below_one_tick, {}, "target distance"));
  // Either form of stop will do for breakeven and trailing.
  const bool has_stop = b.stop_loss || b.stop_ticks;
  if (b.breakeven) {
    if (!has_stop) return fail(simple(Kind::needs_stop_loss, {}, "breakeven"));
    if (b.breakeven->trigger_ticks == 0) {
      return fail(simple(Kind::below_one_tick, {}, "breakeven trigger"));
    }
    // Equality is refused too: with a trigger of 10 ticks an offset of 9 passes and 10 does not.
    if (b.breakeven->offset_ticks >= b.breakeven->trigger_ticks) {
      Error e;
      e.kind = Kind::breakeven_offset;
      e.offset_ticks = b.breakeven->offset_ticks;
      e.trigger_ticks = b.breakeven->trigger_ticks;
      return fail(std::move(e));
    }
  }
  if (b.trail) {
    if (!has_stop) return fail(simple(Kind::needs_stop_loss, {}, "a trailing stop"));
    if (b.trail->distance_ticks == 0) {
      return fail(simple(Kind::below_one_tick, {}, "trailing distance"));
    }
    if (b.trail->step_ticks == 0) return fail(simple(Kind::below_one_tick, {}, "trailing step"));
  }
  // A stop-limit order is measured from its limit. A market order has no entry price by now, so
  // the side checks are skipped for it.
  const std::optional<Price>& entry = limit_price ? limit_price : stop_price;
  if (entry) {
    const bool buy = side == Side::buy;
    // Strict on both sides: for a buy at 100 a stop loss of 99 passes and 100 is refused; for a
    // sell it must be above 100. Distances need no such test, as `resolve_ticks` picks their
    // direction from the side.
    if (b.stop_loss && (buy ? !(*b.stop_loss < *entry) : !(*b.stop_loss > *entry))) {
      return fail(simple(Kind::bracket_wrong_side, {}, "stop loss"));
    }
    if (b.take_profit && (buy ? !(*b.take_profit > *entry) : !(*b.take_profit < *entry))) {
      return fail(simple(Kind::bracket_wrong_side, {}, "take profit"));
    }
  }
  return {};
}

// Works on a copy and leaves this bracket unchanged; breakeven and trail are carried over as they
// are.
std::expected<Bracket, TickError> Bracket::resolve_ticks(const Price& fill_price,
                                                         const ExactDecimal& tick,
                                                         Side entry_side) const {
  const TickError overflow{TickError::Kind::tick_count_overflow, {}, {}, {}};
  const bool buy = entry_side == Side::buy;
  Bracket out = *this;
  // A price already given wins over the distance.
  if (!out.stop_loss && stop_ticks) {
    // A buy's stop lies below the fill and its target above; a sell swaps them. Filled at 100 with
    // a tick of 0.25, 8 stop ticks and 12 target ticks give a buy 98 and 103, a sell 102 and 97.
    out.stop_loss = offset_by_ticks(fill_price, *stop_ticks, tick, /*up=*/!buy);
    if (!out.stop_loss) return std::unexpected(overflow);
  }
  if (!out.take_profit && target_ticks) {
    out.take_profit = offset_by_ticks(fill_price, *target_ticks, tick, /*up=*/buy);
    if (!out.take_profit) return std::unexpected(overflow);
  }
  // Clearing the distances leaves prices only, so the result does not break the rule against
  // giving both, and resolving it again changes nothing.
  out.stop_ticks.reset();
  out.target_ticks.reset();
  return out;
}

}  // namespace corvane::core
