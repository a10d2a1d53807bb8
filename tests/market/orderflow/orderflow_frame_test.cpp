// The order-flow frame: the windowed print read over a scripted window reader (window
// widths, the overfull second, gaps cut and merged, the aggressor source), the days to
// load, their coverage, and the footprint operations the tools share (regroup, point of
// control, figures and the per-bar summary).
#include <gtest/gtest.h>

#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "market/orderflow/flow_frame.hpp"
#include "market/orderflow/footprint_builder.hpp"
#include "market/orderflow/print_scan.hpp"
#include "support/io_loop.hpp"

namespace corvane::market {
namespace {

// Runs scan_windows over a made-up tape and checks the functions that work on loaded days and
// footprints. A scan test fills a ScriptedWindows with a print density or gaps, sends it through
// scan, which runs the coroutine to its result on an io_context, and compares that result with the
// windows the reader was asked for. The footprint tests build bars with bar_of and pass them to
// regroup, poc_of_rows, flow_summary and figures.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;

core::ExactDecimal dec(const char* text) { return *core::parse_decimal_text(text); }

// A reader over a density: `count(from, to)` prints in [from, to), each at `from`; the
// windows asked are kept.
struct ScriptedWindows {
  std::function<std::uint64_t(std::int64_t, std::int64_t)> count;
  std::function<std::vector<store::TimeSpan>(std::int64_t, std::int64_t)> gaps;
  std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> asked;
  core::AggressorSource source = core::AggressorSource::exchange;

  WindowRead reader() {
    // The lambda holds `this` and is itself a coroutine, so both this object and the returned
    // function have to stay alive until the read has finished; scan keeps the function in a local
    // for that.
    return [this](std::int64_t from, std::optional<std::int64_t> to,
                  std::uint64_t limit) -> boost::asio::awaitable<MarketResult<PrintsRead>> {
      asked.emplace_back(from, to);
      PrintsRead r;
      const auto end = to.value_or(std::numeric_limits<std::int64_t>::max());
      // A window denser than the limit comes back as exactly `limit` prints, and such a full read
      // is the sign by which the scan knows it has to narrow the window.
      const auto n = std::min<std::uint64_t>(count ? count(from, end) : 0, limit);
      core::Print p;
      p.time = from;
      p.aggressor_source = source;
      r.prints.assign(n, p);
      if (gaps) r.gaps = gaps(from, end);
      co_return r;
    };
  }
};

MarketResult<PrintScan> scan(boost::asio::io_context& io, ScriptedWindows& w, std::int64_t from, std::int64_t to,
                             bool open_end = false, std::uint64_t* visited = nullptr) {
  auto read = w.reader();
  PrintVisitor visit = [visited](const core::Print&) {
    if (visited) ++*visited;
  };
  return testing::run_task(io, scan_windows(read, "NQZ6.CME", from, to, open_end, visit));
}

TEST(ScanWindows, AFullWindowIsReadAgainAsItsFirstHalfThenWidensBack) {
  boost::asio::io_context io;
  ScriptedWindows w;
  // 200,000 prints in the first half hour, 100,000 in the second.
  w.count = [](std::int64_t a, std::int64_t b) {
    std::uint64_t n = 0;
    if (a < 30 * kMinute && b > 0) n += 200'000;
    if (a < kHour && b > 30 * kMinute) n += 100'000;
    return n;
  };
  std::uint64_t visited = 0;
  // [0, 1h) holds 300,000 prints and comes back full, so it is dropped and halved; [0, 30m) holds
  // 200,000 and is accepted. The width then returns to an hour for [30m, 90m), and the last window
  // is cut at the end of the span.
  auto got = scan(io, w, 0, 2 * kHour, false, &visited);
  ASSERT_TRUE(got) << got.error().text;
  using W = std::pair<std::int64_t, std::optional<std::int64_t>>;
  EXPECT_EQ(w.asked, (std::vector<W>{{0, kHour}, {0, 30 * kMinute}, {30 * kMinute, 90 * kMinute},
                                     {90 * kMinute, 2 * kHour}}));
  EXPECT_EQ(got->prints, 300'000u);
  EXPECT_EQ(visited, 300'000u);  // the dropped read's prints never reached the visitor
}

TEST(ScanWindows, ASecondOfAFullReadFailsNamingTheLimitAndTheSecond) {
  boost::asio::io_context io;
  ScriptedWindows w;
  const std::int64_t burst = 1'797'433'200 * kSecond;  // 2026-12-16 15:00 UTC
  // The burst sits on the first nanosecond of the span, so every first half still holds it and the
  // halving cannot step round it.
  w.count = [burst](std::int64_t a, std::int64_t b) -> std::uint64_t { return a <= burst && b > burst ? 250'000 : 0; };
  auto got = scan(io, w, burst, burst + kHour);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "more than 250000 prints of NQZ6.CME within a second at 2026-12-16T15:00:00+00:00");
  EXPECT_EQ(got.error().kind, MarketError::Kind::unavailable);
  EXPECT_TRUE(got.error().into_tool_error().retryable);
  // Halved from an hour down to the second, through two seconds.
  ASSERT_GE(w.asked.size(), 2u);
  EXPECT_EQ(w.asked.back(), (std::pair<std::int64_t, std::optional<std::int64_t>>{burst, burst + kSecond}));
  // 3,600 s halved eleven times is 1.7578125 s. The next half would be under a second and is
  // raised to one second, the narrowest window tried; when that is full too, the scan fails.
  EXPECT_EQ(w.asked[w.asked.size() - 2].second, burst + 1'757'812'500);  // the last window over a second
}

TEST(ScanWindows, GapsAreCutToTheirWindowsAndMergedAcrossThem) {
  boost::asio::io_context io;
  ScriptedWindows w;
  // Each read reports a gap reaching past its window: the last 10 minutes of the window
  // and 10 minutes beyond.
  w.gaps = [](std::int64_t a, std::int64_t b) -> std::vector<store::TimeSpan> {
    const auto end = std::min(b, a + kHour);
    return {{end - 10 * kMinute, end + 10 * kMinute}};
  };
  // No density is set, so no read is full and the span takes two windows of an hour. Their gaps,
  // [50m, 70m) and [110m, 130m), lose what lies beyond 60m and 120m.
  auto got = scan(io, w, 0, 2 * kHour);
  ASSERT_TRUE(got);
  // [50m, 60m) and [110m, 120m) from the reads; the pieces beyond each window are cut.
  EXPECT_EQ(got->gaps, (std::vector<store::TimeSpan>{{50 * kMinute, kHour}, {110 * kMinute, 2 * kHour}}));

  std::vector<store::TimeSpan> merged{{0, 10}};
  // [10, 20) touches [0, 10) and joins it, [30, 30) holds no time and leaves no piece of its own,
  // and [25, 40) and [35, 45) overlap into [25, 45).
  merge_gaps(merged, std::vector<store::TimeSpan>{{10, 20}, {30, 30}, {25, 40}, {35, 45}});
  EXPECT_EQ(merged, (std::vector<store::TimeSpan>{{0, 20}, {25, 45}}));
}

TEST(ScanWindows, AnEmptySpanReadsNothingAndAnOpenEndReadsPastTo) {
  boost::asio::io_context io;
  ScriptedWindows w;
  w.count = [](std::int64_t, std::int64_t) -> std::uint64_t { return 1; };
  auto none = scan(io, w, 5, 5);
  ASSERT_TRUE(none);
  EXPECT_TRUE(w.asked.empty());
  EXPECT_EQ(none->prints, 0u);
  EXPECT_FALSE(none->aggressor_source);
  EXPECT_FALSE(none->filling);

  // The span fits in one window, which is therefore also the last; an open end takes the bound off
  // that window.
  auto open = scan(io, w, 0, 10, true);
  ASSERT_TRUE(open);
  ASSERT_EQ(w.asked.size(), 1u);
  EXPECT_FALSE(w.asked[0].second);  // unbounded
  EXPECT_EQ(open->aggressor_source, core::AggressorSource::exchange);
}

TEST(ScanWindows, TheSourceIsTheNewestPrintsOfTheLastWindowWithPrints) {
  boost::asio::io_context io;
  ScriptedWindows w;
  w.count = [](std::int64_t a, std::int64_t) -> std::uint64_t { return a < kHour ? 1 : 0; };
  w.source = core::AggressorSource::inferred;
  auto got = scan(io, w, 0, 3 * kHour);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->aggressor_source, core::AggressorSource::inferred);  // later empty windows keep it
}

TEST(DaysToLoad, DefaultsAndBounds) {
  EXPECT_EQ(check_days_to_load(std::nullopt), 2u);
  EXPECT_EQ(check_days_to_load(1), 1u);
  EXPECT_EQ(check_days_to_load(60), 60u);
  for (const std::uint32_t bad : {0u, 61u}) {
    auto r = check_days_to_load(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().code, host::ToolErrorCode::invalid_input);
    EXPECT_EQ(r.error().message, "daysToLoad must be 1..=60");
  }
}

TEST(DayCoverage, SessionsOfTheSpanHeldAndRefused) {
  const auto cal = core::SessionCalendar::cme_equity_index;
  // Tuesday 2026-12-15, 15:00 UTC (10:00 New York).
  const std::int64_t tuesday = 1'797'346'800 * kSecond;
  // Two days counted back from Tuesday are Tuesday's and Monday's sessions, so the floor is where
  // Monday's opens.
  const auto floor = load_floor(cal, tuesday, 2);
  const auto monday = core::session(cal, core::CalendarDate::parse("2026-12-14").value());
  ASSERT_TRUE(monday);
  EXPECT_EQ(floor, monday->open.ns);  // Monday's session opened on Sunday evening
  const auto monday_morning = monday->open.ns + 15 * kHour;
  const std::int64_t tuesday_open = core::session(cal, core::CalendarDate::parse("2026-12-15").value())->open.ns;
  struct Case {
    const char* what;
    std::int64_t from;
    std::vector<store::TimeSpan> gaps;
    bool stalled;
    // In order: the sessions the span touches, those of them held without a gap, and a flag that
    // the cases expect just where loading stalled and a session is missing.
    PrintsLoaded expected;
  };
  // One missing minute is enough to lose Monday, while a gap in the closed hour between Monday's
  // close and Tuesday's open touches no session and costs nothing.
  const std::vector<Case> cases{
      {"two held sessions", monday_morning, {}, false, {2, 2, false}},
      {"a gap on Monday", monday_morning, {{monday_morning, monday_morning + kMinute}}, false, {2, 1, false}},
      {"stalled with a session missing", monday_morning, {{monday_morning, monday_morning + kMinute}}, true,
       {2, 1, true}},
      {"stalled with all held", monday_morning, {}, true, {2, 2, false}},
      {"from Tuesday", tuesday_open + kHour, {}, false, {1, 1, false}},
      {"a gap in the break", monday_morning, {{tuesday_open - 30 * kMinute, tuesday_open}}, true, {2, 2, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(day_coverage(cal, c.gaps, std::max(c.from, floor), tuesday, c.stalled), c.expected) << c.what;
}

// ---------------------------------------------------------------- footprint operations

CompactFootprint bar_of(const char* row, std::vector<std::tuple<const char*, const char*, const char*, std::uint32_t>> cells) {
  CompactFootprint bar;
  bar.t = core::Timestamp{1'000};
  bar.row = core::Price(dec(row));
  core::Qty bid;
  core::Qty ask;
  for (const auto& [price, b, a, trades] : cells) {
    bar.cells.push_back({core::Price(dec(price)), core::Qty(dec(b)), core::Qty(dec(a)), trades});
    bid = *bid.checked_add(dec(b));
    ask = *ask.checked_add(dec(a));
  }
  bar.volume = *bid.checked_add(ask);
  bar.delta = *ask.checked_sub(bid);
  // Fixed and unrelated to the cells, so a test can see that these two are carried over rather
  // than worked out again.
  bar.delta_high = core::Qty(dec("4"));
  bar.delta_low = core::Qty(dec("-2"));
  bar.poc = poc_of_rows(bar.cells);
  return bar;
}

TEST(FootprintOps, RegroupSumsWholeRowsIntoTallerOnes) {
  const auto bar = bar_of("0.25", {{"100.00", "1", "2", 1}, {"100.25", "0", "3", 2}, {"100.50", "4", "0", 1},
                                   {"100.75", "1", "1", 2}, {"101.00", "2", "0", 1}});
  // Four rows of 0.25 fit in 1.00: bids 1+0+4+1, asks 2+3+0+1 and trades 1+2+1+2 each give 6 at
  // 100, and 101.00 starts the next row.
  const auto tall = bar.regroup(core::Price(dec("1.00")));
  EXPECT_EQ(core::json::to_text(tall.cells), "[[100,6,6,6],[101,2,0,1]]");
  EXPECT_EQ(tall.cells[0].price.scale(), 2u);  // the larger scale of the two heights
  EXPECT_EQ(tall.poc, core::Price(dec("100.00")));
  EXPECT_EQ(tall.row, core::Price(dec("1.00")));
  EXPECT_EQ(tall.volume, bar.volume);
  EXPECT_EQ(tall.delta_high, bar.delta_high);
  EXPECT_EQ(bar.regroup(core::Price(dec("0.250"))), bar);  // numerically the same height
  EXPECT_EQ(bar.regroup(core::Price{}), bar);
}

TEST(FootprintOps, RowIndexesAcrossScalesSignsAndRange) {
  struct Case {
    const char* price;
    const char* row;
    std::int64_t index;
  };
  // The quotient is floored, not cut toward zero: 100.10 / 0.25 = 400.4 gives 400, but -0.10 /
  // 0.25 = -0.4 gives -1. A zero row height and a quotient beyond 64 bits both give 0, so an index
  // of 0 alone does not prove that the price lies in row 0.
  for (const auto& c : {Case{"100.10", "0.25", 400}, Case{"100", "0.25", 400}, Case{"100.2500", "0.25", 401},
                        Case{"-0.10", "0.25", -1}, Case{"-0.25", "0.25", -1}, Case{"-0.2501", "0.25", -2},
                        Case{"7", "2", 3}, Case{"0", "0.25", 0}, Case{"5", "0", 0},
                        Case{"123456789012345678901234", "0.01", 0},            // past 64 bits
                        Case{"1", "0.0000000000000000000001", 0},              // past 64 bits, exact path
                        Case{"0.000000000000000000003", "0.000000000000000000001", 3}})
    EXPECT_EQ(FootprintBuilder::row_index(core::Price(dec(c.price)), core::Price(dec(c.row))), c.index)
        << c.price << " / " << c.row;
}

TEST(FootprintOps, PointOfControlTiesGoToTheMiddleThenTheLowerRow) {
  struct Case {
    std::vector<std::tuple<const char*, const char*, const char*, std::uint32_t>> cells;
    std::optional<const char*> poc;
  };
  // Rows 1 and 3 tie at volume 5. With three rows the middle is 2, both are 1 away and the lower
  // wins. A fourth row moves the middle to 2.5 even without volume, and 3 is then the nearer.
  const std::vector<Case> cases{
      {{}, std::nullopt},
      {{{"1", "5", "0", 1}, {"2", "1", "0", 1}, {"3", "5", "0", 1}}, "1"},                      // equal distance
      {{{"1", "5", "0", 1}, {"2", "1", "0", 1}, {"3", "5", "0", 1}, {"4", "0", "0", 1}}, "3"},  // 3 nearer 2.5
      {{{"1", "1", "0", 1}, {"2", "9", "0", 1}}, "2"},
  };
  for (const auto& c : cases) {
    const auto bar = bar_of("1", c.cells);
    if (c.poc) EXPECT_EQ(poc_of_rows(bar.cells), core::Price(dec(*c.poc)));
    else EXPECT_FALSE(poc_of_rows(bar.cells));
  }
}

TEST(FootprintOps, FiguresAndTheFlowSummary) {
  auto bar = bar_of("1", {{"100", "2", "3", 2}, {"101", "1", "0", 1}});
  // Volume is 5 at 100 and 1 at 101, so price times volume is 500 + 101 and price squared times
  // volume is 50,000 + 10,201. Bids and asks are 3 each, hence delta 0.
  const auto s = flow_summary(bar);
  EXPECT_EQ(s.volume, 6);
  EXPECT_EQ(s.delta, 0);
  EXPECT_EQ(s.weight, 6);
  EXPECT_EQ(s.price_volume, 601);
  EXPECT_EQ(s.price2_volume, 60'201);
  EXPECT_EQ(s.delta_high, 4);
  EXPECT_EQ(s.delta_low, -2);
  const auto f = bar.figures();
  EXPECT_EQ(f.volume, 6);
  EXPECT_EQ(f.delta, 0);
  bar.delta_high.reset();
  bar.delta_low.reset();
  // Unknown extremes become NaN, since 0 would read as a real one. NaN equals nothing, itself
  // included, so isnan has to do the check.
  EXPECT_TRUE(std::isnan(bar.figures().delta_high));
  EXPECT_TRUE(std::isnan(flow_summary(bar).delta_low));
  const auto empty = flow_summary(bar_of("1", {}));
  EXPECT_EQ(empty.volume, 0);
  EXPECT_EQ(empty.price2_volume, 0);
}

}  // namespace
}  // namespace corvane::market
