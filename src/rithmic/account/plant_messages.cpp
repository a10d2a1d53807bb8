/*
 * Applies one decoded plant message at a time to the account it names and appends the events that
 * follow. Both plant functions first ask plant_outcome_of whether the plant is still usable, then
 * pick the branch for the message type and look the account up by its Rithmic id. Order, execution
 * and position reports pass a check of their numbers before they are applied, and one that fails
 * goes to the account's drops instead. Executions and PnL position reports meet in the
 * instrument's book: fills move the position at once, and the plant's reports are later netted
 * against them. A message that names no known account changes nothing.
 */
#include "rithmic/account/plant_messages.hpp"

#include "rithmic/account/brackets.hpp"
#include "rithmic/account/notifications.hpp"
#include "rithmic/account/positions.hpp"
#include "rithmic/proto/order.pb.h"
#include "rithmic/proto/session.pb.h"
#include "rithmic/wire.hpp"

namespace corvane::rithmic {
namespace rp = corvane::rprotocol;

namespace {

// The first untrue value of an order report: a size of no order, fills past its
// quantity, a price that is not a number.
std::optional<PeerFault> check_order_report(const rp::RithmicOrderNotification& n) {
  // Each has_ flag travels with its value, because an absent protobuf field reads as its default
  // and cannot be told from a real zero. Prices come first, so a report with both a bad price and
  // a bad size is reported as price_not_finite.
  if (untrue_price(n.has_price(), n.price()) || untrue_price(n.has_trigger_price(), n.trigger_price()) ||
      untrue_price(n.has_avg_fill_price(), n.avg_fill_price()))
    return PeerFault::price_not_finite;
  if (untrue_size(n.has_quantity_64(), n.quantity_64(), n.has_quantity(), n.quantity(), 0) ||
      untrue_size(n.has_total_fill_size_64(), n.total_fill_size_64(), n.has_total_fill_size(), n.total_fill_size(), 0))
    return PeerFault::size_out_of_range;
  const bool has_qty = n.has_quantity_64() || n.has_quantity();
  const bool has_filled = n.has_total_fill_size_64() || n.has_total_fill_size();
  // Overfill can be judged only when the report carries both numbers; the 64-bit field wins where
  // both widths are set. A quantity of 5 with 6 filled is an overfill, while a quantity of 0 sets
  // no limit and passes.
  if (has_qty && has_filled) {
    const auto qty = n.has_quantity_64() ? static_cast<std::int64_t>(n.quantity_64()) : n.quantity();
    const auto filled = n.has_total_fill_size_64() ? static_cast<std::int64_t>(n.total_fill_size_64())
                                                    : n.total_fill_size();
    if (qty > 0 && filled > qty) return PeerFault::overfill;
  }
  return std::nullopt;
}

// The first untrue value of an execution report; a fill must be of at least one contract
// and must not take its order past the order's quantity (the fills already recorded for
// it count, whatever its own report says).
std::optional<PeerFault> check_exchange_report(const RithmicAccount& a, std::string_view connection_id,
                                               const rp::ExchangeOrderNotification& n) {
  if (untrue_price(n.has_fill_price(), n.fill_price()) || untrue_price(n.has_price(), n.price()) ||
      untrue_price(n.has_avg_fill_price(), n.avg_fill_price()))
    return PeerFault::price_not_finite;
  // Only notify type 5 has its fill size and running total checked; other reports pass once their
  // prices do.
  if (!n.has_notify_type() || static_cast<int>(n.notify_type()) != 5) return std::nullopt;
  if (untrue_size(n.has_fill_size_64(), n.fill_size_64(), n.has_fill_size(), n.fill_size(), 1))
    return PeerFault::size_out_of_range;
  const auto fill = fill_for_account(a, connection_id, n);
  // A fill id seen before skips the sum below, since its quantity may already be among a.fills and
  // would count twice: a repeated fill of 2 on an order for 2 would come to 4.
  if (!fill || a.seen_fill_ids.contains(fill->id.text()) || !fill->order_id) return std::nullopt;
  const auto* order = a.find_order(fill->order_id->text());
  // Without a known order, or with one of quantity zero, there is no limit to hold the fills
  // against.
  if (!order || order->request.qty.is_zero()) return std::nullopt;
  // Starts from the new fill and adds the recorded ones of the same order. With 2 and 2 recorded
  // on an order for 5, a new fill of 1 gives 5 and passes, and one of 2 gives 6 and is an
  // overfill. An addition that fails leaves the sum as it was.
  core::ExactDecimal filled = fill->qty;
  for (const auto& f : a.fills)
    if (f.order_id == fill->order_id)
      if (auto sum = filled.checked_add(f.qty)) filled = *sum;
  if (filled > core::ExactDecimal(order->request.qty)) return PeerFault::overfill;
  return std::nullopt;
}

std::optional<PeerFault> check_position_update(const rp::InstrumentPnLPositionUpdate& u) {
  // The range is symmetric because a net quantity is negative for a short position. Buy and sell
  // quantities are counts, so the condition below also refuses them under zero.
  const auto within = [](bool has, std::int32_t v) { return !has || (v >= -kMaxPeerContracts && v <= kMaxPeerContracts); };
  if (!within(u.has_net_quantity(), u.net_quantity()) || !within(u.has_buy_qty(), u.buy_qty()) ||
      !within(u.has_sell_qty(), u.sell_qty()) || (u.has_buy_qty() && u.buy_qty() < 0) ||
      (u.has_sell_qty() && u.sell_qty() < 0))
    return PeerFault::size_out_of_range;
  if (untrue_price(u.has_avg_open_fill_price(), u.avg_open_fill_price())) return PeerFault::price_not_finite;
  return std::nullopt;
}

// Works for each message type that has an optional account id. Null stands both for a message
// without an id and for an id not in the table, and the callers skip the message in either case.
template <class M>
RithmicAccount* account_of(AccountTable& accounts, const M& m) {
  if (!m.has_account_id()) return nullptr;
  return find_by_rithmic_id(accounts, m.account_id());
}

// Expects a report that check_exchange_report has let through. The fill and the rejection are
// handled independently, so a report that yields no fill can still reject its order.
void apply_exchange_report(RithmicAccount& a, std::string_view connection_id, const rp::ExchangeOrderNotification& n,
                           core::Timestamp now, Events& events) {
  if (auto fill = fill_for_account(a, connection_id, n)) {
    // Copied before the move into record_fill, because the event and the position update still
    // need the fill.
    const auto copy = *fill;
    const bool is_new = record_fill(a, std::move(*fill));
    // A snapshot fill is recorded, so it counts in later overfill sums, but it is neither
    // announced nor added to the position. The fill event goes out ahead of the position event it
    // causes.
    if (is_new && !n.is_snapshot()) {
      events.emplace_back(copy);
      apply_fill_to_position(a, copy, now, events);
    }
  }
  if (n.has_notify_type() && static_cast<int>(n.notify_type()) == 6 && n.has_basket_id()) {
    auto* order = a.find_order(order_id_for_basket(a, connection_id, n.basket_id()));
    if (!order) return;
    order->status = core::OrderStatus::rejected;
    // `text` is preferred to `report_text`. If the chosen one yields no reason, the order keeps
    // the reason it had.
    const auto* text = n.has_text() ? &n.text() : n.has_report_text() ? &n.report_text() : nullptr;
    if (text)
      if (auto reason = rejection_reason(*text)) order->reason = std::move(reason);
    order->updated_at = now;
    events.emplace_back(*order);
  }
}

void apply_pnl_position(RithmicAccount& a, const rp::InstrumentPnLPositionUpdate& u, core::Timestamp now,
                        Events& events) {
  // Looked up with find rather than operator[], so an update that yields no position leaves no
  // empty book behind.
  const core::Position* previous = nullptr;
  std::string key;
  if (u.has_symbol() && u.has_exchange())
    if (auto id = rithmic_instrument_id(u.symbol(), u.exchange())) {
      key = id->str();
      if (auto it = a.positions.find(key); it != a.positions.end() && it->second.pnl_position)
        previous = &*it->second.pnl_position;
    }
  auto next = position_from_update(a.entry.account_id, u, previous, a.entry.currency, now);
  if (!next) return;
  // The key is taken again from the finished position, so the book is filed under the instrument
  // that position names, even when the update lacked a symbol or exchange.
  key = next->instrument.str();
  const bool changed = !previous || *previous != *next;
  // The netting needs the movement, not the new total: from 2 to 5 the change is 3, and a first
  // report counts from zero. A subtraction that fails counts as no change.
  const core::ExactDecimal before = previous ? core::ExactDecimal(previous->qty) : core::ExactDecimal();
  const auto change = core::ExactDecimal(next->qty).checked_sub(before).value_or(core::ExactDecimal());
  auto& book = a.positions[key];
  book.instrument = next->instrument;
  // The netting and the plant's quantity have to move together before publishing, because
  // position_qty adds the pending fills to that quantity and a fill held in both would show twice.
  book.netting.record_position_change(change, now, u.is_snapshot());
  // Overwrites the position that `previous` points at, so `changed` and `change` must be computed
  // before this.
  book.pnl_position = std::move(*next);
  // `changed` is the force flag: a report that alters only the average price, say, still goes out
  // while the position is open.
  publish_position(a, key, changed, events);
}

}  // namespace

// Returns the first match, or null. The pointer leads into the vector, so it holds only until the
// table grows or is rearranged.
RithmicAccount* find_by_rithmic_id(AccountTable& accounts, std::string_view rithmic_account_id) {
  for (auto& a : accounts)
    if (a.entry.rithmic_account_id == rithmic_account_id) return &a;
  return nullptr;
}

// Forced logout is tested by template id, message type and failure kind, ahead of the general
// failure case, so it is reported as ended and not as failed. A failure that does not end the
// connection gives none, and the plant goes on.
PlantOutcome plant_outcome_of(const PlantUpdate& update) {
  if (update.template_id == templates::kForcedLogout || update.as<rp::ForcedLogout>()) return PlantOutcome::ended();
  if (!update.failure) return {};
  if (update.failure->kind == ClientError::Kind::forced_logout) return PlantOutcome::ended();
  if (update.failure->ends_connection()) return PlantOutcome::failed(update.failure->text());
  return {};
}

PlantOutcome apply_order_plant_message(AccountTable& accounts, std::string_view connection_id,
                                       const PlantUpdate& update, core::Timestamp now, Events& events) {
  if (auto outcome = plant_outcome_of(update); !outcome.is_none()) return outcome;
  if (const auto* n = update.as<rp::ExchangeOrderNotification>()) {
    if (auto* a = account_of(accounts, *n)) {
      if (auto fault = check_exchange_report(*a, connection_id, *n))
        a->drops->drop(*fault, update.template_id, now, n->basket_id());
      else
        apply_exchange_report(*a, connection_id, *n, now, events);
    }
  } else if (const auto* n = update.as<rp::RithmicOrderNotification>()) {
    if (auto* a = account_of(accounts, *n)) {
      if (auto fault = check_order_report(*n))
        a->drops->drop(*fault, update.template_id, now, n->basket_id());
      else
        apply_order_notification(*a, connection_id, *n, now, events);
    }
  } else if (const auto* u = update.as<rp::AccountRmsUpdates>()) {
    if (auto* a = account_of(accounts, *u)) {
      // Text that does not parse as a decimal leaves the stored threshold or balance untouched.
      if (u->has_auto_liq_threshold_current_value())
        if (auto v = decimal_from_text(u->auto_liq_threshold_current_value())) a->auto_liq_threshold = v;
      if (u->has_auto_liq_peak_account_balance())
        if (auto v = decimal_from_text(u->auto_liq_peak_account_balance())) a->auto_liq_peak_balance = v;
      // Before the first account PnL report a->pnl holds no reported figures, so no summary is
      // sent from it.
      if (a->pnl_seen) events.emplace_back(account_summary_of(a->entry.account_id, a->pnl, a->entry.currency, now));
    }
  } else if (const auto* b = update.as<rp::BracketUpdates>()) {
    auto* a = account_of(accounts, *b);
    if (a && b->has_basket_id()) {
      if (auto it = a->held_brackets.find(b->basket_id()); it != a->held_brackets.end()) {
        // Collects only the legs this update moves. With stop_ticks 8 and target_ticks 0, the stop
        // is repriced and the held target distance stays as it was.
        std::vector<LegKind> kinds;
        if (b->has_stop_ticks() && b->stop_ticks() > 0) {
          it->second.stop_ticks = b->stop_ticks();
          kinds.push_back(LegKind::stop);
        }
        if (b->has_target_ticks() && b->target_ticks() > 0) {
          it->second.target_ticks = b->target_ticks();
          kinds.push_back(LegKind::target);
        }
        // A copy, because reprice_legs is also given the account that owns held_brackets, and a
        // reference into it would depend on that entry staying put.
        const auto bracket = it->second;
        reprice_legs(*a, bracket, kinds, now, events);
      }
    }
  }
  return {};
}

PlantOutcome apply_pnl_plant_message(AccountTable& accounts, std::string_view connection_id,
                                     const PlantUpdate& update, core::Timestamp now, Events& events) {
  (void)connection_id;
  if (auto outcome = plant_outcome_of(update); !outcome.is_none()) return outcome;
  if (const auto* u = update.as<rp::AccountPnLPositionUpdate>()) {
    if (auto* a = account_of(accounts, *u)) {
      update_account_pnl(a->pnl, *u);
      // Opens the gate for the account: from here on fills move positions, open_positions gives a
      // list and RMS updates send summaries.
      a->pnl_seen = true;
      events.emplace_back(account_summary_of(a->entry.account_id, a->pnl, a->entry.currency, now));
    }
  } else if (const auto* u = update.as<rp::InstrumentPnLPositionUpdate>()) {
    if (auto* a = account_of(accounts, *u)) {
      if (auto fault = check_position_update(*u)) a->drops->drop(*fault, update.template_id, now, u->symbol());
      else apply_pnl_position(*a, *u, now, events);
    }
  }
  return {};
}

void apply_rms_info(AccountTable& accounts, const Answers& answers) {
  for (const auto& m : answers) {
    // Answers of other types give a null cast and are skipped, so the whole reply can be passed in
    // unsorted.
    const auto* info = dynamic_cast<const rp::ResponseAccountRmsInfo*>(m.get());
    if (!info) continue;
    auto record = rms_record_from_info(*info);
    if (!record) continue;
    // Replaces the whole record rather than merging it, so a limit missing from the newer answer
    // does not survive from the older one.
    if (auto* a = find_by_rithmic_id(accounts, record->account_id)) a->rms = std::move(record);
  }
}

}  // namespace corvane::rithmic
