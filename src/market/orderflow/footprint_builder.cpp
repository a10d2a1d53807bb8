/*
 * Builds footprint bars from single prints and reshapes finished ones. A print enters through
 * push, which picks the bucket; index_of turns its price into a row number and add books its size
 * in that row and in the bar's totals. When a print of another bucket arrives, levels_out freezes
 * the open bar into price-sorted cells; the bar still open has to be fetched by the caller. Both
 * regroup and flow_summary work on such frozen bars. Row numbers are floor(price / row) in
 * building and regrouping alike, so the two agree on row edges.
 */
#include "market/orderflow/footprint_builder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/bar_buckets.hpp"
#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"
#include "market/orderflow/size_sums.hpp"

namespace corvane::market {

namespace {

__extension__ using i128 = __int128;

[[gnu::always_inline]] inline core::Qty plus(const core::Qty& a, const core::Qty& b) { return add_sizes(a, b); }
[[gnu::always_inline]] inline core::Qty minus(const core::Qty& a, const core::Qty& b) { return subtract_sizes(a, b); }
[[gnu::always_inline]] inline bool less(const core::Qty& a, const core::Qty& b) { return size_below(a, b); }

// Gives the row's lower edge: index 18001 with rows of 0.25 is 4500.25. A product that overflows
// becomes zero.
core::Price row_price(std::int64_t index, const core::Price& row) {
  return core::ExactDecimal(index).checked_mul(row).value_or(core::ExactDecimal{});
}

// Stops at the largest count instead of wrapping. The test subtracts b from the limit, as a + b
// itself could already have wrapped: 4294967290 plus 10 gives 4294967295.
std::uint32_t add_trades(std::uint32_t a, std::uint32_t b) {
  return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

// The point of control of rows lowest first: the largest total; among equals the row
// nearest the middle of the rows' range (`distance`: doubled, so it stays whole), then the
// lower row. `last` when there are no rows. The one rule of bars and regrouped bars.
template <class It, class Total, class Distance>
It point_of_control(It first, It last, Total total, Distance distance) {
  It best = last;
  core::Qty best_total;
  decltype(distance(*first)) best_distance{};
  for (It it = first; it != last; ++it) {
    const auto t = total(*it);
    const auto d = distance(*it);
    if (best == last || t > best_total || (t == best_total && d < best_distance)) {
      best = it;
      best_total = t;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace

const core::json::Record& json_decl(core::json::Tag<CompactFootprint>) {
  static const core::json::Record r =
      core::json::record<CompactFootprint>("CompactFootprint", "A footprint bar: its price rows and totals.")
          .field("t", &CompactFootprint::t, "Bar open, UTC nanoseconds.")
          .field("row", &CompactFootprint::row, "Row height (price step of one cell).")
          .field("cells", &CompactFootprint::cells, "Rows lowest price first: [price, bidVolume, askVolume, trades].")
          .field("poc", &CompactFootprint::poc, "Point of control: the row price with the most volume.")
          .field("volume", &CompactFootprint::volume, "Bid plus ask volume of the whole bar.")
          .field("delta", &CompactFootprint::delta, "Ask minus bid volume of the whole bar.")
          .field("deltaHigh", &CompactFootprint::delta_high, "Highest running delta inside the bar.")
          .field("deltaLow", &CompactFootprint::delta_low, "Lowest running delta inside the bar.")
          .field("aggressorSource", &CompactFootprint::aggressor_source, "Where the prints' aggressor sides came from.");
  return r;
}

// Does not look for the index first: the caller must know that it is absent, or the row would
// exist twice.
FootprintLevels::Row& FootprintLevels::add_row(std::int64_t index) {
  // The table is kept at most half full: 64 slots hold 32 rows, and the 33rd doubles them, since
  // 33 * 2 exceeds 64. An empty table grows here as well, so there is a slot to write to.
  if ((rows_.size() + 1) * 2 > slots_.size()) grow();
  rows_.push_back(Row{index, {}, false});
  // The size after the push is the row's position plus one, which leaves 0 free to mark an empty
  // slot.
  slots_[slot_of(index)] = Slot{index, static_cast<std::uint32_t>(rows_.size())};
  return rows_.back();
}

const FootprintLevels::Row* FootprintLevels::find(std::int64_t index) const {
  if (slots_.empty()) return nullptr;
  const std::uint32_t at = slots_[slot_of(index)].at;
  return at == 0 ? nullptr : &rows_[at - 1];
}

FootprintLevels::Row* FootprintLevels::find(std::int64_t index) {
  return const_cast<Row*>(std::as_const(*this).find(index));
}

void FootprintLevels::grow() {
  slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), Slot{});
  for (std::size_t k = 0; k < rows_.size(); ++k)
    slots_[slot_of(rows_[k].index)] = Slot{rows_[k].index, static_cast<std::uint32_t>(k + 1)};
}

// `only` narrows the cells alone: volume, delta and the point of control still describe the whole
// bar. Without it the rows are sorted through pointers, so the bar itself keeps them in traded
// order.
CompactFootprint FootprintBar::levels_out(const std::set<std::int64_t>* only) const {
  CompactFootprint out;
  out.t = core::Timestamp(open_time);
  out.row = row;
  out.volume = plus(bid_total, ask_total);
  out.delta = minus(ask_total, bid_total);
  out.delta_high = delta_high;
  out.delta_low = delta_low;
  out.aggressor_source = aggressor_source;
  const auto cell = [&](const FootprintLevels::Row& r) {
    out.cells.push_back({row_price(r.index, row), r.level.bid, r.level.ask, r.level.trades});
  };
  const auto rows = levels.rows();
  if (only) {
    for (const auto index : *only)
      if (const auto* r = levels.find(index)) cell(*r);
  } else {
    std::vector<const FootprintLevels::Row*> sorted;
    sorted.reserve(rows.size());
    for (const auto& r : rows) sorted.push_back(&r);
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->index < b->index; });
    out.cells.reserve(rows.size());
    for (const auto* r : sorted) cell(*r);
  }
  if (rows.empty()) return out;
  // The rows in the order they traded: the lowest index wins among equal totals and
  // distances, as the first in price order.
  std::int64_t lowest = rows.front().index, highest = lowest;
  for (const auto& r : rows) {
    lowest = std::min(lowest, r.index);
    highest = std::max(highest, r.index);
  }
  const i128 ends = static_cast<i128>(lowest) + highest;
  const FootprintLevels::Row* best = nullptr;
  core::Qty best_total;
  i128 best_distance = 0;
  for (const auto& r : rows) {
    const core::Qty t = plus(r.level.bid, r.level.ask);
    // Twice the distance from the middle, so no half is lost, in 128 bits because doubling an
    // index or adding two can exceed 64. With rows 10 to 15 the ends sum to 25, and rows 12 and 13
    // both get 1; on equal totals the index test then picks 12.
    const i128 twice = static_cast<i128>(r.index) * 2 - ends;
    const i128 d = twice < 0 ? -twice : twice;
    if (best == nullptr || best_total < t ||
        (t == best_total && (d < best_distance || (d == best_distance && r.index < best->index)))) {
      best = &r;
      best_total = t;
      best_distance = d;
    }
  }
  out.poc = row_price(best->index, row);
  return out;
}

std::set<std::int64_t> FootprintBar::take_changed() {
  std::set<std::int64_t> taken(changed.begin(), changed.end());
  // Flag and list are cleared together: with a flag left set, add would not list that row again
  // and its next change would be lost.
  for (const auto index : changed)
    if (auto* r = levels.find(index)) r->changed = false;
  changed.clear();
  return taken;
}

FootprintBuilder::FootprintBuilder(core::Timeframe tf, core::SessionCalendar calendar, core::Price row)
    : tf_(tf), calendar_(calendar), row_(row) {}

namespace {

// floor(price / row) on the decimals' integer forms brought to one scale; none when a
// form does not fit, for the exact division to decide.
std::optional<std::int64_t> fast_row_index(const core::Price& price, const core::Price& row) {
  constexpr unsigned kMaxShift = 18;
  i128 a = static_cast<i128>(price.magnitude());
  i128 b = static_cast<i128>(row.magnitude());
  if (price.magnitude() >> 96 || row.magnitude() >> 96) return std::nullopt;
  unsigned sa = price.scale();
  unsigned sb = row.scale();
  if (sa > sb + kMaxShift || sb > sa + kMaxShift) return std::nullopt;
  static constexpr std::int64_t kPow10[] = {1,
                                            10,
                                            100,
                                            1'000,
                                            10'000,
                                            100'000,
                                            1'000'000,
                                            10'000'000,
                                            100'000'000,
                                            1'000'000'000,
                                            10'000'000'000,
                                            100'000'000'000,
                                            1'000'000'000'000,
                                            10'000'000'000'000,
                                            100'000'000'000'000,
                                            1'000'000'000'000'000,
                                            10'000'000'000'000'000,
                                            100'000'000'000'000'000,
                                            1'000'000'000'000'000'000};
  // Magnitudes stay under 2^96 and the factor under 2^60: the product fits 2^127 only
  // while the magnitude is below 2^66, which market prices are by far.
  if (sa < sb) {
    if (a >> 66) return std::nullopt;
    // For 4500.3 (45003, scale 1) and rows of 0.25 (25, scale 2) the price becomes 450030, and
    // 450030 / 25 rounds down to row 18001.
    a *= kPow10[sb - sa];
  } else if (sb < sa) {
    if (b >> 66) return std::nullopt;
    b *= kPow10[sa - sb];
  }
  if (price.negative()) a = -a;
  if (row.negative()) b = -b;
  i128 q = a / b;
  // Division in C++ cuts toward zero, so a negative quotient with a remainder needs one less:
  // -0.30 at rows of 0.25 is -30 / 25, cut to -1 and lowered to -2, the row from -0.50 to -0.25.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  if (q > std::numeric_limits<std::int64_t>::max() || q < std::numeric_limits<std::int64_t>::min()) return 0;
  return static_cast<std::int64_t>(q);
}

}  // namespace

// A zero row must be caught before the fast path, which divides by it. Zero rows, failed divisions
// and indexes that do not fit share row 0, so regroup has to allow for indexes out of order.
std::int64_t FootprintBuilder::row_index(const core::Price& price, const core::Price& row) {
  if (row.is_zero()) return 0;
  if (auto fast = fast_row_index(price, row)) return *fast;
  const auto quotient = price.checked_div(row);
  if (!quotient) return 0;
  return quotient->floor().to_i64().value_or(0);
}

std::int64_t FootprintBuilder::index_of(const core::Price& price) {
  // The price's digits, sign and scale in one word, where its magnitude leaves room.
  const auto magnitude = price.magnitude();
  // The packing leaves the low 56 bits for the digits, so a larger magnitude skips the table. Bits
  // 56 up hold the scale and bit 63 the sign: 4500.25 packs as 450025 with scale 2.
  if ((magnitude >> 56) != 0) return row_index(price, row_);
  const std::uint64_t digits = static_cast<std::uint64_t>(magnitude) | (std::uint64_t{price.scale()} << 56) |
                               (std::uint64_t{price.negative()} << 63);
  // A packed price has one place, and a newcomer replaces what is there. The full key is compared,
  // so two prices sharing a place cost a recalculation but do not mix. Entries hold for row_ alone
  // and would be stale if it changed.
  KnownIndex& k = known_[(digits * 0x9E3779B97F4A7C15ULL) >> (64 - kKnownIndexBits)];
  if (k.digits == digits) [[likely]]
    return k.index;
  k = KnownIndex{digits, row_index(price, row_)};
  return k.index;
}

void FootprintBuilder::add(FootprintBar& bar, const core::Print& print) {
  const auto index = index_of(print.price);
  auto& traded = bar.levels.at(index);
  auto& level = traded.level;
  level.trades = add_trades(level.trades, 1);
  // Buys count as ask volume and the rest as bid volume; push has already dropped prints of
  // unknown side, which would land in bid here.
  if (print.aggressor == core::Aggressor::buy) {
    level.ask = plus(level.ask, print.size);
    bar.ask_total = plus(bar.ask_total, print.size);
  } else {
    level.bid = plus(level.bid, print.size);
    bar.bid_total = plus(bar.bid_total, print.size);
  }
  const auto delta = minus(bar.ask_total, bar.bid_total);
  if (less(bar.delta_high, delta)) bar.delta_high = delta;
  if (less(delta, bar.delta_low)) bar.delta_low = delta;
  if (!traded.changed) {
    traded.changed = true;
    bar.changed.push_back(index);
  }
}

std::optional<CompactFootprint> FootprintBuilder::push(const core::Print& print) {
  if (print.aggressor == core::Aggressor::unknown) return std::nullopt;
  // The usual print: one of the open bar's bucket, which closes nothing.
  if (open_ && bucket_ && bucket_->start.ns <= print.time && print.time < bucket_->end.ns) [[likely]] {
    // The source stays exchange until a print with another source comes; that one sticks for the
    // rest of the bar.
    if (open_->aggressor_source == core::AggressorSource::exchange) open_->aggressor_source = print.aggressor_source;
    add(*open_, print);
    return std::nullopt;
  }
  return push_into_bucket(print);
}

std::optional<CompactFootprint> FootprintBuilder::push_into_bucket(const core::Print& print) {
  const core::Timestamp t(print.time);
  const auto unit = core::bucket_unit(tf_.unit);
  const std::int64_t start = core::bucket_start(calendar_, t, tf_.count, unit).ns;
  bucket_ = core::bucket_span(calendar_, t, tf_.count, unit);
  std::optional<CompactFootprint> closed;
  if (open_ && open_->open_time == start) {
    if (open_->aggressor_source == core::AggressorSource::exchange) open_->aggressor_source = print.aggressor_source;
  } else {
    // The old bar has to be copied out before emplace destroys it. A different start closes the
    // bar even when it is earlier, so prints must come in time order or one bucket yields two
    // bars.
    if (open_) closed = open_->levels_out();
    open_.emplace();
    open_->open_time = start;
    open_->row = row_;
    open_->aggressor_source = print.aggressor_source;
  }
  add(*open_, print);
  return closed;
}

namespace {

core::Price at_scale(core::Price p, unsigned scale) {
  if (p.scale() >= scale) return p;
  return p.rescale(scale).value_or(p);
}

double extreme(const std::optional<core::Qty>& q) {
  return q ? q->to_f64() : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

std::optional<core::Price> poc_of_rows(std::span<const CompactCell> cells) {
  if (cells.empty()) return std::nullopt;
  // Lowest plus highest price stands for twice the middle. With equal volume at 10.00, 10.25 and
  // 10.75 the sum is 20.75, the doubled distances are 0.75, 0.25 and 0.75, and 10.25 wins. The
  // cells must ascend for front and back to be the ends.
  const auto ends = cells.front().price.checked_add(cells.back().price).value_or(core::ExactDecimal{});
  const auto best = point_of_control(
      cells.begin(), cells.end(), [](const CompactCell& c) { return plus(c.bid, c.ask); },
      [&ends](const CompactCell& c) {
        const auto twice = c.price.checked_add(c.price).value_or(c.price);
        return twice.checked_sub(ends).value_or(core::ExactDecimal{}).abs();
      });
  return best->price;
}

CompactFootprint CompactFootprint::regroup(const core::Price& height) const {
  if (height.is_zero() || height == row) return *this;
  const unsigned scale = std::max(height.scale(), row.scale());
  CompactFootprint out;
  out.t = t;
  out.row = height;
  // Cells come lowest price first and floor(price / height) never falls as the price
  // rises, so the taller rows form in one pass. An index that does not fit (row 0) can
  // break that order; the map below then puts the rows back in order.
  struct Row {
    std::int64_t index = 0;
    FootprintLevel level;
  };
  std::vector<Row> rows;
  bool ordered = true;
  for (const auto& cell : cells) {
    // A cell goes whole into the row holding its lower edge: 10.00, 10.25, 10.75 and 11.00 at
    // height 0.50 give 20, 20, 21 and 22.
    const auto index = FootprintBuilder::row_index(cell.price, height);
    if (rows.empty() || rows.back().index != index) {
      if (!rows.empty() && index < rows.back().index) ordered = false;
      rows.push_back({index, {}});
    }
    auto& level = rows.back().level;
    level.bid = plus(level.bid, cell.bid);
    level.ask = plus(level.ask, cell.ask);
    level.trades = add_trades(level.trades, cell.trades);
  }
  if (!ordered) {
    std::map<std::int64_t, FootprintLevel> sorted;
    for (const auto& r : rows) {
      auto& level = sorted[r.index];
      level.bid = plus(level.bid, r.level.bid);
      level.ask = plus(level.ask, r.level.ask);
      level.trades = add_trades(level.trades, r.level.trades);
    }
    rows.clear();
    for (const auto& [index, level] : sorted) rows.push_back({index, level});
  }
  out.cells.reserve(rows.size());
  for (const auto& r : rows)
    out.cells.push_back({at_scale(row_price(r.index, height), scale), r.level.bid, r.level.ask, r.level.trades});
  // Merging rows can move the largest total, so the point is chosen anew. Volume and delta do not
  // depend on row height, and the delta extremes cannot be recovered from cells, so those are
  // carried over.
  out.poc = poc_of_rows(out.cells);
  out.volume = volume;
  out.delta = delta;
  out.delta_high = delta_high;
  out.delta_low = delta_low;
  out.aggressor_source = aggressor_source;
  return out;
}

CompactFootprint::Figures CompactFootprint::figures() const {
  return {volume.to_f64(), delta.to_f64(), extreme(delta_high), extreme(delta_low)};
}

FlowSummary flow_summary(const CompactFootprint& bar) {
  FlowSummary s;
  core::Qty bid;
  core::Qty ask;
  for (const auto& cell : bar.cells) {
    bid = plus(bid, cell.bid);
    ask = plus(ask, cell.ask);
    const double v = cell.bid.to_f64() + cell.ask.to_f64();
    const double p = cell.price.to_f64();
    // Sums for a volume-weighted mean and variance: 3 lots at 10 and 1 at 12 give 4, 42 and 444,
    // hence a mean of 10.5 and a variance of 111 - 110.25 = 0.75.
    s.weight += v;
    s.price_volume += v * p;
    s.price2_volume += p * p * v;
  }
  s.volume = plus(bid, ask).to_f64();
  s.delta = minus(ask, bid).to_f64();
  s.delta_high = extreme(bar.delta_high);
  s.delta_low = extreme(bar.delta_low);
  return s;
}

}  // namespace corvane::market
