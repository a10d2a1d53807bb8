/*
 * Replays the fills with a running signed position and cuts each one that crosses zero at the
 * point where the position is flat. The list is changed in place, and the same pairs are returned,
 * so the caller can act on both.
 */
#include "journal/trades/fill_splits.hpp"

#include <iterator>

namespace corvane::journal {

using core::ExactDecimal;

std::vector<FillSplit> split_reversing_fills(std::vector<JournalFill>& fills) {
  std::vector<FillSplit> splits;
  // The fills before the first reversal stay where they are; only from there on is the
  // list rebuilt (most lists have no reversal and are never copied).
  std::vector<JournalFill> out;
  bool rebuilding = false;
  ExactDecimal position;
  for (std::size_t i = 0; i < fills.size(); ++i) {
    JournalFill& f = fills[i];
    const ExactDecimal size = f.fill.qty.abs();
    const ExactDecimal signed_size = f.fill.side == core::Side::buy ? size : size.negated();
    const auto moved = position.checked_add(signed_size);
    // The running position stays as it was before this fill.
    if (!moved) {  // beyond any real position: left whole
      if (rebuilding) out.push_back(std::move(f));
      continue;
    }
    const ExactDecimal next = *moved;
    // Long 3 and a sell of 5 goes from 3 to -2: a closing part of 3 and an opening part of 2.
    const bool reverses = !position.is_zero() && !next.is_zero() && (position.negative() != next.negative());
    if (!reverses) {
      position = next;
      if (rebuilding) out.push_back(std::move(f));
      continue;
    }
    if (!rebuilding) {
      rebuilding = true;
      out.reserve(fills.size() + 1);
      std::move(fills.begin(), fills.begin() + static_cast<std::ptrdiff_t>(i), std::back_inserter(out));
    }
    const ExactDecimal closing_qty = position.abs();
    JournalFill closing = f;
    closing.fill.qty = core::Qty(closing_qty);
    // Multiplied before dividing: a fee of 10 on that fill gives 10 * 3 / 5 = 6 to the closing
    // part. If the arithmetic fails, the closing part keeps the whole fee.
    const auto closing_fee = f.fill.fee.amount.checked_mul(closing_qty).and_then(
        [&](const ExactDecimal& x) { return x.checked_div(size); });
    closing.fill.fee.amount = closing_fee.value_or(f.fill.fee.amount);
    JournalFill opening = f;
    opening.fill.id = core::FillId(f.fill.id.text() + std::string(kOpeningPartSuffix));
    opening.fill.qty = core::Qty(next.abs());
    // The remainder, not a second division, so the two fees add up to the original.
    opening.fill.fee.amount = f.fill.fee.amount.checked_sub(closing.fill.fee.amount).value_or(ExactDecimal{});
    // Profit is realized by the closing part alone; keeping it here would count it twice.
    opening.fill.realized_pnl.reset();
    opening.reported_pnl.reset();
    position = next;
    out.push_back(closing);
    out.push_back(opening);
    splits.push_back({std::move(closing), std::move(opening)});
  }
  if (rebuilding) fills = std::move(out);
  return splits;
}

}  // namespace corvane::journal
