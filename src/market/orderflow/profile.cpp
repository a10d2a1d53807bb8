/*
 * Collects traded size per price row, split into buy, sell and other, and condenses it into a
 * summary with a point of control and a value area. Prints enter through add_print, or whole
 * profiles through merge, under integer row keys, so grouping rows is integer arithmetic. A caller
 * can pick a grouping factor with choose_row_factor and pass it to summarize, which groups the
 * rows, fills the holes between them and runs poc_index and value_area over the result.
 */
#include "market/orderflow/profile.hpp"

#include "market/orderflow/size_sums.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace corvane::market {

namespace {

[[gnu::always_inline]] inline core::ExactDecimal plus(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  return add_sizes(a, b);
}

// Plain division rounds towards zero, which would make the group around zero too wide. Here -7 by
// 4 gives -2, not -1. The divisor must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const auto q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// key x height, at the height's scale.
core::Price price_at(std::int64_t key, const core::Price& height) {
  return core::ExactDecimal(key).checked_mul(height).value_or(core::ExactDecimal{});
}

core::Price at_scale(const core::ExactDecimal& p, unsigned scale) {
  if (p.scale() == scale) return p;
  return p.rescale(scale).value_or(p);
}

constexpr std::int64_t kMinuteNs = 60'000'000'000;

}  // namespace

// A zero row size becomes 1, since keys are found by dividing by it.
VolumeProfile::VolumeProfile(core::Price row_size)
    : row_size_(row_size.is_zero() ? core::Price(core::ExactDecimal(1)) : row_size) {}

// The key is the nearest row, with halves going to the even one: at row size 0.25, a price of
// 100.25 has key 401. A quotient that cannot be computed or does not fit gives key 0.
std::int64_t VolumeProfile::key_of(const core::Price& price) const {
  const auto q = price.checked_div(row_size_);
  if (!q) return 0;
  return q->round_dp(0, core::RoundingMode::kHalfEven).to_i64().value_or(0);
}

void VolumeProfile::add_print(const core::Print& print) {
  // The price's row key and cells, from the known prices where it is one of them (a price
  // whose magnitude leaves no room for its sign and scale in one word is looked up whole).
  std::int64_t key = 0;
  ProfileCells* cells = nullptr;
  const auto magnitude = print.price.magnitude();
  if ((magnitude >> 56) == 0) {
    // Magnitude, scale from bit 56 and sign in bit 63 form one word that identifies the price.
    // Equal prices of different scale, such as 100.5 and 100.50, take separate words but reach the
    // same row.
    const std::uint64_t digits = static_cast<std::uint64_t>(magnitude) | (std::uint64_t{print.price.scale()} << 56) |
                                 (std::uint64_t{print.price.negative()} << 63);
    if (!lookups_.prices) lookups_.prices = std::make_unique<Lookups::KnownPrice[]>(std::size_t{1} << Lookups::kBits);
    // The top bits of the product pick one slot. A colliding price overwrites it, which costs
    // another lookup but no volume, because the totals live in rows_.
    auto& known = lookups_.prices[(digits * 0x9E3779B97F4A7C15ULL) >> (64 - Lookups::kBits)];
    if (known.digits != digits) [[unlikely]] {
      const auto k = key_of(print.price);
      // The slot keeps a pointer into rows_, so entries there must not move when others are
      // inserted or be removed while the slot is in use.
      known = Lookups::KnownPrice{digits, k, &rows_[k]};
    }
    key = known.key;
    cells = known.cells;
  } else {
    key = key_of(print.price);
    cells = &rows_[key];
  }
  switch (print.aggressor) {
    case core::Aggressor::buy: cells->buy = plus(cells->buy, print.size); break;
    case core::Aggressor::sell: cells->sell = plus(cells->sell, print.size); break;
    default: cells->other = plus(cells->other, print.size); break;
  }
  const auto minute = floor_div(print.time, kMinuteNs);
  // Consecutive prints in the same minute reuse the range found last and skip the map search. A
  // new minute starts with this print's key as both its low and high.
  if (lookups_.minute_range == nullptr || lookups_.minute != minute) [[unlikely]] {
    auto [it, fresh] = minutes_.try_emplace(minute, key, key);
    lookups_.minute = minute;
    lookups_.minute_range = &it->second;
  }
  auto& range = *lookups_.minute_range;
  range.first = std::min(range.first, key);
  range.second = std::max(range.second, key);
  ++prints_;
  // Minimum and maximum keep the first and last times right even when prints arrive out of order.
  first_ = first_ ? std::min(*first_, print.time) : print.time;
  last_ = last_ ? std::max(*last_, print.time) : print.time;
}

// Keys are added as they are, without conversion, so both profiles must have the same row size.
void VolumeProfile::merge(const VolumeProfile& other) {
  for (const auto& [key, cells] : other.rows_) {
    auto& mine = rows_[key];
    mine.buy = plus(mine.buy, cells.buy);
    mine.sell = plus(mine.sell, cells.sell);
    mine.other = plus(mine.other, cells.other);
  }
  for (const auto& [minute, range] : other.minutes_) {
    auto [it, fresh] = minutes_.try_emplace(minute, range);
    if (!fresh) {
      it->second.first = std::min(it->second.first, range.first);
      it->second.second = std::max(it->second.second, range.second);
    }
  }
  prints_ += other.prints_;
  if (other.first_) first_ = first_ ? std::min(*first_, *other.first_) : *other.first_;
  if (other.last_) last_ = last_ ? std::max(*last_, *other.last_) : *other.last_;
}

std::uint64_t VolumeProfile::row_span() const {
  if (rows_.empty()) return 1;
  __extension__ using i128 = __int128;
  // The difference of two 64-bit keys can exceed 64 bits, hence the wider type. Untraded rows
  // inside count too: keys 10 and 14 span 5.
  const i128 span = static_cast<i128>(rows_.rbegin()->first) - rows_.begin()->first + 1;
  return static_cast<std::uint64_t>(span);
}

// Divides the span by the row limit, rounding up, then takes the next step of the series 1, 2, 4,
// 5, 10, 20, 25, 40, 50, 100 and so on. A span of 1300 with 20 rows needs 65 and gets 100. Zero
// arguments count as 1, and the result is capped at the 32-bit maximum.
std::uint32_t round_row_factor(std::uint64_t span, std::uint32_t most_rows) {
  const std::uint64_t s = span < 2 ? 1 : span;
  const std::uint64_t m = most_rows == 0 ? 1 : most_rows;
  const std::uint64_t d = s / m + (s % m != 0);
  if (d < 2) return 1;
  if (d == 2) return 2;
  for (const std::uint64_t small : {4, 5})
    if (d <= small) return static_cast<std::uint32_t>(small);
  for (std::uint64_t power = 10; power <= std::numeric_limits<std::uint32_t>::max(); power *= 10) {
    for (const std::uint64_t step : {10, 20, 25, 40, 50}) {
      const auto h = step * power / 10;
      if (d <= h) return static_cast<std::uint32_t>(std::min<std::uint64_t>(h, std::numeric_limits<std::uint32_t>::max()));
    }
  }
  return std::numeric_limits<std::uint32_t>::max();
}

std::uint32_t choose_row_factor(std::optional<std::uint32_t> row_ticks, std::uint32_t most_rows,
                                const VolumeProfile& profile) {
  const auto span = profile.row_span();
  // The requested height is a minimum: it is raised when it would produce too many rows for the
  // span.
  if (row_ticks) return std::max(*row_ticks, round_row_factor(span, kProfileRowsWithTicks));
  return round_row_factor(span, most_rows);
}

std::size_t poc_index(std::span<const core::ExactDecimal> values) {
  if (values.empty()) return 0;
  const auto n = static_cast<std::int64_t>(values.size());
  std::size_t best = 0;
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i] > values[best]) {
      best = i;
    } else if (values[i] == values[best]) {
      // Distances to the middle are doubled to stay whole when the count is even. Among 5 rows
      // with 1 and 2 tied, the distances are 2 and 0, so row 2 wins; at equal distance the lower
      // index stays.
      const auto d_i = std::abs(2 * static_cast<std::int64_t>(i) - (n - 1));
      const auto d_b = std::abs(2 * static_cast<std::int64_t>(best) - (n - 1));
      if (d_i < d_b) best = i;
    }
  }
  return best;
}

// Grows outward from the point of control, taking the larger neighbour until the share is reached.
// For 1, 3, 10, 4, 2 with the control row at index 2 and share 0.7, the target is 14: it starts at
// 10, takes the 4 above and ends with rows 2 to 3.
ValueAreaIndexes value_area(std::span<const core::ExactDecimal> values, std::size_t poc, double share) {
  core::ExactDecimal total;
  for (const auto& v : values) total = plus(total, v);
  const double s = std::isnan(share) ? 0.0 : std::clamp(share, 0.0, 1.0);
  const auto s_dec = core::decimal_from_f64(s).value_or(core::ExactDecimal{});
  const auto target = total.checked_mul(s_dec).value_or(total);
  ValueAreaIndexes out{poc, poc, poc < values.size() ? values[poc] : core::ExactDecimal{}};
  while (out.volume < target) {
    const bool above = out.high + 1 < values.size();
    const bool below = out.low > 0;
    if (above && below) {
      const auto& up = values[out.high + 1];
      const auto& down = values[out.low - 1];
      if (up > down) {
        out.volume = plus(out.volume, up);
        ++out.high;
      } else if (down > up) {
        out.volume = plus(out.volume, down);
        --out.low;
      } else {
        // Equal neighbours are taken together so the area leans to neither side, even if one alone
        // would reach the target.
        out.volume = plus(plus(out.volume, up), down);
        ++out.high;
        --out.low;
      }
    } else if (above) {
      out.volume = plus(out.volume, values[++out.high]);
    } else if (below) {
      out.volume = plus(out.volume, values[--out.low]);
    } else {
      break;
    }
  }
  return out;
}

ProfileSummary VolumeProfile::summarize(std::uint32_t factor, double share) const {
  ProfileSummary out;
  const std::int64_t g = factor == 0 ? 1 : factor;
  out.row_height = core::ExactDecimal(g).checked_mul(row_size_).value_or(row_size_);
  out.share = std::isnan(share) ? 0.0 : std::clamp(share, 0.0, 1.0);
  out.first_print = first_;
  out.last_print = last_;
  out.prints = prints_;
  // Rows come in key order and floor(k / g) never falls as k rises: the summary rows
  // form in one pass.
  std::vector<std::pair<std::int64_t, ProfileCells>> grouped;
  grouped.reserve(rows_.size());
  core::Qty other;
  for (const auto& [key, cells] : rows_) {
    const auto k = floor_div(key, g);
    if (grouped.empty() || grouped.back().first != k) grouped.emplace_back(k, ProfileCells{});
    auto& row = grouped.back().second;
    row.buy = plus(row.buy, cells.buy);
    row.sell = plus(row.sell, cells.sell);
    row.other = plus(row.other, cells.other);
    out.buy = plus(out.buy, cells.buy);
    out.sell = plus(out.sell, cells.sell);
    // Size of unknown side enters the total volume alone, so buy and sell may sum to less than it.
    other = plus(other, cells.other);
  }
  out.volume = plus(plus(out.buy, out.sell), other);
  const unsigned scale = row_size_.scale();
  out.rows.reserve(grouped.size());
  for (const auto& [key, cells] : grouped)
    out.rows.push_back({at_scale(price_at(key, out.row_height), scale), plus(plus(cells.buy, cells.sell), cells.other),
                        cells.buy, cells.sell});
  // With no rows there is no front or back to read, so the price levels stay unset.
  if (rows_.empty()) return out;
  const auto y = grouped.front().first;
  const auto z = grouped.back().first;
  // Holes become zero rows so that an index step is one row of price: groups 10, 11 and 14 fill
  // five slots, with 12 and 13 empty. Otherwise the tie rule and the area's growth would skip over
  // untraded prices.
  std::vector<core::ExactDecimal> dense(static_cast<std::size_t>(z - y + 1));
  for (std::size_t i = 0; i < grouped.size(); ++i)
    dense[static_cast<std::size_t>(grouped[i].first - y)] = out.rows[i].volume;
  const auto p = poc_index(dense);
  const auto va = value_area(dense, p, out.share);
  const auto low = at_scale(price_at(rows_.begin()->first, row_size_), scale);
  const auto high = at_scale(price_at(rows_.rbegin()->first, row_size_), scale);
  out.low = low;
  out.high = high;
  out.poc = at_scale(price_at(y + static_cast<std::int64_t>(p), out.row_height), scale);
  const auto val = at_scale(price_at(y + static_cast<std::int64_t>(va.low), out.row_height), scale);
  // The upper edge is the last fine row of the top group, not its start: with a factor of 4, group
  // 25 covers keys 100 to 103, so 103 is used.
  const auto vah = at_scale(price_at((y + static_cast<std::int64_t>(va.high) + 1) * g - 1, row_size_), scale);
  // Group edges can lie beyond the traded rows, so both ends are clamped to the lowest and highest
  // of them.
  out.value_area = ValueArea{std::max(low, val), std::min(high, vah), va.volume};
  return out;
}

}  // namespace corvane::market
