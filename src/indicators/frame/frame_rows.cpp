/*
 * Holds a frame's bars as one time-sorted vector and keeps row flags, marks and order-flow pairs
 * consistent while ranges are replaced, merged or trimmed. An update goes through diff, which
 * builds candidate rows with build_row and finds the first difference, then through splice, which
 * swaps them in and recomputes session flags. The indexes in a RowsDiff refer to the table as diff
 * saw it, so the rows must not change between the two calls. Marks set while building are read
 * back by marked_times and groups_since. Lookups by time are binary searches, so the order must
 * hold.
 */
#include "indicators/frame/frame_rows.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "core/bar_buckets.hpp"
#include "core/calendar.hpp"
#include "indicators/frame/openings.hpp"
#include "market/history/history_spans.hpp"

namespace corvane::indicators {

namespace {

constexpr std::int64_t kDayNs = 86'400'000'000'000;
constexpr std::int64_t kMinuteNs = 60'000'000'000;


// The other fields stay at their defaults on both sides and so compare equal; a NaN extreme equals
// a NaN extreme, so resending one is no change.
bool same_extras(const FrameRow& row, const RowExtras& x) {
  FrameRow a, b;  // compare through the row equality's order-flow parts only
  a.footprint = row.footprint;
  a.print_sums = row.print_sums;
  b.footprint = x.footprint;
  b.print_sums = x.print_sums;
  return FrameRow::eq(a, b);
}

std::size_t first_at_or_after(std::span<const FrameRow> rows, std::int64_t t) {
  return static_cast<std::size_t>(
      std::lower_bound(rows.begin(), rows.end(), t, [](const FrameRow& r, std::int64_t x) { return r.time < x; }) -
      rows.begin());
}

// Paired with first_at_or_after this gives a range that includes both ends: with rows at 10, 20
// and 30, the range 20 to 20 is [1, 2).
std::size_t first_after(std::span<const FrameRow> rows, std::int64_t t) {
  return static_cast<std::size_t>(
      std::upper_bound(rows.begin(), rows.end(), t, [](std::int64_t x, const FrameRow& r) { return x < r.time; }) -
      rows.begin());
}

}  // namespace

// 5 March 2024 gives 20240000 + 300 + 5 = 20240305. A double holds such whole numbers exactly, so
// rows can compare dates with ==.
double trade_date_number(core::CalendarDate d) {
  return static_cast<double>(d.year()) * 10000 + static_cast<unsigned>(d.ymd.month()) * 100 +
         static_cast<unsigned>(d.ymd.day());
}

// Equality covers the bars, the end and `as_of`, so a re-read that only moves `as_of` forward
// still counts as a change.
bool put_timed_window(TimedWindows& timed, std::int64_t start, TimedWindow window) {
  auto it = timed.find(start);
  if (it != timed.end() && it->second == window) return false;
  timed.insert_or_assign(start, std::move(window));
  return true;
}

void FrameRows::reset() {
  rows_.clear();
  timed_.clear();
  first_row_opens_session_ = false;
}

// Leaves `opens_session` false, because that flag depends on the neighbouring row; splice fills it
// in.
FrameRow FrameRows::build_row(const FrameBar& bar, const RowExtras* extras, const FrameRow* held,
                              std::optional<std::uint64_t> mark) const {
  FrameRow r;
  r.time = bar.time;
  r.open = bar.open;
  r.high = bar.high;
  r.low = bar.low;
  r.close = bar.close;
  r.volume = bar.volume;
  if (bar.buy_volume) r.buy_volume = *bar.buy_volume;
  // The trade date depends on the time alone: a bar that replaces the held row keeps its date.
  r.trade_date = held && held->time == bar.time
                     ? held->trade_date
                     : trade_date_number(core::trade_date(spec_.calendar, core::Timestamp(bar.time)));
  // Given extras replace the pair even when they are empty; a null pointer means the caller knows
  // nothing about order flow, so the held pair survives.
  if (extras) {
    r.footprint = extras->footprint;
    r.print_sums = extras->print_sums;
  } else if (held) {
    r.footprint = held->footprint;
    r.print_sums = held->print_sums;
  }
  // Must come after all compared fields are set. A new row takes the batch's mark, an unchanged
  // one keeps its own, and a changed one takes the batch's mark or, without one, keeps the old.
  if (!held)
    r.mark = mark;
  else if (FrameRow::eq(r, *held))
    r.mark = held->mark;
  else
    r.mark = mark ? mark : held->mark;
  return r;
}

std::optional<RowsDiff> FrameRows::diff(std::int64_t from, std::int64_t to, std::span<const FrameBar> bars,
                                        const std::vector<RowExtras>* extras,
                                        std::optional<std::uint64_t> mark) const {
  RowsDiff d;
  d.lo = first_at_or_after(rows_, from);
  d.hi = to == std::numeric_limits<std::int64_t>::max() ? rows_.size() : first_after(rows_, to);
  if (d.hi < d.lo) d.hi = d.lo;  // to before from: an empty range
  const std::span<const FrameRow> held(rows_.data() + d.lo, d.hi - d.lo);
  static const RowExtras kNone;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const FrameBar& bar = bars[i];
    // A bar outside the range would land among rows that splice leaves in place and break the time
    // order.
    if (bar.time < from || bar.time > to) continue;
    // When `extras` is shorter than `bars`, the bars past its end get an empty pair, which clears
    // the held one; without `extras` the held pair is kept.
    const RowExtras* x = extras ? (i < extras->size() ? &(*extras)[i] : &kNone) : nullptr;
    const std::size_t at = first_at_or_after(held, bar.time);
    const FrameRow* same = at < held.size() && held[at].time == bar.time ? &held[at] : nullptr;
    d.rows.push_back(build_row(bar, x, same, mark));
  }
  // The sort must be stable: bars of equal time stay in arrival order, and unique then keeps the
  // earliest arrival.
  std::stable_sort(d.rows.begin(), d.rows.end(), [](const FrameRow& a, const FrameRow& b) { return a.time < b.time; });
  d.rows.erase(std::unique(d.rows.begin(), d.rows.end(),
                           [](const FrameRow& a, const FrameRow& b) { return a.time == b.time; }),
               d.rows.end());
  std::size_t i = 0;
  const std::size_t n = std::min(held.size(), d.rows.size());
  while (i < n && FrameRow::eq(d.rows[i], held[i])) ++i;
  // Both sides must be used up to count as unchanged. With three held rows and two new ones equal
  // to the first two, i stops at 2 and `first` becomes lo + 2, reporting the removed row.
  if (i == held.size() && i == d.rows.size()) return std::nullopt;
  d.first = d.lo + i;
  return d;
}

// An empty `rows` simply deletes [lo, hi).
void FrameRows::splice(RowsDiff d) {
  assert(d.lo <= d.hi && d.hi <= rows_.size());
  const std::size_t n = d.rows.size();
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(d.lo), rows_.begin() + static_cast<std::ptrdiff_t>(d.hi));
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(d.lo), std::make_move_iterator(d.rows.begin()),
               std::make_move_iterator(d.rows.end()));
  // The row after the inserted ones is included because its flag compares its date with a
  // predecessor that may have changed: lo = 5 and n = 3 refresh rows 5 to 8.
  const std::size_t end = std::min(d.lo + n + 1, rows_.size());
  for (std::size_t r = d.lo; r < end; ++r) rows_[r].opens_session = opens_session_at(r);
}

bool FrameRows::opens_session_at(std::size_t r) const {
  assert(r < rows_.size());
  if (r > 0) {
    const double a = rows_[r].trade_date, b = rows_[r - 1].trade_date;
    return !(a == b);  // NaN counts as different
  }
  // Print bars have no timeframe to derive an opening bar from, so row 0 relies on the flag set by
  // the frame's owner.
  if (spec_.print_bars()) return first_row_opens_session_;
  const auto open = period_open(spec_, rows_[0].time, Period::session);
  return open && *open == rows_[0].time;
}

bool FrameRows::starts_period(std::size_t i, Period kind) const {
  assert(i < rows_.size());
  if (i > 0) return period_key(kind, rows_[i - 1].trade_date) != period_key(kind, rows_[i].trade_date);
  // Row 0 has no predecessor, so its stored flag must be current. If it opens a Tuesday session in
  // a week whose first trade date is Monday, it starts a session but not a week.
  if (!rows_[0].opens_session) return false;
  const core::Timestamp t(rows_[0].time);
  return period_first_trade_date(spec_.calendar, t.ns, kind) == core::trade_date(spec_.calendar, t);
}

// Edits rows in place without touching times or marks; an item with empty parts clears the row's
// pair.
MergeResult FrameRows::merge_extras(std::span<const std::pair<std::int64_t, RowExtras>> items) {
  MergeResult out;
  for (const auto& [t, x] : items) {
    const std::size_t at = first_at_or_after(rows_, t);
    if (at >= rows_.size() || rows_[at].time != t) continue;
    FrameRow& row = rows_[at];
    if (same_extras(row, x)) continue;
    row.footprint = x.footprint;
    row.print_sums = x.print_sums;
    // Items may come in any time order, hence the minimum; the first change assigns directly
    // because the default 0 would win every comparison.
    out.first = out.changed ? std::min(out.first, at) : at;
    out.changed = true;
  }
  return out;
}

std::vector<std::int64_t> FrameRows::times(std::size_t from, std::size_t to) const {
  std::vector<std::int64_t> out;
  if (to <= from) return out;
  assert(to <= rows_.size());
  out.reserve(to - from);
  for (std::size_t r = from; r < to; ++r) out.push_back(rows_[r].time);
  return out;
}

std::vector<std::int64_t> FrameRows::marked_times(std::int64_t start, std::size_t from, std::size_t to) const {
  assert(from <= to && to <= rows_.size());
  std::vector<std::int64_t> out;
  for (std::size_t r = from; r < to; ++r)
    if (rows_[r].mark && rows_[r].time >= start) out.push_back(rows_[r].time);
  return out;
}

// Walks back from the newest row, one trade date at a time, with [j, d) as the current date's
// rows. `generation` is copied into the groups and filters nothing.
std::vector<MarkedGroup> FrameRows::groups_since(std::uint64_t generation, std::int64_t start,
                                                 std::optional<std::size_t> limit) const {
  std::vector<MarkedGroup> out;
  if (spec_.print_bars()) return out;
  std::size_t d = rows_.size(), count = 0;
  while (d > 0 && rows_[d - 1].time >= start) {
    // A NaN date equals nothing, itself included, so each row without a date forms its own group.
    const double date = rows_[d - 1].trade_date;
    std::size_t j = d - 1;
    while (j > 0 && rows_[j - 1].trade_date == date) --j;
    // Counted before the check for marks: with a limit of 2 and three dates whose middle one has
    // no marks, the oldest is number 3 and not recent.
    ++count;
    auto t = marked_times(start, j, d);
    if (!t.empty()) {
      MarkedGroup g;
      g.times = std::move(t);
      // Converting NaN to an integer is undefined, hence the explicit 0.
      g.trade_date = std::isnan(date) ? 0 : static_cast<std::int64_t>(date);
      g.generation = generation;
      g.recent = limit && count <= *limit;
      out.push_back(std::move(g));
    }
    d = j;
  }
  return out;
}

std::vector<core::TradingSession> FrameRows::sessions() const {
  std::vector<double> dates;
  dates.reserve(rows_.size());
  for (const auto& r : rows_) dates.push_back(r.trade_date);
  return sessions_of(spec_.calendar, dates);
}

void FrameRows::drop_front(std::size_t n) {
  // Clearing everything leaves the timed windows and the first-row flag as they were.
  if (n >= rows_.size()) {
    rows_.clear();
    return;
  }
  if (n == 0) return;
  rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(n));
  // The new row 0 was flagged by comparison with a row that is now gone, so the rule for row 0 has
  // to be applied afresh.
  rows_[0].opens_session = opens_session_at(0);
  const std::int64_t t = rows_[0].time;
  // The subtraction would overflow for times within a day of the smallest value, so it is clamped
  // there.
  const std::int64_t keep_from =
      t < std::numeric_limits<std::int64_t>::min() + kDayNs ? std::numeric_limits<std::int64_t>::min() : t - kDayNs;
  timed_.erase(timed_.begin(), timed_.lower_bound(keep_from));
}

double FrameRows::down_move(protocol::PriceSource source, std::size_t i) const {
  assert(i < rows_.size());
  if (i == 0) return std::numeric_limits<double>::quiet_NaN();
  const double fall = rows_[i - 1].price(source) - rows_[i].price(source);
  return fall > 0 ? fall : 0.0;  // NaN and -0 give +0
}

// Counts reserved capacity, not just used elements; the map's own node overhead is left out.
std::size_t FrameRows::heap_size() const {
  std::size_t n = rows_.capacity() * sizeof(FrameRow);
  for (const auto& [t, w] : timed_) n += sizeof(t) + sizeof(w) + w.bars.capacity() * sizeof(core::Bar);
  return n;
}

// For session bars the search time lies on the trade date before today's; for others it is two
// minutes before the current minute, counted from the anchor. With an anchor of 09:30:00 and now
// at 10:02:30, 32 whole minutes have passed and t is 10:00:00.
std::optional<std::int64_t> last_settled_bar_open(std::int64_t now_ns, const BarSpec& spec) {
  const auto* tf = std::get_if<core::Timeframe>(&spec.bars);
  if (!tf) return std::nullopt;
  std::int64_t t = 0;
  if (tf->unit == core::TimeUnit::sessions) {
    const auto today = core::trade_date(spec.calendar, core::Timestamp(now_ns));
    const auto prev = core::previous_trade_date(spec.calendar, today);
    t = core::local_time_ns(core::calendar_zone(spec.calendar), prev, 0, 0).ns;
  } else {
    const std::int64_t a = core::bar_anchor(spec.calendar, core::Timestamp(now_ns)).ns;
    const std::int64_t since = now_ns - a;
    std::int64_t minutes = since / kMinuteNs;
    // Division truncates toward zero: 90 seconds before the anchor gives -1 with a negative
    // remainder, and the step down makes it -2.
    if (since % kMinuteNs < 0) --minutes;  // floor for instants before the anchor
    t = a + minutes * kMinuteNs - 2 * kMinuteNs;
  }
  return market::bucket_start_of(spec.calendar, t, *tf);
}

}  // namespace corvane::indicators
