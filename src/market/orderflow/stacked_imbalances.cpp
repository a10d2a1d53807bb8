/*
 * Finds the rows of footprint bars where one side outweighs its diagonal opposite and joins
 * neighbouring ones into stacks. `stacked_imbalances` converts the settings once, then for each
 * bar feeds the ordered output of `imbalanced_rows` into `stack_imbalances`. Both turn prices into
 * integer row numbers through `nearest_index`, so adjacent means one apart in that index.
 */
#include "market/orderflow/stacked_imbalances.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

namespace corvane::market {

namespace {

// round(price / row), halves to even; 0 when the row is zero or it does not fit.
std::int64_t nearest_index(const core::Price& price, const core::Price& row) {
  if (row.is_zero()) return 0;
  const auto q = price.checked_div(row);
  if (!q) return 0;
  // A price of 100.50 with rows of 0.25 gives index 402.
  return q->round_dp(0, core::RoundingMode::kHalfEven).to_i64().value_or(0);
}

core::ExactDecimal converted(double v, core::ExactDecimal fallback, bool at_least_zero) {
  auto d = core::decimal_from_f64(v);
  if (!d) return fallback;
  if (at_least_zero && d->negative()) return core::ExactDecimal{};
  return *d;
}

struct Sides {
  core::Qty bid;
  core::Qty ask;
  core::Price price;
};

}  // namespace

ImbalanceRule ImbalanceRule::from(const ImbalanceParams& p) {
  return {converted(p.ratio, core::ExactDecimal(3), false), converted(p.min_volume, core::ExactDecimal(5), true),
          converted(p.min_difference, core::ExactDecimal{}, true), p.include_zero};
}

bool is_imbalance(const core::ExactDecimal& a, const core::ExactDecimal& b, const ImbalanceRule& rule) {
  if (a <= core::ExactDecimal{}) return false;
  if (a < rule.min_volume) return false;
  const auto diff = a.checked_sub(b);
  if (!diff || *diff < rule.min_difference) return false;
  // Against zero the ratio test would pass for whatever volume got this far, so `include_zero`
  // decides instead.
  if (b.is_zero()) return rule.include_zero;
  // Multiplying avoids a rounded quotient: with ratio 3 and `b` at 4, an `a` of 12 passes and 11
  // does not.
  const auto needed = b.checked_mul(rule.ratio);
  if (!needed) return false;  // b x ratio past the decimal range: nothing reaches it
  return a >= *needed;
}

std::vector<ImbalancedRow> imbalanced_rows(const CompactFootprint& bar, const ImbalanceRule& rule) {
  std::vector<ImbalancedRow> out;
  std::map<std::int64_t, Sides> rows;
  // The map sorts the cells by row; of two cells that round to one index, the later replaces the
  // earlier.
  for (const auto& cell : bar.cells) rows[nearest_index(cell.price, bar.row)] = {cell.bid, cell.ask, cell.price};
  if (rows.empty()) return out;
  const auto first = rows.begin()->first;
  const auto last = rows.rbegin()->first;
  const core::Qty zero;
  const auto bid_at = [&](std::int64_t u) -> const core::Qty& {
    auto it = rows.find(u);
    return it == rows.end() ? zero : it->second.bid;
  };
  const auto ask_at = [&](std::int64_t u) -> const core::Qty& {
    auto it = rows.find(u);
    return it == rows.end() ? zero : it->second.ask;
  };
  for (const auto& [u, sides] : rows) {
    if (u > first && is_imbalance(sides.ask, bid_at(u - 1), rule)) out.push_back({sides.price, ImbalanceSide::buy});
    if (u < last && is_imbalance(sides.bid, ask_at(u + 1), rule)) out.push_back({sides.price, ImbalanceSide::sell});
  }
  return out;
}

std::vector<ImbalanceStack> stack_imbalances(const CompactFootprint& bar, std::span<const ImbalancedRow> rows,
                                             std::uint32_t min_rows) {
  min_rows = std::max<std::uint32_t>(min_rows, 1);
  std::vector<ImbalanceStack> out;
  for (const auto side : {ImbalanceSide::buy, ImbalanceSide::sell}) {
    std::optional<ImbalanceStack> run;
    std::int64_t previous = 0;
    const auto close = [&] {
      if (run && run->rows >= min_rows) out.push_back(*run);
      run.reset();
    };
    // Relies on ascending prices, as `imbalanced_rows` returns them: only the index right after
    // `previous` extends a run.
    for (const auto& row : rows) {
      if (row.side != side) continue;
      const auto index = nearest_index(row.price, bar.row);
      // The limit check keeps `previous + 1` from overflowing. Indexes 10, 11, 12 and 14 make a
      // run of three and a run of one, which the default minimum drops.
      if (run && previous != std::numeric_limits<std::int64_t>::max() && index == previous + 1) {
        run->high = row.price;
        ++run->rows;
      } else {
        close();
        run = ImbalanceStack{row.price, row.price, 1, side};
      }
      previous = index;
    }
    // The last run of a side has no later row to close it.
    close();
  }
  // Buy runs were added first, so a stable sort keeps them ahead of sell runs at an equal low.
  std::stable_sort(out.begin(), out.end(), [](const ImbalanceStack& a, const ImbalanceStack& b) { return a.low < b.low; });
  return out;
}

std::vector<StackedImbalance> stacked_imbalances(std::span<const CompactFootprint> bars,
                                                 const ImbalanceParams& params) {
  const auto rule = ImbalanceRule::from(params);
  std::vector<StackedImbalance> out;
  for (const auto& bar : bars) {
    const auto rows = imbalanced_rows(bar, rule);
    for (const auto& s : stack_imbalances(bar, rows)) out.push_back({bar.t, s.side, s.low, s.high, s.rows});
  }
  return out;
}

}  // namespace corvane::market
