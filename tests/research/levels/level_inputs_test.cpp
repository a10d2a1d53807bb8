// Level inputs of a run: values lined up with bars as they were known, the sessions every
// input covers, the refusals about missing history with their note, and the initial
// balance measured from the study's own bars.
#include "research/levels/level_inputs.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "core/calendar.hpp"
#include "core/decimal.hpp"
#include "research/ledger_fixture.hpp"

namespace corvane::research {
namespace {

using namespace testing;

// Checks how recorded level values are joined to a study's bars. Observations go through a
// temporary store, load_level_inputs lines them up with the bars and keeps the sessions covered by
// each input, and the coverage it returns tells what was used and what was left out. Other tests
// cover the alignment rule alone, the refusals for missing history, and the initial balance, which
// is measured from the bars and needs no store. Times are UTC nanoseconds, while sessions and
// dates follow New York.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kDay = 86'400 * kSecond;
constexpr std::int64_t kMonday = 1'767'571'200'000'000'000;  // Mon 5 Jan 2026 00:00 UTC
// New York is five hours behind UTC in January, so 09:30 there is 14:30 UTC.
constexpr std::int64_t kOpen = kMonday + (14 * 60 + 30) * kMinute;  // 09:30 in New York
const core::Timeframe k5m{5, core::TimeUnit::minutes};
const core::Timeframe k1h{1, core::TimeUnit::hours};
// Begins with a space because it is appended to the sentence about what has been recorded.
const std::string kNote =
    " Earlier history can be imported from a file (intel.preview_file, intel.import_level_history) or backfilled "
    "from a vendor whose plan includes it (intel.backfill_level_history).";
const std::string kNothingRecorded =
    "Nothing has been recorded yet: Corvane records a provider's levels as they arrive, while a chart shows an "
    "instrument it covers.";

// An observation has two times: as_of, the moment the value describes, and known_at, when it
// became available. Only the second decides from which bar it may be used. An empty value is
// allowed and means there was none.
store::LevelObservationRow seen(std::int64_t as_of, std::int64_t known_at, std::optional<double> value) {
  store::LevelObservationRow o;
  o.as_of = as_of;
  o.known_at = known_at;
  o.value = value;
  o.origin = "live";
  o.batch = "acme";
  return o;
}

// `sessions` days of `per_session` 5m bars each from 09:30 New York, one session a day.
BarColumns columns(std::size_t sessions, std::size_t per_session) {
  BarColumns bars;
  for (std::size_t s = 0; s < sessions; ++s) {
    // The session's day is the New York date of its open, taken from the zone rules and not from
    // the UTC day.
    bars.session_days.push_back(
        core::local_date_time(core::new_york_zone(), core::Timestamp{kOpen + static_cast<std::int64_t>(s) * kDay})
            .date.to_string());
    for (std::size_t i = 0; i < per_session; ++i) {
      bars.times.push_back(core::Timestamp{kOpen + static_cast<std::int64_t>(s) * kDay +
                                           static_cast<std::int64_t>(i) * 5 * kMinute});
      // The price is the bar's number counted from 1, the same in each column, so after filtering
      // a bar can still be recognised: with 12 bars a session, 37 = 3 × 12 + 1 is the first bar of
      // the fourth.
      const double p = static_cast<double>(bars.times.size());
      for (auto* column : {&bars.opens, &bars.highs, &bars.lows, &bars.closes, &bars.volumes, &bars.buy_volumes})
        column->push_back(p);
      bars.session_index.push_back(static_cast<std::uint32_t>(s));
    }
  }
  return bars;
}

// Adding whole days keeps the open at 09:30 in New York because the clocks do not change in the
// weeks used here.
std::int64_t session_open(std::size_t s) { return kOpen + static_cast<std::int64_t>(s) * kDay; }

class LevelInputs : public ::testing::Test {
 protected:
  std::int64_t series(std::string package, std::string level, std::string instrument) {
    // Vendor, label and basis are the same for each series; the tests vary only package, level and
    // instrument, the parts by which a name is resolved.
    store::NewLevelSeries s{"Acme", std::move(package), std::move(level), std::move(instrument), "Zero gamma",
                            std::nullopt, "NDX", std::nullopt};
    auto id = repo.ensure_series(s, 1);
    EXPECT_TRUE(id) << id.error().to_string();
    return id ? *id : 0;
  }
  void observe(std::int64_t id, std::vector<store::LevelObservationRow> rows) {
    // ASSERT returns from this helper alone, not from the test that called it.
    ASSERT_TRUE(repo.insert_series_observations(id, rows));
  }
  // One observation known at 10:00 of each listed session, its as_of just before.
  void observe_sessions(std::int64_t id, std::initializer_list<std::size_t> sessions) {
    // Session s gets the value 100 + s, so a value found at a bar tells which session it came
    // from: 101 was recorded in session 1.
    std::vector<store::LevelObservationRow> rows;
    for (std::size_t s : sessions)
      rows.push_back(seen(session_open(s) + 29 * kMinute, session_open(s) + 30 * kMinute, 100.0 + s));
    observe(id, rows);
  }
  std::expected<LoadedLevels, std::string> load(std::vector<std::string> names, BarColumns bars) {
    // The contract and its root are both searched, so a series stored under either one is found.
    const std::vector<std::string> instruments{"NQZ5.CME", "NQ"};
    return load_level_inputs(repo, names, instruments, std::move(bars), k5m);
  }

  // Must stay above repo: members are built in the order they are declared, and repo is built from
  // the store.
  store::Store store = temp_store();
  store::LevelsRepo repo{store};
};

// At each bar the value is taken from the observations known by its open, the newest as_of
// winning. When as_of is equal, the one known later replaces the earlier. This keeps a bar from
// seeing a value that arrived after it opened.
TEST(AlignLevelValues, AValueStandsFromTheBarThatOpensOnceItIsKnown) {
  const std::vector<core::Timestamp> opens{core::Timestamp{100}, core::Timestamp{200}, core::Timestamp{300},
                                           core::Timestamp{400}, core::Timestamp{500}};
  struct Case {
    const char* what;
    std::vector<store::LevelObservationRow> observations;
    std::vector<double> values;  // NaN: none
    std::vector<double> as_of_ns;
  };
  const double n = std::nan("");
  const std::vector<Case> cases = {
      {"none known", {}, {n, n, n, n, n}, {n, n, n, n, n}},
      {"known at an open applies to that bar", {seen(50, 200, 1)}, {n, 1, 1, 1, 1}, {n, 50, 50, 50, 50}},
      {"known 1 ns after an open applies from the next bar", {seen(50, 201, 1)}, {n, n, 1, 1, 1}, {n, n, 50, 50, 50}},
      {"an equal as_of known later replaces the value",
       {seen(50, 100, 1), seen(50, 300, 2)}, {1, 1, 2, 2, 2}, {50, 50, 50, 50, 50}},
      {"a later correction of an older as_of does not",
       {seen(60, 100, 1), seen(50, 300, 2)}, {1, 1, 1, 1, 1}, {60, 60, 60, 60, 60}},
      {"an empty value stands as none, with its time",
       {seen(50, 100, 1), seen(70, 400, std::nullopt)}, {1, 1, 1, n, n}, {50, 50, 50, 70, 70}},
      {"two known before one bar: the newer as_of", {seen(80, 150, 3), seen(70, 160, 4)}, {n, 3, 3, 3, 3},
       {n, 80, 80, 80, 80}},
  };
  for (const Case& c : cases) {
    LevelInputSeries out;
    align_level_values(opens, c.observations, out);
    ASSERT_EQ(out.values.size(), opens.size()) << c.what;
    for (std::size_t i = 0; i < opens.size(); ++i) {
      // NaN is not equal to itself, so an expected gap needs its own check.
      if (std::isnan(c.values[i])) EXPECT_TRUE(std::isnan(out.values[i])) << c.what << " bar " << i;
      else EXPECT_EQ(out.values[i], c.values[i]) << c.what << " bar " << i;
      // The table gives as_of in nanoseconds, while the aligned series holds seconds, hence the
      // division by 1e9.
      if (std::isnan(c.as_of_ns[i])) EXPECT_TRUE(std::isnan(out.as_of[i])) << c.what << " bar " << i;
      else EXPECT_EQ(out.as_of[i], c.as_of_ns[i] / 1e9) << c.what << " bar " << i;
    }
  }
}

TEST_F(LevelInputs, TheHistoryNoteNamesEachRecordingOrNothingRecorded) {
  EXPECT_EQ(level_history_note(repo), kNothingRecorded + kNote);
  // Midnight UTC on Thursday is still 19:00 on Wednesday in New York, so the note says 2026-01-07.
  ASSERT_TRUE(repo.note_snapshot("rithmic", "Beta", kMonday + 3 * kDay));
  ASSERT_TRUE(repo.note_snapshot("acme-feed", "Acme", kMonday + 2 * 3600 * kSecond));  // 21:00 Sunday in New York
  EXPECT_EQ(level_history_note(repo), "Recording began 2026-01-04 for Acme, 2026-01-07 for Beta." + kNote);
}

TEST_F(LevelInputs, SessionsEveryInputCoversAreKeptAndRenumbered) {
  const auto gamma = series("state", "zero_gamma", "NQZ5.CME");
  const auto wall = series("state", "call_wall", "NQ");  // found on the contract's root
  // Gamma known in sessions 0, 1 and 3; the wall in 1, 2 and 3: sessions 1 and 3 are used.
  observe_sessions(gamma, {0, 1, 3});
  observe_sessions(wall, {1, 2, 3});
  // Twelve 5m bars reach from 09:30 to the bar of 10:25, so a value known at 10:00 arrives within
  // the session, at its seventh bar.
  auto loaded = load({"acme.zero_gamma ", " acme.zero_gamma", "acme.call_wall"}, columns(4, 12));
  ASSERT_TRUE(loaded) << loaded.error();
  const BarColumns& bars = loaded->bars;
  // Two of the four sessions remain, 2 × 12 bars, and the kept sessions are numbered again from 0
  // without a gap.
  ASSERT_EQ(bars.size(), 24u);
  EXPECT_EQ(bars.times.front().ns, session_open(1));
  EXPECT_EQ(bars.times.back().ns, session_open(3) + 55 * kMinute);
  EXPECT_EQ(bars.session_days, (std::vector<std::string>{"2026-01-06", "2026-01-08"}));
  EXPECT_EQ(bars.session_index[11], 0u);
  EXPECT_EQ(bars.session_index[12], 1u);
  for (auto* column : {&bars.opens, &bars.highs, &bars.lows, &bars.closes, &bars.volumes, &bars.buy_volumes}) {
    ASSERT_EQ(column->size(), 24u);
    EXPECT_EQ(column->at(12), 37.0);  // the first bar of the fourth session, as read
  }
  // The repeated trimmed name is read once; the series line up with the kept bars.
  ASSERT_EQ(bars.level_inputs.size(), 2u);
  const LevelInputSeries& g = bars.level_inputs[0];
  EXPECT_EQ(g.name, "acme.zero_gamma");
  ASSERT_EQ(g.values.size(), 24u);
  EXPECT_EQ(g.values[0], 100.0);  // session 0's value carried into session 1's open
  EXPECT_EQ(g.values[6], 101.0);  // known at 10:00, the seventh bar
  EXPECT_EQ(g.as_of[6], static_cast<double>(session_open(1) + 29 * kMinute) / 1e9);
  // Session 3 opens with session 1's value, because gamma recorded nothing in session 2. A value
  // carried over still stands at later bars, but does not make their session covered: session 2 is
  // excluded.
  EXPECT_EQ(g.values[12], 101.0);

  const LevelCoverage& c = loaded->coverage;
  EXPECT_EQ(c.sessions_read, 4u);
  EXPECT_EQ(c.sessions_used, 2u);
  EXPECT_EQ(c.used_from, "2026-01-06");
  EXPECT_EQ(c.used_to, "2026-01-08");
  EXPECT_EQ(c.excluded_dates, (std::vector<std::string>{"2026-01-05", "2026-01-07"}));
  ASSERT_EQ(c.inputs.size(), 2u);
  // The input's own dates and count are taken before the inputs are compared: gamma has sessions
  // 0, 1 and 3, so it shows 3 although only 2 were used.
  EXPECT_EQ(c.inputs[0], (LevelInputCoverage{"acme.zero_gamma", "acme.state.zero_gamma", "Acme", "Zero gamma",
                                             "NQZ5.CME", "NDX", "2026-01-05", "2026-01-08", 3}));
  EXPECT_EQ(c.inputs[1].instrument, "NQ");
  EXPECT_EQ(c.inputs[1].first_date, "2026-01-06");
}

TEST_F(LevelInputs, ExcludedDatesListTheFirstTwenty) {
  const auto gamma = series("state", "zero_gamma", "NQZ5.CME");
  // Only the last two of 27 sessions are covered, so 25 are excluded.
  observe_sessions(gamma, {25, 26});
  auto loaded = load({"acme.zero_gamma"}, columns(27, 12));
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->coverage.sessions_used, 2u);
  // The list stops at 20 dates, from 5 to 24 January, while sessions_used still gives the true
  // count.
  ASSERT_EQ(loaded->coverage.excluded_dates.size(), 20u);
  EXPECT_EQ(loaded->coverage.excluded_dates.front(), "2026-01-05");
  EXPECT_EQ(loaded->coverage.excluded_dates.back(), "2026-01-24");
}

TEST_F(LevelInputs, ValuesKnownOnlyBeforeTheBarsCoverNoSession) {
  const auto gamma = series("state", "zero_gamma", "NQZ5.CME");
  // Known a day before the first bar, this value would stand at each of them, yet a session needs
  // an observation that becomes known within it.
  observe(gamma, {seen(kMonday - kDay, kMonday - kDay, 5)});
  auto loaded = load({"acme.zero_gamma"}, columns(3, 4));
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(),
            "No session of 3 sessions in the study's range has history of every level input (acme.zero_gamma has no "
            "values in these dates), so it cannot run: nothing is filled in. " +
                kNothingRecorded + kNote);
}

TEST_F(LevelInputs, NamesWithoutOneSeriesAreRefused) {
  // Stored under another instrument, so it is not used for NQ, but the refusal names where it can
  // be found.
  series("state", "zero_gamma", "ESZ5.CME");
  // The same level in two packages makes the short name ambiguous. It is refused with both full
  // names, listed in order of package, instead of one being picked.
  series("state", "call_wall", "NQZ5.CME");
  series("flow", "call_wall", "NQ");
  const std::string missing_tail = " yet, so this study cannot run on it.";
  struct Case {
    std::string name;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"acme.zero_gamma", "There is no level history of acme.zero_gamma on NQZ5.CME or NQ" + missing_tail +
                              " It is stored as acme.state.zero_gamma@ESZ5.CME (name one with @). " + kNothingRecorded +
                              kNote},
      {"acme.put_wall@NQH6.CME",
       "There is no level history of acme.put_wall@NQH6.CME on NQZ5.CME or NQ" + missing_tail + " " +
           kNothingRecorded + kNote},
      {"acme.call_wall", "acme.call_wall names more than one series: acme.flow.call_wall@NQ, "
                         "acme.state.call_wall@NQZ5.CME. Name one (vendor.package.level, @INSTRUMENT)."},
      {"acme", "acme is not a level name: write vendor.level (acme.major_long_gamma) or vendor.package.level "
               "(acme.state.major_long_gamma)"},
  };
  for (const Case& c : cases) {
    // Each name is loaded alone, so the refusal can only come from that name.
    auto loaded = load({c.name}, columns(2, 2));
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error(), c.refusal);
  }
  // With its package named, one of the two is found.
  EXPECT_TRUE(resolve_level_input(repo, "acme.flow.call_wall", std::vector<std::string>{"NQZ5.CME", "NQ"}));
}

// 5m bars of NQ on the CME equity-index calendar over Monday's regular session and
// Tuesday's first hour; highs rise by a tick a bar from 100, lows fall likewise from 99.
std::vector<core::Bar> rth_bars(std::int64_t length) {
  std::vector<core::Bar> out;
  // Not reset between the days, so Tuesday goes on from Monday's last bar and its range is wider.
  std::int64_t k = 0;
  for (std::int64_t day : {0, 1})
    for (std::int64_t t = session_open(static_cast<std::size_t>(day)); t < session_open(static_cast<std::size_t>(day)) + 60 * kMinute;
         t += length) {
      core::Bar b;
      b.t = core::Timestamp{t};
      // Prices go through two-decimal text to become exact decimals; the steps of 0.25 lose
      // nothing this way.
      const auto p = [](double x) { return core::Price(*core::parse_decimal_text(fmt::format("{:.2f}", x))); };
      b.o = b.c = p(99.5);
      b.h = p(100 + 0.25 * static_cast<double>(k));
      b.l = p(99 - 0.25 * static_cast<double>(k));
      b.v = core::Qty(core::ExactDecimal(1));
      out.push_back(b);
      ++k;
    }
  return out;
}

TEST(InitialBalanceInputs, EachLineStandsFromTheWindowsEnd) {
  const auto bars = rth_bars(5 * kMinute);  // 12 bars a day; the first 6 make the 30-minute balance
  const std::vector<std::string> lines{"CORVANE.IB.High ", "corvane.ib.low", "corvane.ib.mid", "corvane.ib.high50",
                                       "corvane.ib.low50", "corvane.ib.high100", "corvane.ib.low100"};
  // A window of 30 minutes from 09:30 ends at 10:00, where the seventh bar opens.
  auto ib = initial_balance_inputs(lines, bars, core::SessionCalendar::cme_equity_index, k5m, 30, "NQZ5.CME");
  ASSERT_TRUE(ib) << ib.error();
  ASSERT_EQ(ib->series.size(), 7u);
  // Monday: H = 101.25, L = 97.75, R = 3.5; Tuesday: H = 104.25, L = 94.75, R = 9.5.
  const double monday[] = {101.25, 97.75, 99.5, 103, 96, 104.75, 94.25};
  // Tuesday's window holds bars 12 to 17, so its high is 100 + 17 × 0.25 = 104.25 and its low
  // 94.75.
  const double tuesday[] = {104.25, 94.75, 99.5, 109, 90, 113.75, 85.25};
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const LevelInputSeries& s = ib->series[l];
    for (std::size_t i = 0; i < 6; ++i) {
      // The balance is not known until its window closes, so these bars have no value.
      EXPECT_TRUE(std::isnan(s.values[i]) && std::isnan(s.as_of[i])) << lines[l] << " bar " << i;
      // Monday's lines do not carry over: Tuesday starts without a value until its own window
      // ends.
      EXPECT_TRUE(std::isnan(s.values[12 + i])) << lines[l] << " bar " << 12 + i;
    }
    EXPECT_EQ(s.values[6], monday[l]) << lines[l];  // the bar that opens at the window's end
    EXPECT_EQ(s.values[11], monday[l]) << lines[l];
    // The value is dated at the end of the window, the moment the balance became final.
    EXPECT_EQ(s.as_of[6], static_cast<double>(session_open(0) + 30 * kMinute) / 1e9);
    EXPECT_EQ(s.values[18], tuesday[l]) << lines[l];
  }
  // The name is trimmed but keeps the case it was typed in; the series text in the coverage uses
  // the lower-case form with the window's length.
  EXPECT_EQ(ib->series[0].name, "CORVANE.IB.High");
  EXPECT_EQ(ib->coverage[0], (LevelInputCoverage{"CORVANE.IB.High", "corvane.ib.high (30 min)", "Corvane",
                                                 "Initial balance high, 30 minutes from the RTH open", "NQZ5.CME",
                                                 std::nullopt, "2026-01-05", "2026-01-06", 2}));
  EXPECT_EQ(ib->coverage[6].series, "corvane.ib.low100 (30 min)");
}

TEST(InitialBalanceInputs, RefusesWithoutABalanceBeforeReadingTheLines) {
  const std::string no_balance = "no session in range has an initial balance: it needs a market with a regular "
                                 "session and bars of at most 30 minutes, not ";
  // The line is wrong in each call, so which refusal appears shows whether the balance or the line
  // was checked first.
  const std::vector<std::string> bad{"corvane.ib.top"};
  // Hour bars never lie inside a 30-minute window; a market without regular hours has none.
  struct Case {
    std::int64_t length;
    core::Timeframe tf;
    core::SessionCalendar calendar;
    const char* tf_text;
  };
  for (const Case& c : {Case{60 * kMinute, k1h, core::SessionCalendar::cme_equity_index, "1h"},
                        Case{5 * kMinute, k5m, core::SessionCalendar::cme_globex, "5m"}}) {
    // A wrong line goes unmentioned here: without a balance the answer is about the market and the
    // bar size, with the timeframe in its short form at the end.
    auto none = initial_balance_inputs(bad, rth_bars(c.length), c.calendar, c.tf, 30, "NQZ5.CME");
    ASSERT_FALSE(none) << c.tf_text;
    EXPECT_EQ(none.error(), no_balance + c.tf_text);
  }
  // Once a balance exists, the bad line is refused.
  auto line = initial_balance_inputs(bad, rth_bars(5 * kMinute), core::SessionCalendar::cme_equity_index, k5m, 30,
                                     "NQZ5.CME");
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error(), "corvane.ib.top is not an initial balance line; use corvane.ib. with one of high, low, mid, "
                          "high50, low50, high100, low100");
}

}  // namespace
}  // namespace corvane::research
