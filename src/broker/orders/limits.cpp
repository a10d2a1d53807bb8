/*
 * Weighs a trader's own limits, the day's result and the firm's rules against an order that opens
 * or adds, and against a stop that moves. Money limits arrive as doubles and become exact decimals
 * before they are compared, so a limit is not missed or hit through binary rounding.
 * evaluate_limits first asks entry_block_reason and ends there on a hit; otherwise it gathers a
 * check for each limit concerned. A moved stop takes another path: working_stop_risk totals the
 * account's stops and check_stop_change judges that total. No state is kept between calls, so the
 * caller must supply current figures.
 */
#include "broker/orders/limits.hpp"

#include <fmt/format.h>

#include "broker/amounts.hpp"
#include "broker/words.hpp"

namespace corvane::broker::orders {

namespace {

using core::CheckSeverity;
using core::ExactDecimal;


core::PreTradeCheck check(CheckSeverity severity, std::string code, std::string message) {
  return core::PreTradeCheck{std::move(code), severity, std::move(message)};
}

bool on(const std::optional<double>& v) { return limit_on(v); }
bool on(const std::optional<std::uint32_t>& v) { return limit_on(v); }

}  // namespace

// Unset, zero and negative amounts all count as off, as does a value limit_money turns into zero.
bool limit_on(const std::optional<double>& v) { return v && limit_money(*v) > ExactDecimal(); }
// The count overload keeps counts off the money path: an optional count would otherwise convert
// implicitly to an optional double.
bool limit_on(const std::optional<std::uint32_t>& v) { return v && *v != 0; }
bool any_limit_on(const core::RiskLimits& l) {
  return limit_on(l.daily_loss_limit) || limit_on(l.max_risk_per_trade) || limit_on(l.max_order_qty) ||
         limit_on(l.max_position_qty) || limit_on(l.max_trades_per_day);
}

// A value that does not convert becomes zero, which limit_on reads as off. Test limit_on before
// using the result as a bound, or such a value would act as a limit of nothing.
ExactDecimal limit_money(double value) { return core::decimal_from_f64(value).value_or(ExactDecimal()); }

// With position 2, open buys 3 and open sells 8, the sides reach 5 and |2 - 8| = 6, so the answer
// is 6. If the subtraction fails, the down side falls back to the position alone.
ExactDecimal worst_exposure(const ExactDecimal& position, const ExactDecimal& open_buys, const ExactDecimal& open_sells) {
  const auto up = add(position, open_buys).abs();
  const auto down = position.checked_sub(open_sells).value_or(position).abs();
  return up < down ? down : up;
}

// A limit of 500 leaves 180 at a day P&L of -320, 700 at +200, and 0 at -700. No value means the
// limit is off, which callers must keep apart from zero, meaning it is used up.
std::optional<ExactDecimal> daily_loss_left(const core::RiskLimits& limits, const ExactDecimal& day_pnl) {
  if (!on(limits.daily_loss_limit)) return std::nullopt;
  auto left = add(limit_money(*limits.daily_loss_limit), day_pnl);
  return left < ExactDecimal() ? ExactDecimal() : left;
}

std::optional<EntryBlock> entry_block_reason(const core::RiskLimits& limits, const AccountDayState& day) {
  // A daily loss lock shares its code with the reached limit below, but keeps the lock's own
  // words.
  if (day.lock) return EntryBlock{day.lock->daily_loss ? "limit_daily_loss" : "account_locked", day.lock->words};
  // Testing for zero is enough, because daily_loss_left never goes below it.
  if (auto left = daily_loss_left(limits, day.day_pnl); left && left->is_zero())
    return EntryBlock{"limit_daily_loss",
                      fmt::format("Your {} daily loss limit is reached: no new positions today. Exits work.",
                                  format_money(limit_money(*limits.daily_loss_limit)))};
  if (!day.firm) return std::nullopt;
  if (day.firm->locked)
    return EntryBlock{"firm_rules", "Your firm's platform has this account locked: no new positions. Exits work."};
  // The firm's room is not clamped here as the trader's own remainder is, so negative amounts are
  // tested too.
  if (day.firm->room && day.firm->room->amount <= ExactDecimal())
    return EntryBlock{"firm_rules", "Your firm's rules leave no room: no new positions. Exits work."};
  return std::nullopt;
}

// The first limit exceeded gives the words: per trade, then daily loss, then the firm's room. The
// comparisons are strict, so a stop that risks exactly what is left may still move.
std::optional<std::string> check_stop_change(const core::RiskLimits& limits, const ExactDecimal& stop_risk,
                                             const ExactDecimal& stops_risk, const AccountDayState& day) {
  if (on(limits.max_risk_per_trade) && stop_risk > limit_money(*limits.max_risk_per_trade))
    return fmt::format("The stop there risks {} from your entry: over your {} a trade.", format_money(stop_risk),
                       format_money(limit_money(*limits.max_risk_per_trade)));
  if (auto left = daily_loss_left(limits, day.day_pnl); left && stops_risk > *left)
    return fmt::format("Your stops there risk {}: over the {} left of your {} daily loss limit.",
                       format_money(stops_risk), format_money(*left),
                       format_money(limit_money(*limits.daily_loss_limit)));
  if (day.firm && day.firm->room && stops_risk > day.firm->room->amount)
    return fmt::format("Your stops there risk {}: over the {} your firm's rules leave.", format_money(stops_risk),
                       format_money(day.firm->room->amount));
  return std::nullopt;
}

// Works in two passes: stops that cover open positions, then stop legs of entries that have yet to
// fill. A partly filled entry can appear in both, its filled part through the position and the
// rest through its leg.
ExactDecimal working_stop_risk(const std::vector<core::Position>& positions, const std::vector<core::Order>& orders,
                               const std::map<std::string, ExactDecimal>& point_values,
                               const std::optional<core::OrderId>& left_out) {
  using core::OrderStatus;
  const ExactDecimal zero;
  auto open = [](OrderStatus s) { return s == OrderStatus::working || s == OrderStatus::partially_filled; };
  // Wider than open, because the leg of a waiting entry may itself be held or not yet submitted
  // and still has to be counted.
  auto live_leg = [&](OrderStatus s) { return open(s) || s == OrderStatus::pending_submit || s == OrderStatus::held ||
                                               s == OrderStatus::pending_cancel; };
  auto remaining = [](const core::Order& o) { return sub(o.request.qty, o.filled_qty); };
  auto counted = [&](const core::Order& o) { return !left_out || o.id != *left_out; };
  auto point_value = [&](const core::InstrumentId& i) -> const ExactDecimal* {
    auto it = point_values.find(i.str());
    return it == point_values.end() ? nullptr : &it->second;
  };

  ExactDecimal total;
  // Stops that cover open positions.
  for (const auto& p : positions) {
    const auto* pv = point_value(p.instrument);
    if (p.qty.is_zero() || !pv) continue;
    const bool long_ = !p.qty.negative();
    // Measured from the mark, the figure includes open profit that would be given back: a long
    // from 100 marked at 110 with its stop at 105 risks 5 points, not none.
    const ExactDecimal reference = p.mark ? ExactDecimal(*p.mark) : ExactDecimal(p.avg_price);
    ExactDecimal uncovered = ExactDecimal(p.qty).abs();
    for (const auto& o : orders) {
      if (uncovered <= zero) break;
      const auto& r = o.request;
      // Only the opposite side protects: sell stops for a long position, buy stops for a short
      // one.
      if (r.instrument != p.instrument || (r.side == core::Side::sell) != long_ || !r.reduce_only ||
          (r.order_type != core::OrderType::stop && r.order_type != core::OrderType::stop_limit) || !open(o.status) ||
          !counted(o) || !r.stop_price)
        continue;
      // Each stop takes at most what earlier ones left uncovered. For a long of 3 with two stops
      // of 2, the first counts 2 and the second 1, so the order of the list matters when their
      // prices differ.
      const auto rest = remaining(o);
      const auto covered = rest < uncovered ? rest : uncovered;
      uncovered = sub(uncovered, covered);
      auto loss = long_ ? sub(reference, *r.stop_price) : sub(*r.stop_price, reference);
      // A stop already past the reference adds nothing rather than reducing the total, yet the
      // contracts it covers stay used up.
      if (loss > zero) total = add(total, mul(mul(loss, covered), *pv));
    }
  }
  // Stop legs of entries still waiting to fill.
  for (const auto& e : orders) {
    if (e.role != core::OrderRole::entry || e.parent_id || !open(e.status) || !counted(e)) continue;
    const core::Order* leg = nullptr;
    for (const auto& o : orders)
      if (o.parent_id == e.id && o.role == core::OrderRole::stop_loss && live_leg(o.status)) {
        leg = &o;
        break;
      }
    // The limit price goes first, so an entry carrying both prices is measured from its limit.
    const auto price = e.request.limit_price ? e.request.limit_price : e.request.stop_price;
    const auto* pv = point_value(e.request.instrument);
    if (!leg || !price || !leg->request.stop_price || !pv) continue;
    // The absolute distance serves buys and sells alike. A buy of 5 at 100 with 2 filled, its leg
    // at 96 and a point value of 50 adds 4 x 3 x 50 = 600.
    total = add(total, mul(mul(sub(*price, *leg->request.stop_price).abs(), remaining(e)), *pv));
  }
  return total;
}

std::vector<core::PreTradeCheck> evaluate_limits(const core::RiskLimits& limits, const OrderRiskFacts& order,
                                                 const AccountDayState& day) {
  std::vector<core::PreTradeCheck> out;
  // Orders that open nothing leave before any limit is read, which keeps exits possible under a
  // lock.
  if (order.opening <= ExactDecimal()) return out;

  const ExactDecimal zero;
  const auto left = daily_loss_left(limits, day.day_pnl);
  // A reason that already forbids new positions is the only check.
  if (auto block = entry_block_reason(limits, day)) {
    out.push_back(check(CheckSeverity::block, std::move(block->code), std::move(block->words)));
    return out;
  }

  if (on(limits.max_order_qty) && order.qty > ExactDecimal::from_u64(*limits.max_order_qty)) {
    out.push_back(check(CheckSeverity::block, "limit_order_qty",
                        fmt::format("{}: over your {} an order.", contract_words(order.qty),
                                    contract_words(ExactDecimal::from_u64(*limits.max_order_qty)))));
  }
  // position_after is signed, so its size is compared; a short of 6 breaks a limit of 5 just as a
  // long does.
  if (on(limits.max_position_qty) && order.position_after.abs() > ExactDecimal::from_u64(*limits.max_position_qty)) {
    out.push_back(check(CheckSeverity::block, "limit_position",
                        fmt::format("That holds {}: over your {}.", contract_words(order.position_after.abs()),
                                    contract_words(ExactDecimal::from_u64(*limits.max_position_qty)))));
  }
  // With a limit of 5, the sixth trade is refused, as 5 trades are already counted. An unknown
  // count passes this check.
  if (on(limits.max_trades_per_day) && day.trades_today && *day.trades_today >= *limits.max_trades_per_day &&
      order.starts_trade) {
    out.push_back(check(CheckSeverity::block, "limit_trades",
                        fmt::format("{} trades today, your limit: no new trades today. Adding to or closing a position "
                                    "works.",
                                    *day.trades_today)));
  }
  if (on(limits.max_risk_per_trade)) {
    const auto limit = limit_money(*limits.max_risk_per_trade);
    // Without a stop there is no loss to measure, so the limit refuses the order instead of
    // letting it through unweighed.
    if (!order.risk) {
      out.push_back(check(CheckSeverity::block, "limit_risk_per_trade",
                          fmt::format("No stop: your {} a trade is measured at the stop. Add one.", format_money(limit))));
    } else if (*order.risk > limit) {
      out.push_back(check(CheckSeverity::block, "limit_risk_per_trade",
                          fmt::format("This stop risks {}: over your {} a trade.", format_money(*order.risk),
                                      format_money(limit))));
    } else if (mul(*order.risk, ExactDecimal(10)) >= mul(limit, ExactDecimal(8))) {
      // Cross-multiplying tests for 80% without a division: a limit of 200 warns from 160 up to
      // and including 200, and blocks above that.
      out.push_back(check(CheckSeverity::warn, "limit_risk_per_trade",
                          fmt::format("This stop risks {} of your {} a trade.", format_money(*order.risk),
                                      format_money(limit))));
    }
  }
  if (order.risk) {
    const auto sum = add(*order.risk, order.open_stop_risk);
    const auto words = order.open_stop_risk <= zero
                           ? fmt::format("This stop risks {}", format_money(*order.risk))
                           : fmt::format("This stop risks {} and your working stops {}", format_money(*order.risk),
                                         format_money(order.open_stop_risk));
    // What is left is above zero here, since entry_block_reason has already returned for zero.
    // With 300 left, an order risking 100 beside working stops of 150 makes 250, which reaches 240
    // and warns; a sum over 300 blocks.
    if (left) {
      const auto limit = limit_money(*limits.daily_loss_limit);
      if (sum > *left) {
        out.push_back(check(CheckSeverity::block, "limit_daily_loss",
                            fmt::format("{}: over the {} left of your {} daily loss limit.", words, format_money(*left),
                                        format_money(limit))));
      } else if (mul(sum, ExactDecimal(10)) >= mul(*left, ExactDecimal(8))) {
        out.push_back(check(CheckSeverity::warn, "limit_daily_loss",
                            fmt::format("{}: {} of the {} left today.", words, format_money(sum), format_money(*left))));
      }
    }
    // Judged apart from the daily limit, so one order can carry both blocks.
    if (day.firm && day.firm->room && sum > day.firm->room->amount) {
      out.push_back(check(CheckSeverity::block, "firm_rules",
                          fmt::format("{}: over the {} your firm's rules leave.", words,
                                      format_money(day.firm->room->amount))));
    }
  }
  return out;
}

}  // namespace corvane::broker::orders
