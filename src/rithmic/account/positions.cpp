/*
 * Keeps the position shown for each instrument as the PnL plant's quantity plus the fills still
 * pending in its netting. Fills and plant reports both end in publish_position, which compares the
 * new sum with the last one published and builds the event through position_record.
 */
#include "rithmic/account/positions.hpp"

namespace corvane::rithmic {
using core::ExactDecimal;

void apply_fill_to_position(RithmicAccount& account, const core::Fill& fill, core::Timestamp now, Events& events) {
  if (!account.pnl_seen) return;
  const auto key = fill.instrument.str();
  auto& book = account.positions[key];
  book.instrument = fill.instrument;
  // The netting works on signed quantities: a sell of 3 is recorded as -3.
  const ExactDecimal signed_qty = fill.side == core::Side::buy ? ExactDecimal(fill.qty) : fill.qty.negated();
  book.netting.record_fill(signed_qty, fill.price, now);
  publish_position(account, key, false, events);
}

core::Qty position_qty(const RithmicAccount& account, const std::string& instrument) {
  const auto it = account.positions.find(instrument);
  if (it == account.positions.end()) return core::Qty();
  const ExactDecimal base = it->second.pnl_position ? ExactDecimal(it->second.pnl_position->qty) : ExactDecimal();
  const auto pending = it->second.netting.pending_sum();
  // With 2 from the plant and a pending sell of 3 the result is -1. If the addition fails, the
  // plant's quantity stands alone.
  return core::Qty(base.checked_add(pending).value_or(base));
}

void publish_position(RithmicAccount& account, const std::string& instrument, bool force, Events& events) {
  const auto q = position_qty(account, instrument);
  auto& book = account.positions[instrument];
  const core::Qty last = book.published.value_or(core::Qty());
  // An instrument never published counts as flat. Going from 2 to 0 is sent, since the quantity
  // moved; staying at 0 is not, even when forced.
  if (q == last && (!force || q.is_zero())) return;
  book.published = q;
  events.emplace_back(position_record(account, instrument, q));
}

core::Position position_record(const RithmicAccount& account, const std::string& instrument, const core::Qty& qty) {
  const auto it = account.positions.find(instrument);
  const InstrumentBook* book = it == account.positions.end() ? nullptr : &it->second;
  // A flat plant position has no entry price to pass on, so a position opened since then takes
  // price and time from the last fill below.
  if (book && book->pnl_position && !book->pnl_position->qty.is_zero()) {
    auto p = *book->pnl_position;
    p.qty = qty;
    return p;
  }
  core::Position p;
  p.account_id = account.entry.account_id;
  if (book) p.instrument = book->instrument;
  else if (auto id = core::InstrumentId::from_str(instrument)) p.instrument = *id;
  p.qty = qty;
  if (book && book->netting.last_fill()) {
    p.avg_price = core::Price(book->netting.last_fill()->price);
    p.opened_at = book->netting.last_fill()->at;
  }
  // Realized P&L still comes from the plant's record when that is flat; without a record it is
  // zero in the account's currency.
  if (book && book->pnl_position) p.realized_pnl = book->pnl_position->realized_pnl;
  else p.realized_pnl = core::Money{ExactDecimal(), account.entry.currency};
  return p;
}

std::optional<std::vector<core::Position>> open_positions(const RithmicAccount& account) {
  if (!account.pnl_seen) return std::nullopt;
  std::vector<core::Position> out;
  for (const auto& [instrument, book] : account.positions) {
    const auto qty = position_qty(account, instrument);
    // Books outlive their positions, so instruments that net to zero are left out here.
    if (qty.is_zero()) continue;
    out.push_back(position_record(account, instrument, qty));
  }
  return out;
}

}  // namespace corvane::rithmic
