/*
 * Turns the per-minute price ranges of a VolumeProfile into time brackets, and those into a point
 * of control, a value area and an initial balance. tpo_session_context supplies the bracket
 * origins and the initial balance start, tpo_brackets groups minutes by origin, and
 * build_market_profile counts how many brackets touch each row group. Ranges stay integer row keys
 * until price_at multiplies them by the row size, so the bracket and count arithmetic is exact.
 * tpo_output then reshapes the result for the answer. No state is kept between calls.
 */
#include "market/orderflow/tpo.hpp"

#include <algorithm>
#include <limits>

#include "core/calendar.hpp"

namespace corvane::market {

namespace {

constexpr std::int64_t kMinuteNs = 60'000'000'000;

// Rounds toward minus infinity where plain division rounds toward zero, so negative keys and times
// fall in the right group: -7 / 5 gives -1 with a remainder, which becomes -2. The divisor must
// not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const auto q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// A product that does not fit gives a zero price instead of an error.
core::Price price_at(std::int64_t key, const core::Price& row) {
  return core::ExactDecimal(key).checked_mul(row).value_or(core::ExactDecimal{});
}

}  // namespace

TpoSessionContext tpo_session_context(core::SessionCalendar calendar, std::int64_t from, std::int64_t to,
                                      bool regular_only) {
  TpoSessionContext out;
  // The dates are widened by one on each side because a session can open or close on another day
  // than its trade date; the overlap test below drops the extras.
  const auto first = core::add_days(core::trade_date(calendar, core::Timestamp{from}), -1);
  const auto last = core::add_days(core::trade_date(calendar, core::Timestamp{to}), 1);
  bool any = false;
  for (const auto& s : core::sessions_between(calendar, first, last)) {
    std::int64_t open = s.open.ns;
    std::int64_t close = s.close.ns;
    if (regular_only) {
      if (!s.rth) continue;
      open = s.rth->start.ns;
      close = s.rth->end.ns;
    }
    if (!(close > from && open < to)) continue;
    // Only the first overlapping session may set the initial balance. If its start lies outside
    // [from, to) the field stays empty, and later sessions are not tried.
    if (!any) {
      const auto ib = s.rth ? s.rth->start.ns : s.open.ns;
      if (ib >= from && ib < to) out.initial_balance_start = ib;
      any = true;
    }
    out.origins.push_back(std::max(open, from));
  }
  // tpo_brackets searches the origins by bisection, so they must be ascending. Opens clamped to
  // `from` can coincide, hence the removal of duplicates.
  std::sort(out.origins.begin(), out.origins.end());
  out.origins.erase(std::unique(out.origins.begin(), out.origins.end()), out.origins.end());
  if (out.origins.empty()) out.origins.push_back(from);
  return out;
}

std::vector<TpoBracket> tpo_brackets(const VolumeProfile& profile, const TpoSessionContext& context,
                                     std::uint32_t minutes) {
  std::vector<TpoBracket> out;
  // Zero minutes count as one, which keeps the division below valid.
  const std::int64_t length = static_cast<std::int64_t>(minutes == 0 ? 1 : minutes) * kMinuteNs;
  const auto& origins = context.origins;
  for (const auto& [minute, range] : profile.minutes()) {
    // Minutes too large to express in nanoseconds are pinned to the ends of the range instead of
    // overflowing.
    const auto t = minute > std::numeric_limits<std::int64_t>::max() / kMinuteNs ? std::numeric_limits<std::int64_t>::max()
                   : minute < std::numeric_limits<std::int64_t>::min() / kMinuteNs
                       ? std::numeric_limits<std::int64_t>::min()
                       : minute * kMinuteNs;
    std::int64_t origin = origins.empty() ? t : origins.front();
    auto it = std::upper_bound(origins.begin(), origins.end(), t);
    if (it != origins.begin()) origin = *std::prev(it);
    // With an origin at 09:30 and 30 minutes, 10:15 gives 45 / 30 = 1, so letter 1 starting at
    // 10:00. A time before the first origin would give a negative letter and is put in letter 0.
    const std::int64_t letter = std::max<std::int64_t>(floor_div(t - origin, length), 0);
    const std::int64_t start = origin + letter * length;
    // Comparing with the last bracket is enough because the minutes come in ascending order.
    if (!out.empty() && out.back().start == start) {
      out.back().low = std::min(out.back().low, range.first);
      out.back().high = std::max(out.back().high, range.second);
    } else {
      out.push_back({start, range.first, range.second,
                     static_cast<std::uint32_t>(std::min<std::int64_t>(letter, std::numeric_limits<std::uint32_t>::max()))});
    }
  }
  return out;
}

TpoResult build_market_profile(const VolumeProfile& profile, const TpoSessionContext& context, std::uint32_t minutes,
                               std::uint32_t factor, double share) {
  TpoResult out;
  out.minutes = minutes;
  out.row_size = profile.row_size();
  out.brackets = tpo_brackets(profile, context, minutes);
  const auto& row = profile.row_size();
  if (!out.brackets.empty()) {
    std::int64_t e = out.brackets.front().low;
    std::int64_t f = out.brackets.front().high;
    for (const auto& b : out.brackets) {
      e = std::min(e, b.low);
      f = std::max(f, b.high);
    }
    const std::int64_t g = factor == 0 ? 1 : factor;
    const auto base = floor_div(e, g);
    // One count per group of g rows, both ends included: keys -3 to 7 with g = 5 give groups -1 to
    // 1, so base is -1 and there are 3 counts.
    std::vector<core::ExactDecimal> counts(static_cast<std::size_t>(floor_div(f, g) - base + 1));
    for (const auto& b : out.brackets)
      for (auto k = floor_div(b.low, g); k <= floor_div(b.high, g); ++k) {
        auto& c = counts[static_cast<std::size_t>(k - base)];
        c = c.checked_add(core::ExactDecimal(1)).value_or(c);
      }
    const auto p = poc_index(counts);
    const auto va = value_area(counts, p, share);
    out.poc = price_at((base + static_cast<std::int64_t>(p)) * g, row);
    // The value area is cut to the keys actually reached. In the example above, a top index of 2
    // ends at (-1 + 2 + 1) * 5 - 1 = 9, which is lowered to 7.
    out.val = price_at(std::max(e, (base + static_cast<std::int64_t>(va.low)) * g), row);
    out.vah = price_at(std::min(f, (base + static_cast<std::int64_t>(va.high) + 1) * g - 1), row);
  }
  if (context.initial_balance_start) {
    const auto s = *context.initial_balance_start;
    const auto first = floor_div(s, kMinuteNs);
    std::optional<std::pair<std::int64_t, std::int64_t>> range;
    const auto& m = profile.minutes();
    // Covers 60 minute keys from the start, so 09:30 to 10:29. With no minute in that hour, all
    // the initial balance fields stay empty.
    for (auto it = m.lower_bound(first); it != m.end() && it->first < first + 60; ++it) {
      if (!range) range = it->second;
      range->first = std::min(range->first, it->second.first);
      range->second = std::max(range->second, it->second.second);
    }
    if (range) {
      out.initial_balance_start = s;
      out.ib_low = price_at(range->first, row);
      out.ib_high = price_at(range->second, row);
    }
  }
  return out;
}

TpoOutput tpo_output(const TpoResult& r) {
  TpoOutput out;
  out.minutes = r.minutes;
  out.brackets.reserve(r.brackets.size());
  for (const auto& b : r.brackets)
    out.brackets.push_back({core::Timestamp{b.start}, b.letter, price_at(b.low, r.row_size), price_at(b.high, r.row_size)});
  out.poc = r.poc;
  out.vah = r.vah;
  out.val = r.val;
  if (r.initial_balance_start) out.ib_from = core::Timestamp{*r.initial_balance_start};
  out.ib_high = r.ib_high;
  out.ib_low = r.ib_low;
  return out;
}

}  // namespace corvane::market
