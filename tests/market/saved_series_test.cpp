// Reads of saved print series: refusals of the current session, what is
// missing, the newest stretch before a moment, the read of a span with its
// completeness, and the replay's day.
#include "market/saved_series.hpp"

#include <gtest/gtest.h>

#include "support/set_wall_clock.hpp"
#include "async/blocking.hpp"
#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "market/replay/replay_day.hpp"
#include "market/orderflow/trading_spans.hpp"
#include "store/test_dir.hpp"

namespace corvane::market {
namespace {

using core::CalendarDate;
using core::SessionCalendar;
constexpr std::int64_t kSec = 1'000'000'000;
constexpr std::int64_t kMin = 60 * kSec;
constexpr std::int64_t kHour = 60 * kMin;
constexpr auto kCal = SessionCalendar::cme_equity_index;

std::int64_t utc(int y, unsigned m, unsigned d, int hh, int mm, int ss = 0) {
  return core::Timestamp::parse(fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", y, m, d, hh, mm, ss))->ns;
}

class SavedSeriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = store::TickStore::open(dir_.path());
    ASSERT_TRUE(t) << t.error().to_string();
    ticks_ = std::make_shared<store::TickStore>(std::move(*t));
    // Tuesday 2026-07-21, 15:00 UTC: inside the session that opened on
    // Monday at 18:00 New York (22:00 UTC).
    clock_.set(utc(2026, 7, 21, 15, 0));
  }
  SavedSeries series(std::string_view instrument = "NQZ6.CME") const {
    return SavedSeries{saved_series_key("rithmic", instrument), ticks_, kCal, &clock_};
  }
  // Saves one print every `step` in [from, to) and covers [from, to).
  void save(const SavedSeries& s, std::int64_t from, std::int64_t to, std::int64_t step) const {
    std::vector<store::StoredPrint> prints;
    for (std::int64_t t = from; step > 0 && t < to; t += step) {
      prints.push_back({t, core::ExactDecimal(21000), core::ExactDecimal(1), core::Aggressor::buy,
                        core::AggressorSource::exchange, std::nullopt});
    }
    auto n = ticks_->save_prints(s.key.tick(), core::trade_date(kCal, core::Timestamp{from}), prints, from, to);
    ASSERT_TRUE(n) << n.error().to_string();
  }

  store::testing::TestDir dir_;
  std::shared_ptr<store::TickStore> ticks_;
  corvane::testing::SetWallClock clock_;
};

const std::int64_t kOpen = utc(2026, 7, 20, 22, 0);  // the current session's open

TEST_F(SavedSeriesTest, RefusalsCountFromTheirFromUntilTheNextSessionOpens) {
  const std::int64_t from = utc(2026, 7, 21, 13, 0), to = utc(2026, 7, 21, 14, 0);
  struct Case {
    const char* name;
    std::int64_t start, end, refused_at;
    std::vector<TimeSpan> want;
  };
  const std::vector<Case> cases = {
      {"recorded before the session opened", from, to, kOpen - 1, {}},
      {"recorded at the open", from, to, kOpen, {{from, to}}},
      {"starting after from", from + 10 * kMin, from + 20 * kMin, kOpen + kHour, {{from, from + 20 * kMin}}},
      {"ending after to", from - kHour, to + kHour, kOpen + kHour, {{from, to}}},
      {"ending at from", from - kHour, from, kOpen + kHour, {}},
  };
  for (const auto& c : cases) {
    const auto s = series(c.name);
    ASSERT_TRUE(ticks_->put_refusal(s.key.tick(), c.start, c.end, c.refused_at));
    auto got = s.refused_part(from, to);
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST_F(SavedSeriesTest, ARememberedRefusalIsWrittenOnThePool) {
  const auto s = series();
  const std::int64_t from = utc(2026, 7, 21, 13, 0);
  {
    async::BlockingPool pool(1);
    s.record_refusal(pool, from, from + kHour);
    pool.join();
  }
  auto got = s.refused_part(from - kHour, from + 2 * kHour);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<TimeSpan>{{from - kHour, from + kHour}}));
  // A new session gives the connection another chance.
  clock_.set(utc(2026, 7, 21, 23, 0));
  EXPECT_TRUE(s.refused_part(from - kHour, from + 2 * kHour)->empty());
}

TEST_F(SavedSeriesTest, MissingSpansLeaveOutRefusedTimeButKeepShortUntouchedOnes) {
  const std::int64_t a = utc(2026, 7, 21, 13, 0), b = utc(2026, 7, 21, 13, 30);
  struct Case {
    const char* name;
    std::int64_t refused_end;  // refusals cover [from, refused_end)
    std::vector<TimeSpan> want;
  };
  const std::int64_t from = a - kHour, to = b + kSec / 2;
  const std::vector<Case> cases = {
      {"a one-second sliver is dropped", a - kSec, {{b, to}}},
      {"a longer one stays", a - kSec - 1, {{a - kSec - 1, a}, {b, to}}},
      {"no refusal", from, {{from, a}, {b, to}}},
  };
  for (const auto& c : cases) {
    const auto s = series(c.name);
    save(s, a, b, kMin);
    if (c.refused_end > from) {
      ASSERT_TRUE(ticks_->put_refusal(s.key.tick(), from, c.refused_end, kOpen + 1));
    }
    auto got = s.missing_unrefused(from, to);
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST_F(SavedSeriesTest, SavedPieceIsSavedWhenCoverageReachesToElseTheHoleNewestHalfHour) {
  const std::int64_t to = utc(2026, 7, 21, 14, 0);
  const std::int64_t from = to - 4 * kHour;
  {
    const auto s = series("reaches to");
    save(s, to - 3 * kHour, to - 2 * kHour, kMin);  // an older covered span, behind a hole
    save(s, to - kHour, to, kMin);
    auto got = s.saved_piece(from, to);
    ASSERT_TRUE(got);
    const auto* saved = std::get_if<StoredPiece>(&*got);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->from, to - kHour);
    EXPECT_EQ(saved->to, to);
    ASSERT_EQ(saved->prints.size(), 60u);
    EXPECT_EQ(saved->prints.front().t, to - kHour);
    // A later `from` cuts the stretch.
    auto cut = s.saved_piece(to - 10 * kMin, to);
    ASSERT_EQ(std::get<StoredPiece>(*cut).prints.size(), 10u);
    EXPECT_EQ(std::get<StoredPiece>(*cut).from, to - 10 * kMin);
  }
  struct Case {
    const char* name;
    std::optional<std::int64_t> covered_end;  // a covered hour ending here
    std::int64_t from;
    FetchPiece want;
  };
  const std::vector<Case> cases = {
      {"coverage ends two hours before", to - 2 * kHour, from, {to - 30 * kMin, to}},
      {"coverage ends ten minutes before", to - 10 * kMin, from, {to - 10 * kMin, to}},
      {"no coverage", std::nullopt, from, {to - 30 * kMin, to}},
      {"no coverage, from within the half hour", std::nullopt, to - 5 * kMin, {to - 5 * kMin, to}},
  };
  for (const auto& c : cases) {
    const auto s = series(c.name);
    if (c.covered_end) save(s, *c.covered_end - kHour, *c.covered_end, kMin);
    auto got = s.saved_piece(c.from, to);
    ASSERT_TRUE(got);
    ASSERT_TRUE(std::holds_alternative<FetchPiece>(*got)) << c.name;
    EXPECT_EQ(std::get<FetchPiece>(*got), c.want) << c.name;
  }
}

TEST_F(SavedSeriesTest, ReadWithoutCoverageOrWithFromAfterToIsEmpty) {
  const auto s = series();
  const std::int64_t to = utc(2026, 7, 21, 14, 0);
  for (std::optional<std::int64_t> from : {std::optional<std::int64_t>(), std::optional<std::int64_t>(to + kHour)}) {
    auto got = read_saved_series(s, from, to, std::nullopt);
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_TRUE(got->prints.empty());
    EXPECT_EQ(got->from, to);
    EXPECT_EQ(got->to, to);
    EXPECT_TRUE(got->coverage.empty());
    EXPECT_TRUE(got->open_gaps.empty());
    EXPECT_TRUE(got->refused.empty());
  }
}

TEST_F(SavedSeriesTest, ALimitedReadTakesTheNewestPrintsAcrossDays) {
  const auto s = series();
  // 50 prints on Monday's session, 3 on Tuesday's; the read goes back a day
  // at a time from Tuesday 14:00.
  const std::int64_t mon = utc(2026, 7, 20, 13, 0), tue = utc(2026, 7, 21, 13, 0);
  save(s, mon, mon + 50 * kMin, kMin);
  save(s, tue, tue + 3 * kMin, kMin);
  const std::int64_t to = utc(2026, 7, 21, 14, 0);

  auto got = read_saved_series(s, std::nullopt, to, 10);
  ASSERT_TRUE(got) << got.error().to_string();
  ASSERT_EQ(got->prints.size(), 10u);
  EXPECT_EQ(got->prints.front().t, mon + 43 * kMin);
  EXPECT_EQ(got->prints.back().t, tue + 2 * kMin);
  EXPECT_EQ(got->from, mon + 43 * kMin);
  EXPECT_EQ(got->coverage, (std::vector<TimeSpan>{{mon, mon + 50 * kMin}, {tue, tue + 3 * kMin}}));
  // The hole between the two covered stretches is trading time, cut at the
  // daily break (17:00 to 18:00 New York, 21:00 to 22:00 UTC).
  EXPECT_EQ(got->open_gaps, (std::vector<TimeSpan>{{mon + 50 * kMin, utc(2026, 7, 20, 21, 0)},
                                                   {utc(2026, 7, 20, 22, 0), tue},
                                                   {tue + 3 * kMin, to}}));

  // A limit beyond what is saved reads back to the earliest coverage.
  auto all = read_saved_series(s, std::nullopt, to, 1000);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->prints.size(), 53u);
  EXPECT_EQ(all->from, mon);
  // So does a read without a limit; with `from` the span is read at once.
  EXPECT_EQ(read_saved_series(s, std::nullopt, to, std::nullopt)->prints.size(), 53u);
  auto since = read_saved_series(s, mon + 45 * kMin, to, std::nullopt);
  EXPECT_EQ(since->prints.size(), 8u);
  EXPECT_EQ(since->from, mon + 45 * kMin);
}

TEST_F(SavedSeriesTest, ReadReportsTheRefusedPart) {
  const auto s = series();
  const std::int64_t to = utc(2026, 7, 21, 14, 0);
  ASSERT_TRUE(ticks_->put_refusal(s.key.tick(), to - 3 * kHour, to - 2 * kHour, kOpen + 1));
  auto got = read_saved_series(s, to - 4 * kHour, to, std::nullopt);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->refused, (std::vector<TimeSpan>{{to - 4 * kHour, to - 2 * kHour}}));
}

TEST(MergeOpenSpans, CutsToSessionsThenMerges) {
  // Saturday noon to Sunday noon UTC: no CME trading.
  const std::vector<TimeSpan> weekend{{utc(2026, 7, 25, 12, 0), utc(2026, 7, 26, 12, 0)}};
  EXPECT_TRUE(merge_open_spans(kCal, weekend).empty());
  EXPECT_EQ(merge_open_spans(std::nullopt, weekend), weekend);
  // Touching and overlapping spans merge; order of the input does not matter.
  EXPECT_EQ(merge_open_spans(std::nullopt, std::vector<TimeSpan>{{5, 7}, {1, 5}, {3, 4}, {9, 9}, {10, 12}}),
            (std::vector<TimeSpan>{{1, 7}, {10, 12}}));
  // Across the daily break two pieces remain; two gaps that meet inside a
  // session become one.
  const std::vector<TimeSpan> gaps{{utc(2026, 7, 21, 20, 0), utc(2026, 7, 21, 22, 30)},
                                   {utc(2026, 7, 21, 22, 30), utc(2026, 7, 21, 23, 0)}};
  EXPECT_EQ(merge_open_spans(kCal, gaps), (std::vector<TimeSpan>{{utc(2026, 7, 21, 20, 0), utc(2026, 7, 21, 21, 0)},
                                                                 {utc(2026, 7, 21, 22, 0), utc(2026, 7, 21, 23, 0)}}));
  EXPECT_TRUE(merge_open_spans(kCal, std::vector<TimeSpan>{}).empty());
  // The ends of the time range hold no trading time (and must not overflow).
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min(), kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_TRUE(merge_open_spans(kCal, std::vector<TimeSpan>{{kMin, kMin + 7 * 24 * kHour}}).empty());
  EXPECT_TRUE(merge_open_spans(kCal, std::vector<TimeSpan>{{kMax - 7 * 24 * kHour, kMax}}).empty());
}

TEST(EarlierBarsStart, TheSessionOpenOrTheFirstPrintsMinute) {
  const CalendarDate tue(2026, 7, 21);
  // Saved prints from 07:13:42 New York: the replay starts at the open.
  EXPECT_EQ(earlier_bars_start(kCal, tue, utc(2026, 7, 21, 11, 13, 42)), kOpen);
  // Prints before the open: their minute.
  EXPECT_EQ(earlier_bars_start(kCal, tue, kOpen - 73 * kSec), kOpen - 2 * kMin);
  // A date without a session: the minute alone.
  EXPECT_EQ(earlier_bars_start(kCal, CalendarDate(2026, 7, 25), utc(2026, 7, 25, 11, 13, 42)),
            utc(2026, 7, 25, 11, 13));
}

TEST_F(SavedSeriesTest, ReplayDayHasThePrintsSpansAndContractOfTheDate) {
  const auto s = series();
  const CalendarDate tue(2026, 7, 21);
  auto none = load_replay_day(*s.ticks, s.key, tue);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), MarketError::invalid_request("no saved trades of NQZ6.CME on 2026-07-21"));

  save(s, utc(2026, 7, 21, 13, 0), utc(2026, 7, 21, 13, 10), kMin);
  save(s, utc(2026, 7, 21, 14, 0), utc(2026, 7, 21, 14, 5), kMin);
  save(s, utc(2026, 7, 22, 13, 0), utc(2026, 7, 22, 13, 10), kMin);  // the next date
  ASSERT_TRUE(ticks_->put_contract(s.key.tick(), "not a contract"));
  auto day = load_replay_day(*s.ticks, s.key, tue);
  ASSERT_TRUE(day) << day.error().to_string();
  EXPECT_EQ(day->prints.size(), 15u);
  EXPECT_EQ(day->spans.size(), 2u);
  EXPECT_FALSE(day->contract);  // does not read: no contract, not an error

  core::Instrument instrument;
  instrument.id = *core::InstrumentId::parse("NQZ6.CME");
  core::ContractSpec spec;
  spec.instrument = instrument.id;
  spec.root = "NQ";
  ASSERT_TRUE(ticks_->put_contract(s.key.tick(), core::json::to_text(std::pair{instrument, spec})));
  day = load_replay_day(*s.ticks, s.key, tue);
  ASSERT_TRUE(day && day->contract);
  EXPECT_EQ(day->contract->second.root, "NQ");
}

TEST(ContractAsOfToday, ReadsAOneDigitYearAgainstTheClocksYear) {
  core::Instrument nq;
  nq.id = *core::InstrumentId::parse("NQZ6.CME");
  nq.symbol = "NQZ6";
  nq.exchange = "CME";
  nq.root = "NQ";
  nq.asset_class = core::AssetClass::future;
  const corvane::testing::SetWallClock in_2035(utc(2035, 3, 1, 0, 0));
  auto c = contract_as_of_today(nq, in_2035);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->expiry);
  EXPECT_EQ(c->expiry->year, 2036);
  nq.exchange = "";
  EXPECT_FALSE(contract_as_of_today(nq));
}

}  // namespace
}  // namespace corvane::market
