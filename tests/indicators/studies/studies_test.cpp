// The study interface's pieces and the moving-average studies: price sources, period
// keys and runs, exact values, and recomputation from any row equal to a full pass.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "indicators/frame/frame_rows.hpp"
#include "indicators/studies/count_input.hpp"
#include "indicators/studies/moving_averages.hpp"
#include "indicators/studies/script_study.hpp"

namespace corvane::indicators {
namespace {

using protocol::PriceSource;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The four prices are equal, so a study fed such a row sees the same price whether it reads open,
// high, low or close. Trade dates are numbers in yyyymmdd form: 20260105 is 5 January 2026.
FrameRow row_of(double close, double trade_date = 20260105, double volume = 1) {
  FrameRow r;
  r.open = r.high = r.low = r.close = close;
  r.volume = volume;
  r.trade_date = trade_date;
  return r;
}

// Times are nanoseconds, one minute apart, so the rows rise strictly in time; the other fields
// keep the defaults of row_of.
std::vector<FrameRow> closes(std::initializer_list<double> values) {
  std::vector<FrameRow> rows;
  std::int64_t t = 1'797'461'880'000'000'000;
  for (double v : values) {
    rows.push_back(row_of(v));
    rows.back().time = t;
    t += 60'000'000'000;
  }
  return rows;
}

// Copies the rows into a frame of its own, so a caller can go on changing its vector without
// touching a frame made earlier.
FrameRows frame_of(std::span<const FrameRow> rows) {
  FrameRows f(BarSpec{});
  f.mutable_rows().assign(rows.begin(), rows.end());
  return f;
}

// Runs a full pass, from row 0. A failed outcome is reported by EXPECT_TRUE rather than an ASSERT
// macro, because ASSERT returns from the function without a value and this one returns the
// columns.
std::vector<std::vector<double>> run(const IndicatorStudy& s, std::span<const FrameRow> rows) {
  // The study's declared columns come first and its scratch columns follow, so index 0 is the
  // first declared column. Filling with NaN makes a row the study does not write read as "no
  // value" instead of as a price of 0.
  std::vector<std::vector<double>> cols(s.columns().size() + s.scratch_columns(), std::vector<double>(rows.size(), kNaN));
  auto outcome = s.compute(frame_of(rows), cols, 0);
  EXPECT_TRUE(std::holds_alternative<ValuesWritten>(outcome));
  return cols;
}

// The text must be valid JSON with an object at the top, since the parse result is dereferenced
// unchecked.
core::json::Object inputs(std::string_view json) { return core::json::parse(json)->as_object(); }

TEST(PriceSource, ReadsTheSourceInput) {
  struct Case {
    const char* inputs;
    PriceSource source;
  };
  // Two spellings name a source: the exact lower-case string, or an object with that one key and a
  // null value. A wrong type, a wrong case, a non-null value or a second key falls back to close
  // instead of failing.
  const Case cases[] = {
      {R"({})", PriceSource::close},
      {R"({"source":null})", PriceSource::close},
      {R"({"source":3})", PriceSource::close},
      {R"({"source":"ohlc4"})", PriceSource::ohlc4},
      {R"({"source":"OHLC4"})", PriceSource::close},
      {R"({"source":{"hlc3":null}})", PriceSource::hlc3},
      {R"({"source":{"hlc3":true}})", PriceSource::close},
      {R"({"source":{"high":null,"low":null}})", PriceSource::close},
      {R"({"source":["open"]})", PriceSource::close},
  };
  for (const auto& c : cases) EXPECT_EQ(protocol::read_source_input(inputs(c.inputs)), c.source) << c.inputs;
  // The arguments are open, high, low, close. With 1, 4, 2, 3: hl2 is (4 + 2) / 2 = 3, hlc3 is (4
  // + 2 + 3) / 3 = 3 and ohlc4 is 10 / 4 = 2.5.
  EXPECT_EQ(protocol::source_price(PriceSource::hl2, 1, 4, 2, 3), 3);
  EXPECT_EQ(protocol::source_price(PriceSource::hlc3, 1, 4, 2, 3), 3);
  EXPECT_EQ(protocol::source_price(PriceSource::ohlc4, 1, 4, 2, 3), 2.5);
  EXPECT_EQ(protocol::debug_name(PriceSource::ohlc4), "Ohlc4");
  EXPECT_EQ(core::json::to_text(PriceSource::hl2), "\"hl2\"");
}

TEST(CountInput, RoundsRaisesSaturatesOrFallsBack) {
  struct Case {
    const char* inputs;
    std::uint64_t n;
  };
  // A value that is absent or not a number gives the fallback of 20. A number is rounded, 2.5 to
  // 3, then raised to the minimum of 1, so 0 and -7 both give 1. 1e30 stops at the largest 64-bit
  // unsigned value.
  const Case cases[] = {
      {R"({})", 20},          {R"({"length":"9"})", 20}, {R"({"length":null})", 20}, {R"({"length":14})", 14},
      {R"({"length":2.5})", 3}, {R"({"length":-2.5})", 1}, {R"({"length":0})", 1},   {R"({"length":1e30})", 18446744073709551615ull},
      {R"({"length":-7})", 1},  {R"({"length":14.0})", 14},
  };
  for (const auto& c : cases) EXPECT_EQ(read_count(inputs(c.inputs), "length", 20, 1), c.n) << c.inputs;
}

TEST(PeriodKey, SessionsWeeksMonths) {
  // A week's key is the ISO year times 100 plus the ISO week. The ISO year can differ from the
  // calendar year around New Year, which the next two dates show from either side.
  EXPECT_EQ(period_key(Period::week, 20260101), 202601);  // a Thursday: week 1 of its own year
  EXPECT_EQ(period_key(Period::week, 20251229), 202601);  // the Monday before it
  EXPECT_EQ(period_key(Period::week, 20270101), 202653);  // a Friday after a 53-week year
  // A number that is no real date, such as month 13 or day 40, has no ISO week and comes back
  // unchanged as its own key.
  EXPECT_EQ(period_key(Period::week, 20261340), 20261340);
  EXPECT_EQ(period_key(Period::week, 20260140), 20260140);
  EXPECT_EQ(period_key(Period::week, 20260230), 20260230);  // no 30 February
  EXPECT_EQ(period_key(Period::month, 20260831), 202608);
  // NaN and huge values need answers of their own, because converting a double outside the
  // integer's range is undefined in C++. NaN gives 0, a fraction is cut off, and 1e300 stops at
  // the largest value.
  EXPECT_EQ(period_key(Period::session, kNaN), 0);
  EXPECT_EQ(period_key(Period::session, 20260105.7), 20260105);
  EXPECT_EQ(period_key(Period::session, 1e300), std::numeric_limits<std::int64_t>::max());
}

TEST(PeriodRunStart, MonthCases) {
  // Rows 0 and 1 are in August, rows 2 and 3 in September. The change is given as an optional
  // trade date and the first changed row k. Without a date, the answer is the start of the run
  // holding row k - 1, the last unchanged row: k = 3 looks at row 2 and gives 2, while k = 2 looks
  // at row 1 and gives 0.
  std::vector<FrameRow> rows = {row_of(1, 20260828), row_of(1, 20260831), row_of(1, 20260901), row_of(1, 20260902)};
  EXPECT_EQ(period_run_start(rows, {std::nullopt, 3}, Period::month), 2u);
  EXPECT_EQ(period_run_start(rows, {std::nullopt, 2}, Period::month), 0u);
  EXPECT_EQ(period_run_start(rows, {std::nullopt, 4}, Period::month), 2u);  // appending
  EXPECT_EQ(period_run_start(rows, {20260829.0, 4}, Period::month), 0u);   // the change's day reaches August
  EXPECT_EQ(period_run_start(rows, {std::nullopt, 0}, Period::session), 0u);
  EXPECT_EQ(period_run_start(rows, {std::nullopt, 3}, Period::session), 2u);  // row 2 is in its own period
}

// NaN is spelled out by hand so that the text does not depend on the NaN's sign bit. Whole doubles
// print without a fraction, so 2.0 reads "2".
std::string text(const std::vector<double>& v) {
  std::string out;
  for (double x : v) out += (out.empty() ? "" : " ") + (std::isnan(x) ? std::string("NaN") : fmt::format("{}", x));
  return out;
}

TEST(MovingAverages, Values) {
  auto rows = closes({1, 2, 3, 4});
  // The first two rows have fewer than three closes behind them and stay NaN; then (1 + 2 + 3) / 3
  // = 2 and (2 + 3 + 4) / 3 = 3.
  EXPECT_EQ(text(run(Sma(PriceSource::close, 3), rows)[0]), "NaN NaN 2 3");
  // The newest close weighs most: (1·1 + 2·2 + 3·3) / (1 + 2 + 3) = 14 / 6.
  EXPECT_EQ(run(Wma(PriceSource::close, 3), closes({1, 2, 3}))[0][2], 14.0 / 6);
  // With a length of 1 each of the three averages is the price itself. The loop owns these studies
  // and deletes each one after its check.
  for (const IndicatorStudy* s : std::initializer_list<const IndicatorStudy*>{
           new Sma(PriceSource::close, 1), new Ema(PriceSource::close, 1), new Wma(PriceSource::close, 1)}) {
    EXPECT_EQ(text(run(*s, rows)[0]), "1 2 3 4") << s->debug_text();
    delete s;
  }
  // Ema 9: alpha 0.2; row 8 is the mean of rows 0..8.
  std::vector<FrameRow> nine;
  // The closes are squares, 0 to 121. The seed at row 8 is 204 / 9, about 22.67, and row 9 is then
  // 22.67 · 0.8 + 81 · 0.2, about 34.33.
  for (int i = 0; i < 12; ++i) nine.push_back(row_of(i * i));
  auto e = run(Ema(PriceSource::close, 9), nine)[0];
  EXPECT_TRUE(std::isnan(e[7]));
  EXPECT_EQ(e[8], (0.0 + 1 + 4 + 9 + 16 + 25 + 36 + 49 + 64) / 9);
  EXPECT_EQ(e[9], e[8] * (1 - 0.2) + 81 * 0.2);
  // A NaN close at row 10 with n 5.
  std::vector<FrameRow> gap;
  // The windows ending at rows 10 to 14 contain the NaN. Row 15 is the first whose five closes,
  // rows 11 to 15, are whole. The EMA has to seed itself again there from their mean, 113: carried
  // on from a NaN it would stay NaN to the end.
  for (int i = 0; i < 20; ++i) gap.push_back(row_of(i == 10 ? kNaN : 100 + i));
  auto sma = run(Sma(PriceSource::close, 5), gap)[0];
  auto ema = run(Ema(PriceSource::close, 5), gap)[0];
  for (int i = 10; i < 15; ++i) {
    EXPECT_TRUE(std::isnan(sma[i])) << i;
    EXPECT_TRUE(std::isnan(ema[i])) << i;
  }
  EXPECT_EQ(sma[15], (111.0 + 112 + 113 + 114 + 115) / 5);
  EXPECT_EQ(ema[15], (111.0 + 112 + 113 + 114 + 115) / 5);
  // Volume: "volume" from row 0, "ma" from row 19.
  std::vector<FrameRow> vol;
  // Volumes run from 0 to 20, so the first full average, at row 19, is (0 + 1 + ... + 19) / 20 =
  // 190 / 20 = 9.5.
  for (int i = 0; i < 21; ++i) vol.push_back(row_of(1, 20260105, i));
  auto v = run(Volume(20), vol);
  EXPECT_EQ(v[0][0], 0);
  EXPECT_TRUE(std::isnan(v[1][18]));
  EXPECT_EQ(v[1][19], 9.5);
  // Sources: hlc3 of high 3, low 1, close 2 is 2.
  FrameRow r = row_of(2);
  r.high = 3;
  r.low = 1;
  std::vector<FrameRow> one = {r};
  EXPECT_EQ(run(Sma(PriceSource::hlc3, 1), one)[0][0], 2);
  EXPECT_EQ(Sma::from_inputs(inputs(R"({"length":3,"source":"hl2"})")).debug_text(),
            R"(Sma { columns: ["ma"], source: Hl2, n: 3 })");
  EXPECT_EQ(Ema::from_inputs(inputs("{}")).debug_text(), R"(Ema { columns: ["ma"], source: Close, n: 9 })");
}

TEST(MovingAverages, ComputingFromAnyRowEqualsAFullPass) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> price(90, 110);
  std::vector<FrameRow> rows;
  for (int i = 0; i < 300; ++i) {
    FrameRow r;
    r.open = price(rng);
    r.high = r.open + 1;
    r.low = r.open - 1;
    // About one close in 37 is NaN, which also makes that row's hlc3 and ohlc4 NaN, so
    // recomputation has to cross gaps for the averages of price as well as for volume.
    r.close = (rng() % 37 == 0) ? kNaN : price(rng);
    r.volume = (rng() % 41 == 0) ? kNaN : static_cast<double>(rng() % 100);
    rows.push_back(r);
  }
  const Sma sma(PriceSource::hlc3, 20);
  const Ema ema(PriceSource::close, 9);
  const Wma wma(PriceSource::ohlc4, 7);
  const Volume volume(5);
  for (const IndicatorStudy* s : std::initializer_list<const IndicatorStudy*>{&sma, &ema, &wma, &volume}) {
    auto full = run(*s, rows);
    // The changes start at the first row, next to it, at row 19 where the 20-row average has its
    // first possible value, in the middle, and at the last row. 300 is one past the end: no row
    // changes, and the old columns must survive the recomputation.
    for (std::size_t k : {0u, 1u, 19u, 150u, 299u, 300u}) {
      // Change rows from k on, recompute from restart_row, compare with a full pass.
      auto changed = rows;
      for (std::size_t i = k; i < changed.size(); ++i) changed[i].close += 0.5;
      auto expected = run(*s, changed);
      // The old pass's columns stand in for what a caller still holds. Rows below start are kept,
      // so a restart row that came too late would leave stale values, and the comparison below
      // would find them. Scratch columns are compared too.
      auto cols = full;
      const std::size_t start = s->restart_row(changed, {std::nullopt, k});
      s->compute(frame_of(changed), cols, start);
      for (std::size_t c = 0; c < cols.size(); ++c) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
          // Bits are compared because NaN is unequal to itself under ==, and because == would let
          // 0 and -0 pass as the same.
          ASSERT_EQ(std::bit_cast<std::uint64_t>(cols[c][i]), std::bit_cast<std::uint64_t>(expected[c][i]))
              << s->debug_text() << " k " << k << " row " << i;
        }
      }
    }
  }
}

TEST(Failed, ReportsItsReason) {
  // This study has no columns, and compute returns the given reason as an error instead of values.
  // Its restart row is 0 even for a change at row 7.
  Failed f("the indicator's declaration is unreadable: x");
  EXPECT_TRUE(f.columns().empty());
  EXPECT_EQ(f.restart_row({}, {std::nullopt, 7}), 0u);
  auto outcome = f.compute(FrameRows(BarSpec{}), {}, 0);
  ASSERT_TRUE(std::holds_alternative<StudyError>(outcome));
  EXPECT_EQ(core::json::to_text(study_error_value(std::get<StudyError>(outcome))),
            R"({"kind":"invalid","message":"the indicator's declaration is unreadable: x"})");
  EXPECT_EQ(core::json::to_text(study_error_value(script::TimeoutFailure{2000, std::nullopt})),
            R"({"kind":"timeout","line":null,"ms":2000})");
}

TEST(ScriptStudy, LaysTheResultOnItsColumnsByName) {
  const std::string code =
      "export const indicator = { plots: ['ma', 'other', 'missing'] };\n"
      "export function compute(bars) { return { ma: [bars.close[0], Infinity, 3, 4], other: bars.close, missing: [1, 1, 1, 1] }; }";
  // The study asks for "ma" and "none". Results are matched by name, so "other" and "missing" are
  // dropped, and "none", which the script does not return, becomes NaN throughout.
  ScriptStudy s(code, {}, {"ma", "none"});
  auto rows = closes({5, 6, 7, 8});
  // The columns start as zeros and compute is told to start at row 3, yet rows 0 to 2 change as
  // well: the result covers the whole column. The script's Infinity is stored as NaN.
  std::vector<std::vector<double>> cols(2, std::vector<double>(4, 0));
  auto outcome = s.compute(frame_of(rows), cols, 3);
  ASSERT_TRUE(std::holds_alternative<ValuesWritten>(outcome));
  EXPECT_EQ(text(cols[0]), "5 NaN 3 4");
  EXPECT_EQ(text(cols[1]), "NaN NaN NaN NaN");
  EXPECT_EQ(s.min_interval(), std::chrono::seconds(1));

  ScriptStudy two("export const indicator = { plots: ['ma'] };\nexport function compute() { return [1, 2]; }", {}, {"ma"});
  // The nines make a partial write visible: the script returns two values for four bars, and the
  // error must come before the column is touched.
  std::vector<std::vector<double>> keep(1, std::vector<double>(4, 9));
  auto failed = two.compute(frame_of(rows), keep, 0);
  ASSERT_TRUE(std::holds_alternative<StudyError>(failed));
  EXPECT_EQ(script::one_line(std::get<StudyError>(failed)), "plot 'ma' has 2 values; there are 4 bars");
  EXPECT_EQ(text(keep[0]), "9 9 9 9");  // a failed run leaves the columns as they were

  // A script that draws gives a different outcome, ObjectsResult instead of ValuesWritten, so a
  // caller has to handle both as success.
  ScriptStudy draws("export const indicator = { plots: ['ma'] };\n"
                    "export function compute(bars) { draw.label(bars.time[0], 1, 'x'); return bars.close; }",
                    {}, {"ma"});
  auto drawn = draws.compute(frame_of(rows), cols, 0);
  ASSERT_TRUE(std::holds_alternative<ObjectsResult>(drawn));
  const auto& objects = std::get<ObjectsResult>(drawn);
  EXPECT_EQ(objects.objects.labels.size(), 1u);
  EXPECT_EQ(objects.size, 104 + objects.text.size() + objects.logs.size());
}

// A script's ta.ema of a bar column and the native study of the same source give the
// same doubles: through a gap, a window of -0 closes, and lengths from 1 past the rows.
TEST(ScriptStudy, EmaOfAColumnEqualsTheNativeStudyBitForBit) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> price(90, 110);
  std::vector<FrameRow> rows;
  for (int i = 0; i < 300; ++i) {
    // NaN at rows 40, 41 and 200, -0 at rows 100 to 109, a random price elsewhere. The -0 rows
    // matter to the bit comparison: with a length of 1, e · 0 + -0 · 1 gives +0 for a positive e,
    // where copying the close would give -0.
    const double c = i == 40 || i == 41 || i == 200 ? kNaN : i >= 100 && i < 110 ? -0.0 : price(rng);
    FrameRow r = row_of(c);
    r.high = c + 0.75;
    r.low = c - 0.5;
    r.time = 1'797'461'880'000'000'000 + std::int64_t{i} * 60'000'000'000;
    rows.push_back(r);
  }
  for (const auto& [source, native_source] :
       {std::pair{"close", PriceSource::close}, std::pair{"hlc3", PriceSource::hlc3}}) {
    // The longest run without a gap is rows 42 to 199, which is 158 rows, so lengths from 299 up
    // have no full window of prices.
    for (int n : {1, 3, 9, 20, 299, 300, 301}) {
      SCOPED_TRACE(std::string(source) + " " + std::to_string(n));
      // Doubled braces are how fmt writes a literal brace; the two single pairs take the column
      // name and the length.
      ScriptStudy script(fmt::format("export const indicator = {{ plots: ['ema'] }};\n"
                                     "export function compute(bars) {{ return {{ ema: ta.ema(bars.{}, {}) }}; }}",
                                     source, n),
                         {}, {"ema"});
      const auto got = run(script, rows)[0];
      const auto want = run(Ema(native_source, static_cast<std::uint64_t>(n)), rows)[0];
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i])) << "row " << i;
      }
    }
  }
}

// The mark, trade date and session flag take no part in equality. Prices compare by bits, so 0
// differs from -0 while two equal NaNs match, and print sums that are present but default differ
// from absent ones.
TEST(FrameRow, EqualityIsBitForBitOverTheBarAndItsOrderFlow) {
  FrameRow a = row_of(1), b = row_of(1);
  b.mark = 5;
  b.trade_date = 1;
  b.opens_session = true;
  EXPECT_TRUE(FrameRow::eq(a, b));
  b.close = -0.0;
  a.close = 0.0;
  EXPECT_FALSE(FrameRow::eq(a, b));
  a = row_of(kNaN);
  b = row_of(kNaN);
  EXPECT_TRUE(FrameRow::eq(a, b));
  b.print_sums = PrintSums{};
  EXPECT_FALSE(FrameRow::eq(a, b));
  // Buy volume: a column only when some row has one.
  auto rows = closes({1, 2});
  EXPECT_FALSE(script_columns(rows, core::SessionCalendar::crypto24x7).buy_volume.has_value());
  rows[1].buy_volume = 1;
  auto cols = script_columns(rows, core::SessionCalendar::crypto24x7);
  ASSERT_TRUE(cols.buy_volume.has_value());
  // Scripts see times in seconds, while the rows hold nanoseconds.
  EXPECT_EQ(cols.time[0], 1'797'461'880.0);
}

}  // namespace
}  // namespace corvane::indicators
