// Every native study over random half-hour rows of two months (footprints, print sums,
// sessions, weeks and months): after the rows change from row k, recomputing from the
// study's restart row over the columns of the old pass equals a full pass bit for bit.
#include <gtest/gtest.h>

#include <random>

#include "core/json/json.hpp"
#include "indicators/studies/native_study.hpp"
#include "indicators/study_rows.hpp"

namespace corvane::indicators {
namespace {

using namespace testing;

// The same seed gives the same rows within one build. Times when the calendar is closed produce no
// row, so neighbouring rows can be more than half an hour apart.
std::vector<FrameRow> random_rows(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<FrameRow> rows;
  const auto cal = core::SessionCalendar::cme_equity_index;
  double price = 4500;
  for (std::int64_t t = ny(2026, 11, 1, 18, 0); t < ny(2027, 1, 8, 17, 0); t += 30 * kMinute) {
    if (!core::is_open(cal, core::Timestamp(t))) continue;
    price += (u(rng) - 0.5) * 8;
    FrameRow r = bar_at(t, price, price + u(rng) * 4, price - u(rng) * 4, price + (u(rng) - 0.5) * 4,
                        u(rng) < 0.05 ? 0 : std::floor(u(rng) * 1000));
    // Just the close is lost; open, high and low stay numbers.
    if (u(rng) < 0.02) r.close = kNaN;
    if (u(rng) < 0.85) {
      // Delta stays within about 30% of the volume, since (u - 0.5) · 0.6 lies between -0.3 and
      // 0.3.
      const double delta = std::floor((u(rng) - 0.5) * r.volume * 0.6);
      const bool extremes = u(rng) < 0.7;
      // The extremes enclose both 0 and the final delta: a delta of -12 gives a high of 5 and a
      // low of -17. Otherwise both are NaN.
      r.footprint = BarFootprint{r.volume, delta, extremes ? std::max(delta, 0.0) + 5 : kNaN,
                                 extremes ? std::min(delta, 0.0) - 5 : kNaN};
    }
    // The extra 3 keeps the variance positive: (v·p² + 3) / v - p² = 3 / v. Some traded bars have
    // no sums, so VWAP also meets sessions it must weigh by typical prices.
    if (u(rng) < 0.97 && r.volume > 0) r.print_sums = PrintSums{r.volume, r.volume * price, r.volume * price * price + 3};
    rows.push_back(r);
  }
  return rows;
}

TEST(NativeStudies, RecomputingFromTheRestartRowEqualsAFullPass) {
  struct Layer {
    const char* kind;
    const char* inputs;
  };
  // Studies that take a period, reset or smoothing appear once for several of its settings, since
  // each can need a different restart row.
  const Layer layers[] = {
      {"vwap", R"({"band1":true,"band2":true,"mult2":0.5})"},
      {"vwap", R"({"period":"week","band3":true})"},
      {"vwap", R"({"period":"month","band1":true})"},
      {"delta", R"({})"},
      {"delta", R"({"reset":"chart"})"},
      {"opening_range", R"({"minutes":30})"},
      {"opening_range", R"({"open":"session","minutes":90,"extensions":"range"})"},
      {"effort", R"({"minBars":1,"keepPercent":20,"maxBarSeconds":0})"},
      {"rsi", R"({"length":5})"},
      {"macd", R"({"fast":3,"slow":7,"signal":4})"},
      {"stochastic", R"({"length":6,"smoothK":2,"smoothD":3})"},
      {"atr", R"({"smoothing":"rma"})"},
      {"atr", R"({"smoothing":"ema","length":4})"},
      {"atr", R"({"smoothing":"wma","length":4})"},
      {"atr", R"({"smoothing":"sma","length":4})"},
      {"bollinger", R"({"length":5,"mult":1.5,"source":"hlc3"})"},
      {"volume", R"({"maLength":3})"},
  };
  const BarSpec spec{core::Timeframe{30, core::TimeUnit::minutes}, false, core::SessionCalendar::cme_equity_index};
  const auto rows = random_rows(11);
  const auto before = frame_of(rows, spec);
  ASSERT_GT(before.size(), 2000u);
  for (const auto& layer : layers) {
    const auto study = native_study(layer.kind, core::json::parse(layer.inputs)->as_object());
    ASSERT_TRUE(study) << layer.kind;
    const auto old_columns = run_study(*study, before);
    // The last k equals the row count, so nothing changes and the old columns must still come out
    // right.
    for (std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{30}, before.size() / 3, before.size() / 2 + 7,
                          before.size() - 1, before.size()}) {
      auto changed = rows;
      for (std::size_t i = k; i < changed.size(); ++i) {
        changed[i].close += 0.25;
        changed[i].high += 0.5;
        if (changed[i].footprint) changed[i].footprint->delta += 1;
        // Adding volume · 0.25 moves the bar's average traded price by 0.25, the same step as its
        // close.
        if (changed[i].print_sums) changed[i].print_sums->price_size += changed[i].print_sums->volume * 0.25;
      }
      const auto after = frame_of(changed, spec);
      const auto expected = run_study(*study, after);
      auto cols = old_columns;
      // The date comes from the frame's own rows; past the last row there is none to give.
      const RowChange change{k < after.size() ? std::optional(after.rows()[k].trade_date) : std::nullopt, k};
      const std::size_t start = study->restart_row(after.rows(), change);
      // A start beyond k would leave changed rows with their old values.
      ASSERT_LE(start, k);
      study->compute(after, cols, start);
      std::string where;
      EXPECT_TRUE(same_bits(cols, expected, &where)) << study->debug_text() << " k " << k << ": " << where;
    }
  }
}

}  // namespace
}  // namespace corvane::indicators
