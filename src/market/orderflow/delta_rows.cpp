/*
 * Turns bars into delta rows in one pass from oldest to newest, carrying a cumulative sum. The
 * split comes from the bar's buy volume or else from the map keyed by bar open; earlier bars move
 * the sum without producing rows.
 */
#include "market/orderflow/delta_rows.hpp"

#include "core/calendar.hpp"

namespace corvane::market {

namespace {
// If the checked operation yields no value, the left operand is kept.
core::Qty plus(const core::Qty& a, const core::Qty& b) { return a.checked_add(b).value_or(a); }
core::Qty minus(const core::Qty& a, const core::Qty& b) { return a.checked_sub(b).value_or(a); }
}  // namespace

DeltaRows delta_rows(std::span<const core::Bar> bars, std::size_t earlier, const DeltaSplits& splits,
                     DeltaReset reset, core::SessionCalendar calendar) {
  DeltaRows out;
  core::Qty cum;
  std::optional<core::CalendarDate> date;
  std::uint32_t from_bars = 0;
  std::uint32_t from_prints = 0;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const auto& bar = bars[i];
    const bool returned = i >= earlier;
    core::Qty buy;
    core::Qty sell;
    core::Qty volume = bar.v;
    bool own = false;
    if (bar.bv) {
      buy = *bar.bv;
      sell = minus(bar.v, buy);
      own = true;
    } else if (auto it = splits.find(bar.t.ns); it != splits.end()) {
      // The prints measured give the row its volume as well: the bar's own may have been
      // taken over another span of prints (a feed's bar against the saved prints).
      buy = it->second.first;
      sell = it->second.second;
      volume = plus(buy, sell);
    } else {
      // Skipped before the reset check, so a bar without a split leaves both the sum and the
      // current date untouched.
      ++(returned ? out.missing : out.missing_before);
      continue;
    }
    if (reset == DeltaReset::session) {
      const auto d = core::trade_date(calendar, bar.t);
      if (!date || *date != d) {
        date = d;
        cum = core::Qty{};
      }
    }
    const auto delta = minus(buy, sell);
    cum = plus(cum, delta);
    // Earlier deltas of 5 and -2 make a first returned delta of 4 show a cumulative 7.
    if (!returned) continue;
    ++(own ? from_bars : from_prints);
    out.rows.push_back({bar.t, volume, buy, sell, delta, cum});
  }
  // Earlier bars are not counted in the basis; without rows it stays unset.
  if (from_bars && from_prints) out.basis = DeltaBasis::mixed;
  else if (from_bars) out.basis = DeltaBasis::bars;
  else if (from_prints) out.basis = DeltaBasis::prints;
  return out;
}

}  // namespace corvane::market
