#include "indicators/studies/vwap.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>

#include "indicators/frame/frame_rows.hpp"
#include "indicators/studies/count_input.hpp"
#include "indicators/studies/debug_text.hpp"
#include "market/orderflow/vwap.hpp"

namespace corvane::indicators {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kColumns = 7;
constexpr std::size_t kWeight = kColumns, kPriceWeight = kColumns + 1, kPrice2Weight = kColumns + 2,
                      kWeighing = kColumns + 3, kAllColumns = kColumns + 4;
// How a row's period is weighed, as kept in the weighing column (NaN: the period has no
// values).
constexpr double kOnTypicalPrices = 0, kOnPrintSums = 1;

// A bar that traded without its prints: it turns its whole period to typical prices.
bool without_prints(const FrameRow& r) { return !(r.print_sums && r.print_sums->volume > 0) && !(r.volume <= 0); }

// Whether row `r` lies in the period `key` of its neighbour `n`.
bool in_period(const FrameRow& r, const FrameRow& n, Period period, std::int64_t key) {
  return r.trade_date == n.trade_date || period_key(period, r.trade_date) == key;
}

// Whether the period of row `k - 1` holds a bar without prints at or before `k - 2`: such a
// bar is never the frame's newest while row k - 1 stays, so the period stays on typical
// prices.
bool typical_through(std::span<const FrameRow> rows, std::size_t k, Period period) {
  if (k < 2 || k > rows.size()) return false;
  const std::int64_t key = period_key(period, rows[k - 1].trade_date);
  for (std::size_t j = k - 1; j-- > 0;) {
    if (!in_period(rows[j], rows[j + 1], period, key)) return false;
    if (without_prints(rows[j])) return true;
  }
  return false;
}

// A bar's weight on print sums: its sums when it has prints, else nothing (a bar that did
// not trade, or the newest bar still forming).
bool weighs_sums(const FrameRow& r) { return r.print_sums && r.print_sums->volume > 0; }

// A period's running sums, added as the order-flow VWAP adds them, so that sums carried on
// from a row are those of a full pass.
struct RunningSums {
  double w = 0, s1 = 0, s2 = 0;

  // Adds the row on typical prices or on print sums.
  void accumulate(const FrameRow& r, bool typical) {
    if (typical) {
      const double tp = (r.high + r.low + r.close) / 3;
      w += r.volume;
      s1 += r.volume * tp;
      s2 += r.volume * tp * tp;
    } else if (weighs_sums(r)) {
      w += r.print_sums->volume;
      s1 += r.print_sums->price_size;
      s2 += r.print_sums->price2_size;
    } else {
      w += 0.0;
      s1 += 0.0;
      s2 += 0.0;
    }
  }

  // Adds the row; answers its point.
  market::VwapPoint add(const FrameRow& r, bool typical) {
    accumulate(r, typical);
    return market::vwap_point(w, s1, s2, (r.high + r.low + r.close) / 3, typical);
  }
};

// The scratch columns hold a row's running sums and weighing only where a later pass may
// carry on from: each period's first row and every 64th row. Written on every row they
// were four of the pass's eleven streams of stores; a pass that carries on re-adds at most
// 63 rows instead.
constexpr std::size_t kKeptEvery = 64;

bool keeps_sums_at(std::size_t row, bool opens_period) { return opens_period || row % kKeptEvery == kKeptEvery - 1; }

// The nearest row at or before `last`, in its period, whose sums the scratch columns hold.
std::size_t kept_row(std::span<const FrameRow> rows, std::size_t last, Period period) {
  const std::int64_t key = period_key(period, rows[last].trade_date);
  std::size_t j = last;
  while (j > 0 && !keeps_sums_at(j, false) && in_period(rows[j - 1], rows[j], period, key)) --j;
  return j;
}

// The first row of the run of rows up to `last` in its period.
std::size_t period_first_row(std::span<const FrameRow> rows, std::size_t last, Period period) {
  const std::int64_t key = period_key(period, rows[last].trade_date);
  std::size_t first = last;
  while (first > 0 && in_period(rows[first - 1], rows[first], period, key)) --first;
  return first;
}

// How the full pass weighs the period of rows [first, ...) now: on print sums when no bar
// in it traded without prints, or when only the frame's newest bar did and it has no sums
// record at all (it weighs nothing); otherwise on typical prices.
double weighing_now(std::span<const FrameRow> rows, std::size_t first, Period period) {
  const std::size_t n = rows.size();
  const std::int64_t key = period_key(period, rows[first].trade_date);
  std::size_t end = first + 1;
  while (end < n && in_period(rows[end], rows[end - 1], period, key)) ++end;
  for (std::size_t j = first; j < end; ++j) {
    if (!without_prints(rows[j])) continue;
    const bool forming = j + 1 == n && !rows[j].print_sums;
    if (!forming) return kOnTypicalPrices;
  }
  return kOnPrintSums;
}

}  // namespace

std::size_t Vwap::restart_row(std::span<const FrameRow> rows, const RowChange& change) const {
  return std::min(change.first_row, rows.size());
}

std::optional<std::size_t> Vwap::changed_below(const FrameRows& frame, std::span<const std::vector<double>> columns,
                                               std::size_t computed) const {
  const auto rows = frame.rows();
  if (computed == 0 || computed > rows.size() || columns.size() < kAllColumns || columns[kWeighing].size() < computed)
    return std::nullopt;
  const double kept = columns[kWeighing][kept_row(rows, computed - 1, period_)];
  if (std::isnan(kept)) return std::nullopt;  // a period without values stays so
  if (kept == kOnTypicalPrices && typical_through(rows, computed, period_)) return std::nullopt;
  const std::size_t first = period_first_row(rows, computed - 1, period_);
  if (weighing_now(rows, first, period_) == kept) return std::nullopt;
  return first;
}

const char* period_name(Period p) {
  switch (p) {
    case Period::session: return "Session";
    case Period::week: return "Week";
    case Period::month: return "Month";
  }
  return "Session";
}

std::optional<double> vwap_band_input(const core::json::Object& inputs, int i) {
  const std::string digit = std::to_string(i);
  const core::json::Value* on = inputs.find("band" + digit);
  if (!on || !on->is_bool() || !on->as_bool()) return std::nullopt;
  return read_real(inputs, "mult" + digit, static_cast<double>(i));
}

Vwap Vwap::from_inputs(const core::json::Object& inputs) {
  Period period = Period::session;
  if (input_is(inputs, "period", "week")) period = Period::week;
  else if (input_is(inputs, "period", "month")) period = Period::month;
  return Vwap(period, {vwap_band_input(inputs, 1), vwap_band_input(inputs, 2), vwap_band_input(inputs, 3)});
}

std::string Vwap::debug_text() const {
  return debug::record("Vwap", {{"columns", debug::strings(columns_)},
                                {"period", period_name(period_)},
                                {"bands", debug::list({debug::option(bands_[0]), debug::option(bands_[1]),
                                                       debug::option(bands_[2])})}});
}

namespace {

// A pass over the rows is bound by how fast they come in from memory, not by its sums or
// its stores: a row is 160 bytes and takes some 50 instructions, so too few rows' loads
// are under way at once. Each row asks for the parts the pass reads of the row 16 ahead
// (a prefetch never faults: past the last row it costs nothing).
[[gnu::always_inline]] inline void prefetch_row_ahead(const FrameRow& r) {
  constexpr std::uintptr_t kAhead = 16 * sizeof(FrameRow);
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(&r.print_sums) + kAhead));
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(&r.trade_date) + kAhead));
}

// Where a pass writes its points and running sums: the vwap column, the `Bands` bands
// asked for (each its multiple and its two columns) and the four scratch columns (on the
// rows that keep sums). Held by value in the pass, so that the row loop keeps the addresses
// in registers; with the number of bands a constant, a row's stores are straight code.
template <std::size_t Bands>
struct PointColumns {
  double* vwap;
  std::array<double, Bands> k;
  std::array<double*, Bands> upper;
  std::array<double*, Bands> lower;
  double* weight;
  double* price_weight;
  double* price2_weight;
  double* weighing;

  [[gnu::always_inline]] void put(std::size_t row, const market::VwapPoint& p) const {
    vwap[row] = p.vwap;
    for (std::size_t b = 0; b < Bands; ++b) {
      upper[b][row] = p.vwap + p.deviation * k[b];
      lower[b][row] = p.vwap - p.deviation * k[b];
    }
  }
  [[gnu::always_inline]] void keep(std::size_t row, double w, double s1, double s2, double how) const {
    weight[row] = w;
    price_weight[row] = s1;
    price2_weight[row] = s2;
    weighing[row] = how;
  }
};

// Vwap::compute from `start`, its points written through `out`. Flattened: with the
// order-flow pass left out of line, each row read the columns' addresses and the bands'
// multiples back from memory.
template <std::size_t Bands>
[[gnu::flatten]] void vwap_rows(const FrameRows& frame, std::span<std::vector<double>> columns, std::size_t start,
                                Period period, const PointColumns<Bands> out) {
  const auto rows = frame.rows();
  const std::size_t n = rows.size();
  std::size_t i = start;
  if (i > 0 && i < n && in_period(rows[i], rows[i - 1], period, period_key(period, rows[i - 1].trade_date))) {
    // Inside a period: carry its sums on from the row before, weighed as its period is (the
    // caller has asked changed_below whether that weighing still holds). They are made from
    // the nearest row before that keeps them, with the rows after it added again.
    const std::int64_t key = period_key(period, rows[i - 1].trade_date);
    const std::size_t from = kept_row(rows, i - 1, period);
    const double kept = out.weighing[from];
    RunningSums sums{out.weight[from], out.price_weight[from], out.price2_weight[from]};
    if (!std::isnan(kept))
      for (std::size_t j = from + 1; j < i; ++j) sums.accumulate(rows[j], kept == kOnTypicalPrices);
    for (; i < n && in_period(rows[i], rows[i - 1], period, key); ++i) {
      if (std::isnan(kept)) {
        for (std::size_t c = 0; c < kAllColumns; ++c) columns[c][i] = kNaN;
        continue;
      }
      const market::VwapPoint point = sums.add(rows[i], kept == kOnTypicalPrices);
      out.put(i, point);
      if (keeps_sums_at(i, false)) out.keep(i, sums.w, sums.s1, sums.s2, kept);
    }
  }
  while (i < n) {
    if (!frame.starts_period(i, period)) {
      // The period's first bar is not held: its sums are unknown.
      const std::int64_t key = period_key(period, rows[i].trade_date);
      std::size_t m = i + 1;
      while (m < n && (rows[m].trade_date == rows[m - 1].trade_date || period_key(period, rows[m].trade_date) == key))
        ++m;
      for (std::size_t c = 0; c < kAllColumns; ++c)
        for (std::size_t j = i; j < m; ++j) columns[c][j] = kNaN;
      i = m;
      continue;
    }
    // The period's rows are handed to the order-flow VWAP in place, as its bar records and
    // print sums; its points land in the columns.
    const std::int64_t key = period_key(period, rows[i].trade_date);
    const FrameRow* const period_rows = rows.data() + i;
    std::size_t weightless = n;  // the row that weighs nothing whatever its volume
    const auto in_period = [period_rows, key, period](std::size_t j) {
      return period_rows[j].trade_date == period_rows[j - 1].trade_date ||
             period_key(period, period_rows[j].trade_date) == key;
    };
    const auto bar = [period_rows, &weightless, i](std::size_t j) {
      const FrameRow& r = period_rows[j];
      prefetch_row_ahead(r);
      return market::VwapBar{r.time, r.high, r.low, r.close, i + j == weightless ? 0.0 : r.volume, 0};
    };
    const auto sums = [period_rows](std::size_t j) -> std::optional<market::PrintSums> {
      const FrameRow& r = period_rows[j];
      if (!r.print_sums) return std::nullopt;
      return market::PrintSums{r.time, true, r.print_sums->volume, r.print_sums->price_size, r.print_sums->price2_size};
    };
    // Each row's point, and the period's running sums and weighing through it (carried on
    // from a row when a later compute starts inside the period), in the same pass.
    const auto put = [out, i](std::size_t j, const market::VwapPoint& p, double w, double s1, double s2) {
      out.put(i + j, p);
      if (keeps_sums_at(i + j, j == 0)) out.keep(i + j, w, s1, s2, p.typical_price ? kOnTypicalPrices : kOnPrintSums);
    };
    const std::size_t m = i + market::anchored_vwap_period(n - i, in_period, bar, sums, put);
    // The newest row may still be forming: without its sums it does not decide whether the
    // period is whole, and weighs nothing when the rest is.
    if (m == n && !rows[n - 1].print_sums) {
      bool complete = true;
      for (std::size_t j = i; j + 1 < n && complete; ++j)
        complete = rows[j].volume <= 0 || (rows[j].print_sums && rows[j].print_sums->volume > 0);
      if (complete) {
        weightless = n - 1;
        market::anchored_vwap_period(n - i, in_period, bar, sums, put);
      }
    }
    i = m;
  }
}

template <std::size_t Bands>
void vwap_rows_with(const FrameRows& frame, std::span<std::vector<double>> columns, std::size_t start, Period period,
                    const std::array<std::optional<double>, 3>& asked) {
  PointColumns<Bands> out{};
  out.vwap = columns[0].data();
  std::size_t b = 0;
  for (std::size_t a = 0; a < 3; ++a) {
    if (!asked[a]) continue;
    out.k[b] = *asked[a];
    out.upper[b] = columns[1 + 2 * a].data();
    out.lower[b] = columns[2 + 2 * a].data();
    ++b;
  }
  out.weight = columns[kWeight].data();
  out.price_weight = columns[kPriceWeight].data();
  out.price2_weight = columns[kPrice2Weight].data();
  out.weighing = columns[kWeighing].data();
  vwap_rows(frame, columns, start, period, out);
}

}  // namespace

ComputeOutcome Vwap::compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                             std::size_t start) const {
  assert(columns.size() >= kAllColumns);
  const std::size_t n = frame.rows().size();
  std::size_t band_count = 0;
  // The bands asked for are written per row; the others are NaN from `start` on.
  for (std::size_t b = 0; b < 3; ++b) {
    if (bands_[b]) {
      ++band_count;
      continue;
    }
    for (std::size_t c = 1 + 2 * b; c <= 2 + 2 * b; ++c)
      for (std::size_t j = start; j < n; ++j) columns[c][j] = kNaN;
  }
  switch (band_count) {
    case 0: vwap_rows_with<0>(frame, columns, start, period_, bands_); break;
    case 1: vwap_rows_with<1>(frame, columns, start, period_, bands_); break;
    case 2: vwap_rows_with<2>(frame, columns, start, period_, bands_); break;
    default: vwap_rows_with<3>(frame, columns, start, period_, bands_); break;
  }
  return ValuesWritten{};
}

}  // namespace corvane::indicators
