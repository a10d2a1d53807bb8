/*
 * Builds the preview of an order from the account's state without changing it. The position after
 * the order is worked out first, because the closing-order check and the firm's limits depend on
 * it. Each check then appends to one list in a fixed order, with a severity that tells a block
 * from a warning or a note.
 */
#include "rithmic/account/pretrade_checks.hpp"

#include <fmt/format.h>

#include "rithmic/account/positions.hpp"

namespace corvane::rithmic {
namespace {

using core::CheckSeverity;

bool has_exits(const core::Bracket& b) {
  return b.stop_loss || b.take_profit || b.stop_ticks || b.target_ticks || b.breakeven || b.trail;
}

// Rithmic enforces its own limits; the check only tells the trader they exist.
core::PreTradeCheck limit_note(std::string code, std::string_view limit) {
  return {std::move(code), CheckSeverity::info,
          fmt::format("Rithmic reports {}; Rithmic refuses the order itself if it is over the account's limits.",
                      limit)};
}

// A limit that is absent, zero or negative counts as no limit. Reaching the limit is allowed: with
// a limit of 5, a value of 5 passes and 6 is above.
bool above(const std::optional<std::int32_t>& limit, const core::ExactDecimal& value) {
  return limit && *limit > 0 && value > core::ExactDecimal(*limit);
}

}  // namespace

core::OrderPreview rithmic_order_preview(const RithmicAccount& account, const core::OrderRequest& request,
                                         const OrderEntrySwitches& switches, core::Timestamp now) {
  core::OrderPreview p;
  p.request = request;
  p.environment = account.account.environment;
  p.restatement = request.restatement();
  // The limit price wins when a request has both. With neither, est_price stays unset.
  if (request.limit_price) p.est_price = request.limit_price;
  else if (request.stop_price) p.est_price = request.stop_price;
  const core::Qty position = position_qty(account, request.instrument.str());
  const core::Qty signed_qty = request.side == core::Side::buy ? request.qty : core::Qty(request.qty.negated());
  // Short 2 and buying 5 gives 3. If the addition fails, the current position is shown unchanged.
  p.position_after = core::Qty(position.checked_add(signed_qty).value_or(position));
  p.created_at = now;

  auto add = [&](std::string code, CheckSeverity severity, std::string message) {
    p.checks.push_back({std::move(code), severity, std::move(message)});
  };
  // A test system looks only at the connection's routing switch and other systems only at the
  // account's own, so at most one of the two blocks appears.
  if (switches.test_system) {
    if (!switches.routing_on)
      add("routing_disabled", CheckSeverity::block,
          fmt::format("Order routing is off for {}; turn it on to send orders.", switches.system));
  } else if (!switches.account_on) {
    add("order_entry_off", CheckSeverity::block,
        "Order entry is off for this account; turn it on in Accounts to send it orders.");
  }
  if (request.bracket && has_exits(*request.bracket)) {
    if (request.order_type == core::OrderType::market)
      add("bracket_from_fill", CheckSeverity::info, "Rithmic places the stop and target the same number of ticks from the fill.");
    if (request.bracket->breakeven || request.bracket->trail)
      add("stop_rules_held", CheckSeverity::info,
          "Corvane moves the stop by its breakeven and trailing rules while it runs; Rithmic holds the stop where it "
          "last moved.");
  }
  if (request.reduce_only) {
    const core::ExactDecimal zero;
    // To close, the order must go against the position and be no larger than it. Long 3, a sell of
    // 2 or 3 passes; a sell of 4 would turn the position short, and a buy or a flat account has
    // nothing to close, so those are blocked.
    const bool closes = !position.is_zero() && (request.side == core::Side::sell ? position > zero : position < zero) &&
                        request.qty <= position.abs();
    if (!closes) add("reduce_only", CheckSeverity::block, "A closing order cannot open or add to a position.");
  }
  // A send in doubt, or (for an order without a reference of its own) a send of the same
  // intent in doubt, which the submit refuses.
  const bool plain = !request.client_order_id || request.client_order_id->empty();
  if (account.guards && (account.guards->recent_unconfirmed(account.entry.account_id.text(), now) > 0 ||
                         (plain && account.guards->in_doubt_intent(account.entry.account_id.text(),
                                                                   order_intent(request), now))))
    add("order_in_doubt", CheckSeverity::warn, order_in_doubt_text());
  if (const auto& rms = account.rms) {
    // A reduce_only order gets no lock message, as it takes no new position; whether it really
    // closes was checked above.
    if (rms_locked(*rms) && !request.reduce_only)
      add("account_locked", CheckSeverity::block,
          fmt::format("Rithmic has this account {}; it takes no new positions.", *rms->status));
    if (above(rms->max_order_quantity, request.qty))
      p.checks.push_back(limit_note("max_order_size", fmt::format("an account order limit of {}", *rms->max_order_quantity)));
    // Limits apply to the position the order would leave, by its sign, not to the side of the
    // order. Short 2 and selling 3 leaves -5, which is held against the sell limit as 5; a buy
    // that leaves the account short is measured there too.
    const auto& after = *p.position_after;
    if (after < core::ExactDecimal()) {
      if (above(rms->sell_limit, after.abs()))
        p.checks.push_back(limit_note("max_position", fmt::format("an account sell limit of {}", *rms->sell_limit)));
    } else if (above(rms->buy_limit, after)) {
      p.checks.push_back(limit_note("max_position", fmt::format("an account buy limit of {}", *rms->buy_limit)));
    }
  }
  return p;
}

}  // namespace corvane::rithmic
