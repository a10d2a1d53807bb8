/*
 * Drives a bar frame through live bars, history batches, full loads, order flow and resets, and
 * checks what each does to the studies computed over its rows. A change cuts a study slot's
 * `computed` back to the first row that must run again and raises its `change_level`; `catch_up`
 * then recomputes from there, and `collect_updates` turns the outcome into payloads for the wanted
 * series. Delta payloads need an earlier baseline pass, because a slot without a `published` time
 * has nothing to compare with. The probe study's column repeats the bar closes, so expected values
 * can be read from the bars a test feeds in.
 */
#include "indicators/frame/bar_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "indicators/frame_fixture.hpp"

namespace corvane::indicators {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// A frame whose one study is computed and at rest (level 0), so a change shows in its level.
struct Settled {
  BarFrame frame;
  // Shared with the slot, so a test can change the probe's need, rule, failure or objects after it
  // was registered, and can count its runs.
  std::shared_ptr<ProbeStudy> study = std::make_shared<ProbeStudy>();
  explicit Settled(std::size_t n) : frame(frame_with(n)) {
    // All rows are computed before the level is set to 0 by hand, so a level of 1 or 2 seen later
    // comes from the change the test makes.
    frame.touch_study(key("a"), study).catch_up(frame.rows);
    slot().change_level = 0;
  }
  StudySlot& slot() { return frame.studies.at(key("a")); }
  // The first pass that computes the study records what subscribers hold.
  void baseline(Instant now = Instant{}) {
    // Level 2 is not held back by the minimum interval between runs, so the pass goes ahead
    // whatever `now` is.
    slot().change_level = 2;
    frame.collect_updates(now);
  }
};

TEST(BarFrame, TheSameBarsTwiceChangeNothing) {
  Settled s(5);
  const auto again = bars(5);
  // The rows are compared by value, so loading equal bars returns false and leaves all 5 rows
  // computed instead of forcing a rerun.
  EXPECT_FALSE(s.frame.apply_bars(kMinTime, kMaxTime, again, nullptr, std::nullopt, 2));
  EXPECT_EQ(s.slot().change_level, 0);
  EXPECT_EQ(s.slot().computed, 5u);
}

// The level tells how urgent a change is: only an open newest bar updated in place stays at 1,
// while a close, an older row or an added row gives 2.
TEST(BarFrame, LiveBarLevels) {
  struct Case {
    const char* name;
    std::int64_t time;
    bool closed;
    std::uint8_t level;
    std::size_t computed;
  };
  const std::int64_t newest = t0 + 2 * kMin;
  // `computed` falls to the index of the changed row. With rows 0 to 2, a change to the newest
  // leaves 2 and one to the row before leaves 1; a fourth bar leaves all 3 old rows computed and
  // only itself to run.
  for (const Case c : {Case{"newest in place", newest, false, 1, 2}, Case{"newest closed", newest, true, 2, 2},
                       Case{"one bar older", newest - kMin, false, 2, 1},
                       Case{"a new bar", newest + kMin, false, 2, 3}}) {
    SCOPED_TRACE(c.name);
    Settled s(3);
    EXPECT_TRUE(s.frame.apply_live_bar(bar(c.time, 99), c.closed));
    EXPECT_EQ(s.slot().change_level, c.level);
    EXPECT_EQ(s.slot().computed, c.computed);
  }
}

TEST(BarFrame, KeepsTheFourNewestLiveUpdatesOnePerTime) {
  BarFrame f = frame_with(1);
  // Five distinct times go in and four are kept, so the update for `t0` is the one dropped.
  for (int i = 0; i < 5; ++i) f.apply_live_bar(bar(t0 + i * kMin, 10 + i), false);
  ASSERT_EQ(f.live_updates.size(), 4u);
  EXPECT_EQ(f.live_updates.front().bar.time, t0 + kMin);
  // A second update for a time already held replaces that entry instead of pushing out another
  // one.
  f.apply_live_bar(bar(t0 + 4 * kMin, 50), true);
  ASSERT_EQ(f.live_updates.size(), 4u);
  EXPECT_EQ(f.live_updates.back().bar.close, 50);
  EXPECT_TRUE(f.live_updates.back().closed);
  // The sequence counts updates received, not entries held: this is the sixth call, although only
  // four are in the list.
  EXPECT_EQ(f.live_updates.back().seq, 6u);
  EXPECT_EQ(std::count_if(f.live_updates.begin(), f.live_updates.end(),
                          [](const LiveUpdate& u) { return u.bar.time == t0 + 4 * kMin; }),
            1);
}

TEST(BarFrame, HistoryBatchesRespectResetsAndReplayNewerLiveBars) {
  BarFrame f = frame_with(3);
  // A status records the source, revision and live sequence that a history read starts from. The
  // reset raises the revision, so a batch read before it must be refused, or old bars would return
  // to the cleared frame.
  const FrameStatus before_reset = f.status();
  f.reset("rithmic");
  const auto old = bars(3, t0, 500);
  EXPECT_FALSE(f.apply_history_batch(t0, t0 + 2 * kMin, old, before_reset));
  EXPECT_EQ(f.rows.size(), 0u);
  EXPECT_EQ(f.generation, 0u);

  f = frame_with(3);
  // Taken before the three live bars, so the batch can tell that they are newer than the history
  // it carries.
  const FrameStatus basis = f.status();
  for (int i = 3; i < 6; ++i) f.apply_live_bar(bar(t0 + i * kMin, 100 + i), false);
  const auto history = bars(6, t0, 200);  // read before the three live bars came
  // The batch covers all six rows, but the live bars that arrived after the basis are applied
  // again on top. Rows 0 to 2 close at 200 to 202 from history, and rows 3 to 5 keep 103 to 105.
  EXPECT_TRUE(f.apply_history_batch(t0, t0 + 5 * kMin, history, basis));
  ASSERT_EQ(f.rows.size(), 6u);
  EXPECT_EQ(f.rows.rows()[0].close, 200);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(f.rows.rows()[i].close, 100 + i) << i;
  EXPECT_EQ(f.generation, 1u);
  // The three live bars took numbers 1 to 3, and replaying them counts three more.
  EXPECT_EQ(f.live_seq, 6u);

  // Revision and sequence are current here, so the source alone is enough for the refusal.
  const FrameStatus other_source{std::string("other"), f.revision, f.live_seq};
  EXPECT_FALSE(f.apply_history_batch(t0, t0, bars(1, t0, 7), other_source));
}

TEST(BarFrame, TrimCutsPastAQuarterOverTheCap) {
  struct Case {
    std::size_t rows;
    bool dropped;
    std::size_t kept;
  };
  // The cap is 50,000 and a quarter of it is 12,500, so 62,500 rows are left alone and 62,501 are
  // cut down to the cap. The slack keeps a full frame from being trimmed on each new bar.
  for (const Case c : {Case{62'500, false, 62'500}, Case{62'501, true, 50'000}}) {
    SCOPED_TRACE(c.rows);
    BarFrame f = frame_with(c.rows);
    auto study = std::make_shared<ProbeStudy>();
    StudySlot& slot = f.touch_study(key("a"), study);
    slot.catch_up(f.rows);
    // Marks the study as published, so that the cut has subscribers' values to invalidate.
    slot.published = f.rows.rows().back().time;
    EXPECT_EQ(f.trim_to(50'000), c.dropped);
    ASSERT_EQ(f.rows.size(), c.kept);
    if (c.dropped) {
      // Dropping 12,501 rows makes row 12,501 the first one, and the known start of history moves
      // with it.
      EXPECT_EQ(f.history_start, HistoryStart::From(t0 + 12'501 * kMin));
      EXPECT_EQ(f.rows.rows()[0].time, t0 + 12'501 * kMin);
      // Row indexes shift after a cut, so columns aligned with the old rows are of no use: the
      // study starts from row 0 and subscribers get everything again.
      EXPECT_EQ(slot.computed, 0u);
      EXPECT_TRUE(slot.resend_all);
      EXPECT_TRUE(slot.columns[0].empty());
    } else {
      EXPECT_EQ(slot.computed, c.rows);
    }
  }
}

TEST(BarFrame, AnEmptyFullLoadRemovesEveryRowAndEqualExtrasChangeNothing) {
  Settled s(4);
  s.study->need = PrintNeed::prints();
  const std::pair<std::int64_t, RowExtras> fp{t0 + kMin, RowExtras{BarFootprint{5, 1, 2, -1}, std::nullopt}};
  EXPECT_TRUE(s.frame.apply_row_extras(std::span(&fp, 1), false));
  // The footprint belongs to row 1, so only row 0 stays computed.
  EXPECT_EQ(s.slot().computed, 1u);
  s.slot().catch_up(s.frame.rows);
  s.slot().change_level = 0;
  EXPECT_FALSE(s.frame.apply_row_extras(std::span(&fp, 1), false));
  // Extras for a time that has no row are ignored; they neither create a row nor touch the study.
  const std::pair<std::int64_t, RowExtras> no_row{t0 + 30 * kMin, fp.second};
  EXPECT_FALSE(s.frame.apply_row_extras(std::span(&no_row, 1), false));
  EXPECT_EQ(s.slot().change_level, 0);
  EXPECT_EQ(s.slot().computed, 4u);

  // A full load stands for the whole set of rows, so an empty one clears the frame rather than
  // being treated as nothing to do.
  EXPECT_TRUE(s.frame.apply_full_load({}, nullptr, false));
  EXPECT_EQ(s.frame.rows.size(), 0u);
  EXPECT_EQ(s.slot().computed, 0u);
  EXPECT_EQ(s.slot().change_level, 2);
}

// Everything that came from the old source goes, pending flow and corrections included, while
// studies and wanted series stay so that subscribers need not ask again.
TEST(BarFrame, ResetStartsOverButKeepsStudiesAndSeries) {
  BarFrame f = frame_with(3);
  auto study = std::make_shared<ProbeStudy>();
  f.want_series("s1", params(), key("a"), study);
  f.pending_flow.emplace_back(t0, BarFootprint{});
  f.corrections.emplace_back(t0, t0 + kMin);
  f.aggressor_source = 1;
  f.prints_filling = true;
  const auto rev = f.revision;
  f.reset("replay");
  // The new revision is what makes a status taken before the reset stale for
  // `apply_history_batch`.
  EXPECT_EQ(f.revision, rev + 1);
  EXPECT_EQ(f.source, "replay");
  EXPECT_EQ(f.rows.size(), 0u);
  EXPECT_TRUE(f.pending_flow.empty());
  EXPECT_TRUE(f.corrections.empty());
  EXPECT_EQ(f.aggressor_source, 255);
  EXPECT_FALSE(f.prints_filling);
  EXPECT_EQ(f.live_seq, 0u);
  EXPECT_EQ(f.history_start, HistoryStart::Unknown());
  EXPECT_EQ(f.studies.size(), 1u);
  EXPECT_EQ(f.wanted.size(), 1u);
}

// ---- study table

TEST(StudyTable, IdleStudiesAreBoundedByLastUseAndWantedOnesStay) {
  BarFrame f = frame_with(2);
  auto wanted = std::make_shared<ProbeStudy>();
  f.want_series("s1", params(), key("wanted"), wanted);
  // Eight idle studies are kept besides the wanted one. Ten are touched in turn, so `idle0` and
  // `idle1`, the least recently used, are dropped and 8 + 1 = 9 remain.
  for (int i = 0; i < 10; ++i) f.touch_study(key("idle" + std::to_string(i)), std::make_shared<ProbeStudy>());
  EXPECT_EQ(f.studies.size(), 9u);
  EXPECT_TRUE(f.studies.contains(key("wanted")));
  EXPECT_FALSE(f.studies.contains(key("idle0")));
  EXPECT_FALSE(f.studies.contains(key("idle1")));
  for (int i = 2; i < 10; ++i) EXPECT_TRUE(f.studies.contains(key("idle" + std::to_string(i)))) << i;
  // Touching an existing study only restamps it.
  f.touch_study(key("idle2"), wanted);
  EXPECT_EQ(f.studies.size(), 9u);
  // Each touch moves the frame's clock, and the stamp on the slot is what decides which idle study
  // goes next.
  EXPECT_EQ(f.studies.at(key("idle2")).last_used, f.touch_clock);
}

TEST(StudyTable, WantingASeriesCountsSubscribersAndMarksAChangedStudy) {
  BarFrame f = frame_with(2);
  auto a = std::make_shared<ProbeStudy>();
  auto b = std::make_shared<ProbeStudy>();
  f.want_series("s1", params(), key("a"), a);
  f.want_series("s1", params(), key("a"), a);
  // Subscribers are counted per call, even for the same series and study, so each one needs its
  // own release.
  EXPECT_EQ(f.wanted.at("s1").subscribers, 2u);
  EXPECT_FALSE(f.wanted.at("s1").changed);
  f.want_series("s1", params("ema"), key("b"), b);
  EXPECT_EQ(f.wanted.at("s1").subscribers, 3u);
  // Only a different study key sets the flag; wanting the same study again left it false.
  EXPECT_TRUE(f.wanted.at("s1").changed);
  EXPECT_EQ(f.wanted.at("s1").study_key, key("b"));
  EXPECT_EQ(f.wanted.at("s1").params.indicator, "sma");  // params are not replaced
  // Rebinding a missing series creates nothing but marks the study for a run.
  f.studies.at(key("b")).change_level = 0;
  f.rebind_series("missing", key("b"), b);
  EXPECT_FALSE(f.wanted.contains("missing"));
  EXPECT_EQ(f.studies.at(key("b")).change_level, 2);
}

TEST(StudyTable, RetractionsGrowAtTheFrontAndKeepPublishedValues) {
  Settled s(10);
  StudySlot& slot = s.slot();
  // A retraction keeps values that subscribers already hold, so the slot needs a published time
  // before one is recorded.
  slot.published = t0 + 9 * kMin;
  const auto& rows = s.frame.rows.rows();
  // Rows 5 to 9 are taken back: five times are saved, the row before them is row 4, and the
  // columns are cut to the five values still valid.
  slot.invalidate(rows, RowChange{std::nullopt, 5}, 1);
  ASSERT_TRUE(slot.retraction);
  EXPECT_TRUE(slot.retraction->has_prev);
  EXPECT_EQ(slot.retraction->prev_time, t0 + 4 * kMin);
  EXPECT_EQ(slot.retraction->times.size(), 5u);
  EXPECT_EQ(slot.computed, 5u);
  EXPECT_EQ(slot.columns[0].size(), 5u);
  EXPECT_EQ(slot.change_level, 1);
  // Going back to row 2 puts rows 2 to 4 in front of the saved ones, 3 + 5 = 8, without touching
  // those saved first. They hold what was published, which a later recompute may not give again.
  slot.invalidate(rows, RowChange{std::nullopt, 2}, 2);
  EXPECT_EQ(slot.retraction->times.front(), t0 + 2 * kMin);
  EXPECT_EQ(slot.retraction->times.size(), 8u);
  EXPECT_EQ(slot.retraction->prev_time, t0 + kMin);
  // Nothing lies before row 0, so the retraction has no previous time, and it now holds the full
  // published column.
  slot.invalidate(rows, RowChange{std::nullopt, 0}, 2);
  EXPECT_FALSE(slot.retraction->has_prev);
  ASSERT_EQ(slot.retraction->times.size(), 10u);
  EXPECT_EQ(slot.retraction->columns[0], (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // At or past `computed` only the level moves.
  slot.change_level = 0;
  slot.invalidate(rows, RowChange{std::nullopt, 0}, 1);
  EXPECT_EQ(slot.change_level, 1);
  EXPECT_EQ(slot.retraction->times.size(), 10u);
}

TEST(StudyTable, UnpublishedOrResendingStudiesGetNoRetraction) {
  // Neither case has use for old values: an unpublished study has sent none, and one marked to
  // resend will replace them all. The columns are still cut to the one valid row.
  for (bool resend : {false, true}) {
    Settled s(4);
    if (resend) {
      s.slot().published = t0 + 3 * kMin;
      s.slot().resend_all = true;
    }
    s.slot().invalidate(s.frame.rows.rows(), RowChange{std::nullopt, 1}, 2);
    EXPECT_FALSE(s.slot().retraction);
    EXPECT_EQ(s.slot().columns[0].size(), 1u);
  }
}

TEST(StudyTable, OutputPastTheRowsIsEmptyWithNamedColumns) {
  Settled s(10);
  s.study->names = {"v"};
  // A range past the 10 rows is a valid question with an empty answer: the columns keep their
  // names, and the row count and first time still describe the whole frame. Only an unknown study
  // key gives no result.
  auto out = s.frame.study_output(key("a"), 20, 30);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->times.empty());
  ASSERT_EQ(out->columns.size(), 1u);
  EXPECT_EQ(out->columns[0].first, "v");
  EXPECT_TRUE(out->columns[0].second.empty());
  EXPECT_EQ(out->row_count, 10u);
  EXPECT_EQ(out->first_time, t0);
  EXPECT_FALSE(s.frame.study_output(key("none"), 0, 1));
}

TEST(StudyTable, BackfillSendsTheOlderRowsOfSeriesThatHoldLaterOnes) {
  Settled s(10);
  s.frame.want_series("s1", params(), key("a"), s.study);
  s.frame.want_series("s2", params(), key("a"), s.study);
  // The series holds rows from row 5 on, so a start at row 2 leaves rows 2 to 4 to send, whose
  // closes are 3, 4 and 5. The span ends just before the rows already held.
  s.frame.wanted.at("s1").delivered_from = t0 + 5 * kMin;
  s.frame.wanted.at("s2").delivered_from = t0 + kMin;  // already at or before the start
  auto ups = s.frame.backfill_outputs(t0 + 2 * kMin);
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].key, "s1");
  EXPECT_EQ(ups[0].payload->replaces, SeriesPayload::Replaces::span);
  EXPECT_EQ(ups[0].payload->from, t0 + 2 * kMin);
  EXPECT_EQ(ups[0].payload->to, t0 + 4 * kMin);
  EXPECT_EQ(ups[0].payload->columns[0].second, (std::vector<double>{3, 4, 5}));
  // Moved back to the start, so asking for the same backfill again finds nothing older to send.
  EXPECT_EQ(s.frame.wanted.at("s1").delivered_from, t0 + 2 * kMin);
  EXPECT_EQ(ups[0].seq, 1u);
}

// ---- computation

TEST(FrameComputation, AnEmptyFrameSetsTheBaselineAndHandsOutNothing) {
  BarFrame f(minute_spec());
  f.reset("rithmic");
  auto study = std::make_shared<ProbeStudy>();
  f.want_series("s1", params(), key("a"), study);
  EXPECT_TRUE(f.collect_updates(Instant{}).empty());
  const StudySlot& slot = f.studies.at(key("a"));
  // The lowest time marks a study as published with no rows, which is different from never having
  // been published.
  EXPECT_EQ(slot.published, kMinTime);
  EXPECT_EQ(slot.computed, 0u);
  EXPECT_TRUE(slot.columns[0].empty());
  // Makes the series look as if it held rows. The full payload then replaces them with nothing,
  // and the delivered start is cleared because no row is held.
  f.wanted.at("s1").delivered_from = t0;
  f.wanted.at("s1").changed = true;
  auto ups = f.collect_updates(Instant{});
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].payload->replaces, SeriesPayload::Replaces::all);
  EXPECT_FALSE(f.wanted.at("s1").delivered_from);
}

TEST(FrameComputation, AnUpToDateStudyIsNotRunAgainAndTrimmedColumnsAreCut) {
  Settled s(5);
  const int runs = s.study->runs;
  // A marker value: a run would overwrite the time it took, so finding 12.5 again shows that none
  // happened.
  s.slot().compute_ms = 12.5;
  s.slot().catch_up(s.frame.rows);
  EXPECT_EQ(s.study->runs, runs);
  EXPECT_EQ(s.slot().compute_ms, 12.5);
  // Columns longer than the rows (as after a trim without a reset) are cut first.
  s.slot().columns[0].resize(9, 0);
  s.slot().catch_up(s.frame.rows);
  EXPECT_EQ(s.slot().columns[0].size(), 5u);
  EXPECT_EQ(s.slot().columns[0][4], 5);
}

TEST(FrameComputation, TheMinimumIntervalHoldsBackNewestRowChanges) {
  for (std::uint8_t level : {1, 2}) {
    SCOPED_TRACE(int(level));
    Settled s(3);
    s.frame.want_series("s1", params(), key("a"), s.study);
    const Instant start{std::chrono::seconds(100)};
    s.baseline(start);
    std::vector<int> ran;
    // Passes come 40 ms apart, at 1000, 1040, 1080 and 1120 ms after the baseline. At level 1 the
    // second and third fall too soon after the first run and wait, and the fourth is 120 ms after
    // it and runs; at level 2 each pass runs.
    for (int pass = 0; pass < 4; ++pass) {
      const bool closed = level == 2;
      s.frame.apply_live_bar(bar(t0 + 2 * kMin, 50.0 + pass), closed);
      const int before = s.study->runs;
      s.frame.collect_updates(start + std::chrono::milliseconds(1000 + 40 * pass));
      if (s.study->runs > before) ran.push_back(pass + 1);
    }
    EXPECT_EQ(ran, level == 1 ? std::vector<int>({1, 4}) : std::vector<int>({1, 2, 3, 4}));
  }
}

TEST(FrameComputation, AnUrgentSubscriberGetsEverythingWithoutMovingTheLevel) {
  Settled s(3);
  s.frame.want_series("s1", params(), key("a"), s.study);
  s.frame.collect_updates(Instant{});
  // With the level at 0 the study has nothing to run, so the payload can only come from the
  // series' `changed` flag.
  s.slot().change_level = 0;
  const auto last = s.slot().last_run;
  s.frame.wanted.at("s1").changed = true;
  auto ups = s.frame.collect_updates(Instant{std::chrono::seconds(5)});
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].payload->replaces, SeriesPayload::Replaces::all);
  EXPECT_EQ(ups[0].payload->times.size(), 3u);
  EXPECT_EQ(s.slot().change_level, 0);
  // An unchanged run time shows that the full payload was built from values already computed, so
  // it does not delay the next real run.
  EXPECT_EQ(s.slot().last_run, last);
  EXPECT_FALSE(s.frame.wanted.at("s1").changed);
}

TEST(FrameComputation, ErrorsResendOnlyWhenTheyChange) {
  Settled s(3);
  s.frame.want_series("s1", params(), key("a"), s.study);
  s.baseline();
  const StudyError timeout = script::TimeoutFailure{2000, std::nullopt};
  struct Step {
    std::optional<StudyError> fail;
    std::optional<SeriesPayload::Replaces> sent;
  };
  // What counts is whether the error differs from the last one sent. The first timeout is sent in
  // full, the same timeout again is silent, and recovery is sent in full although the bars never
  // changed.
  for (const Step& step : {Step{timeout, SeriesPayload::Replaces::all}, Step{timeout, std::nullopt},
                           Step{std::nullopt, SeriesPayload::Replaces::all}}) {
    s.study->fail = step.fail;
    s.frame.apply_live_bar(bar(t0 + 2 * kMin, 3), true);  // an equal bar: rerun, same values
    // Forces a run from row 0 in each step, so a missing update means that the result was equal
    // and not that the study was skipped.
    s.slot().change_level = 2;
    s.slot().computed = 0;
    auto ups = s.frame.collect_updates(Instant{});
    if (!step.sent) {
      EXPECT_TRUE(ups.empty());
      continue;
    }
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].payload->replaces, *step.sent);
    EXPECT_EQ(ups[0].payload->error, step.fail);
    // A failed study has no values to show, so its column is filled with NaN next to the error.
    if (step.fail) { EXPECT_TRUE(std::isnan(ups[0].payload->columns[0].second[0])); }
  }
}

TEST(FrameComputation, ASpanMovesDeliveredFromOnlyWhenItReachesTheHeldRows) {
  struct Case {
    int changed_row;
    std::int64_t delivered;
  };
  // Delivered from row 5: a change at row 1 leaves a gap (rows 2 to 4), one at row 4 touches it.
  for (const Case c : {Case{1, t0 + 5 * kMin}, Case{4, t0 + 4 * kMin}}) {
    SCOPED_TRACE(c.changed_row);
    Settled s(10);
    s.frame.want_series("s1", params(), key("a"), s.study);
    s.baseline();
    s.frame.wanted.at("s1").delivered_from = t0 + 5 * kMin;
    const FrameBar changed = bar(t0 + c.changed_row * kMin, 77);
    s.frame.apply_history_batch(changed.time, changed.time, std::span(&changed, 1), s.frame.status());
    auto ups = s.frame.collect_updates(Instant{});
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].payload->from, changed.time);
    EXPECT_EQ(ups[0].payload->to, changed.time);
    // Moving the start down to row 1 would claim that rows 2 to 4 were delivered, and a later
    // backfill would then skip them. Row 4 directly precedes row 5, so there the held range can
    // grow.
    EXPECT_EQ(s.frame.wanted.at("s1").delivered_from, c.delivered);
  }
}

TEST(FrameComputation, ASnapshotAfterTheNewestRowIsEmpty) {
  Settled s(4);
  s.frame.want_series("s1", params(), key("a"), s.study);
  auto snap = s.frame.series_snapshot("s1", t0 + 10 * kMin);
  ASSERT_TRUE(snap);
  EXPECT_TRUE(snap->answer.payload->times.empty());
  // The highest time says that no row has been delivered yet; an unknown series gets no snapshot
  // at all.
  EXPECT_EQ(s.frame.wanted.at("s1").delivered_from, kMaxTime);
  EXPECT_FALSE(s.frame.series_snapshot("unknown", std::nullopt));
}

TEST(FrameComputation, ASnapshotHandsAPendingDeltaToEverySubscriberFirst) {
  Settled s(4);
  s.frame.want_series("s1", params(), key("a"), s.study);
  s.frame.want_series("s2", params(), key("a"), s.study);
  s.baseline();
  // A closed fifth bar leaves a change that no pass has handed out yet.
  s.frame.apply_live_bar(bar(t0 + 4 * kMin, 9), true);
  // The snapshot brings the study up to date, which uses up the pending change. Subscribers of
  // both series must get it here, because no later pass would send it again.
  auto snap = s.frame.series_snapshot("s2", std::nullopt);
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->others.size(), 2u);
  EXPECT_EQ(snap->others[0].key, "s1");
  EXPECT_EQ(snap->others[1].key, "s2");
  EXPECT_EQ(snap->others[0].payload, snap->others[1].payload);
  EXPECT_EQ(snap->others[0].payload->from, t0 + 4 * kMin);
  EXPECT_EQ(snap->answer.payload->replaces, SeriesPayload::Replaces::all);
  EXPECT_EQ(snap->answer.payload->times.size(), 5u);
  EXPECT_EQ(snap->answer.seq, 1u);  // the answer counts no seq of its own
  // No start was asked for, so the answer reaches back to the first row.
  EXPECT_EQ(s.frame.wanted.at("s2").delivered_from, t0);
}

// ---- order-flow and opening inputs

TEST(FrameInputs, PrintNeedsCombine) {
  struct Case {
    std::vector<PrintNeed> needs;
    PrintNeed out;
  };
  // A session count outranks a plain need for prints in either order, and between two counts the
  // larger wins. No needs at all combine to none.
  const Case cases[] = {
      {{PrintNeed::newest_sessions(3), PrintNeed::prints()}, PrintNeed::newest_sessions(3)},
      {{PrintNeed::prints(), PrintNeed::newest_sessions(3)}, PrintNeed::newest_sessions(3)},
      {{PrintNeed::newest_sessions(3), PrintNeed::newest_sessions(5)}, PrintNeed::newest_sessions(5)},
      {{PrintNeed::newest_sessions(5), PrintNeed::none(), PrintNeed::newest_sessions(3)}, PrintNeed::newest_sessions(5)},
      {{PrintNeed::none(), PrintNeed::none()}, PrintNeed::none()},
      {{}, PrintNeed::none()},
  };
  for (const auto& c : cases) EXPECT_EQ(combine_print_needs(c.needs), c.out);
}

TEST(FrameInputs, PrintsNeededReadsWantedStudiesAndTheFlowWindowEveryStudy) {
  BarFrame f = frame_with(5);
  auto plain = std::make_shared<ProbeStudy>();
  auto idle = std::make_shared<ProbeStudy>();
  // No series wants this study, which is what separates the two queries below: `prints_needed`
  // passes it over, while `flow_window` still counts it.
  idle->need = PrintNeed::newest_sessions(2);
  f.want_series("s1", params(), key("plain"), plain);
  f.touch_study(key("idle"), idle);
  EXPECT_EQ(f.prints_needed(), PrintNeed::none());
  // The window holds the bar times from the given one to the newest row, here rows 3 and 4. A
  // start past the newest row gives no window.
  auto w = f.flow_window(t0 + 3 * kMin);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->times, (std::vector<std::int64_t>{t0 + 3 * kMin, t0 + 4 * kMin}));
  EXPECT_EQ(w->trade_date, 20260106);
  EXPECT_TRUE(w->recent);
  EXPECT_FALSE(f.flow_window(t0 + 10 * kMin));

  // Bars built from a count of ticks get no flow window, even with a study that needs prints.
  BarFrame prints(BarSpec{core::PrintBars{core::PrintBarsKind::tick, 100}, false, core::SessionCalendar::us_equities});
  prints.touch_study(key("idle"), idle);
  EXPECT_FALSE(prints.flow_window(kMinTime));
}

TEST(FrameInputs, PendingFlowKeepsTheEightLatestOnePerTime) {
  BarFrame f = frame_with(1);
  // The frame has a row only at `t0`, so these nine footprints have no bar yet and wait. The list
  // holds eight, so the one for minute 1 is dropped.
  for (int i = 1; i <= 9; ++i) EXPECT_FALSE(f.apply_bar_flow(t0 + i * kMin, BarFootprint{double(i), 0, 0, 0}));
  ASSERT_EQ(f.pending_flow.size(), 8u);
  EXPECT_EQ(f.pending_flow.front().first, t0 + 2 * kMin);
  // A repeated time replaces the waiting footprint and moves it to the back, which makes it the
  // latest and the last to be dropped.
  f.apply_bar_flow(t0 + 5 * kMin, BarFootprint{55, 0, 0, 0});
  ASSERT_EQ(f.pending_flow.size(), 8u);
  EXPECT_EQ(f.pending_flow.back().second.volume, 55);
  // The bar arrives: its pending footprint goes onto the row.
  f.apply_live_bar(bar(t0 + 5 * kMin, 1), false);
  EXPECT_EQ(f.pending_flow.size(), 7u);
  ASSERT_TRUE(f.rows.rows().back().footprint);
  EXPECT_EQ(f.rows.rows().back().footprint->volume, 55);
}

TEST(FrameInputs, BatchesClearOnlyTheMarksTheyCovered) {
  BarFrame f = frame_with(0);
  const auto history = bars(4);
  f.apply_history_batch(t0, t0 + 3 * kMin, history, f.status());  // marks every row with generation 1
  const auto later = bars(1, t0 + 3 * kMin, 40);
  f.apply_history_batch(t0 + 3 * kMin, t0 + 3 * kMin, later, f.status());  // row 3: generation 2
  MarkedGroup g;
  g.times = {t0, t0 + kMin, t0 + 2 * kMin, t0 + 3 * kMin};
  // The group was marked before row 3 got its newer mark, so its answer is too old to settle that
  // row.
  g.generation = 1;
  BarFlows flows;
  flows.flows.assign(4, RowExtras{BarFootprint{1, 1, 1, 1}, std::nullopt});
  flows.remaining = 1;  // the oldest time was not reached
  const std::pair<MarkedGroup, BarFlows> item{g, flows};
  f.apply_batch(std::span(&item, 1));
  std::vector<bool> marked;
  for (const auto& r : f.rows.rows()) marked.push_back(r.mark.has_value());
  // Row 0 keeps its mark because the batch stopped one short of the oldest time, and row 3 keeps
  // its own because its generation is 2, not 1. Rows 1 and 2 were both reached and current, so
  // their marks are cleared.
  EXPECT_EQ(marked, (std::vector<bool>{true, false, false, true}));
}

TEST(FrameInputs, FlowLevels) {
  struct Case {
    const char* name;
    std::function<void(BarFrame&)> apply;
    std::uint8_t level;
  };
  const BarFootprint fp{3, 1, 2, 0};
  auto group_of = [](std::vector<std::int64_t> times) {
    MarkedGroup g;
    g.times = std::move(times);
    return g;
  };
  auto flows_of = [&](std::size_t n) {
    BarFlows b;
    b.flows.assign(n, RowExtras{fp, std::nullopt});
    return b;
  };
  // Live flow follows the rule for live bars, 1 on the newest row and 2 on an older one. A print
  // batch gives 1 even on an older row. A plain batch gives 2, also when its time has no row and
  // it reports no change.
  const Case cases[] = {
      {"live newest", [&](BarFrame& f) { f.apply_bar_flow(t0 + 2 * kMin, fp); }, 1},
      {"live older", [&](BarFrame& f) { f.apply_bar_flow(t0 + kMin, fp); }, 2},
      {"print batch", [&](BarFrame& f) { f.apply_print_batch(group_of({t0 + kMin}), flows_of(1)); }, 1},
      {"batch",
       [&](BarFrame& f) {
         const std::pair<MarkedGroup, BarFlows> item{group_of({t0 + 2 * kMin}), flows_of(1)};
         f.apply_batch(std::span(&item, 1));
       },
       2},
      {"unchanged batch",
       [&](BarFrame& f) {
         const std::pair<MarkedGroup, BarFlows> item{group_of({t0 + 9 * kMin}), flows_of(1)};
         EXPECT_FALSE(f.apply_batch(std::span(&item, 1)));
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settled s(3);
    s.study->need = PrintNeed::prints();
    c.apply(s.frame);
    EXPECT_EQ(s.slot().change_level, c.level);
  }
}

TEST(FrameInputs, BatchFlagsAccumulateFillingAndOverwriteRefused) {
  BarFrame f = frame_with(2);
  auto apply = [&f](bool filling, bool refused, std::uint8_t source) {
    BarFlows b;
    b.prints_filling = filling;
    b.prints_refused = refused;
    b.aggressor_source = source;
    // An empty group touches no row, so only the flags that come with the batch are under test.
    const std::pair<MarkedGroup, BarFlows> item{MarkedGroup{}, b};
    f.apply_batch(std::span(&item, 1));
  };
  apply(true, true, 1);
  // The second batch clears `refused`, but its false `filling` does not undo the earlier true, and
  // a source of 255 leaves the known source 1 in place.
  apply(false, false, 255);
  EXPECT_TRUE(f.prints_filling);
  EXPECT_FALSE(f.prints_refused);
  EXPECT_EQ(f.aggressor_source, 1);
}

TEST(FrameInputs, OpeningWindowsRewindTheOpeningStudies) {
  Settled s(5);
  s.study->rule = Opening{15, 60, OpensAt::regular};
  // The window opens at minute 2 and ends far past the five rows, so row 2 is its first row and
  // the rewind stops at row 1.
  TimedWindow w{{}, t0 + 30 * kMin, t0 + 30 * kMin};
  const TimedUpdate u{t0 + 2 * kMin, w};
  EXPECT_TRUE(s.frame.apply_timed_updates(std::span(&u, 1)));
  EXPECT_EQ(s.slot().computed, 1u);  // from the row before the window's first row
  EXPECT_EQ(s.slot().change_level, 2);
  s.slot().catch_up(s.frame.rows);
  // The same window a second time is no change, so the study stays fully computed.
  EXPECT_FALSE(s.frame.apply_timed_updates(std::span(&u, 1)));
  EXPECT_EQ(s.slot().computed, 5u);

  BarFrame empty = frame_with(0);
  EXPECT_FALSE(empty.apply_timed_updates(std::span(&u, 1)));
  // With no rows there is nothing to rewind and the call returns false, yet the window is stored
  // for bars that come later.
  EXPECT_EQ(empty.rows.timed().size(), 1u);
}

// ---- change records

struct Published : Settled {
  explicit Published(std::size_t n) : Settled(n) {
    frame.want_series("s1", params(), key("a"), study);
    baseline();
  }
  std::vector<SeriesUpdate> pass() {
    // Passes run at the same instant as the baseline, so a level of 1 would be held back by the
    // minimum interval. The template argument is needed because the level and the literal 2 have
    // different types.
    slot().change_level = std::max<std::uint8_t>(slot().change_level, 2);
    slot().computed = 0;  // run the study again over the same rows
    return frame.collect_updates(Instant{});
  }
};

TEST(ChangeRecords, AnEqualRecomputeGivesNoRecordAndFillingAloneTheNewestBar) {
  Published p(4);
  p.study->need = PrintNeed::prints();
  // The need was changed after the baseline, so the published coverage is brought in line by hand;
  // otherwise a difference in coverage could cause a record of its own.
  p.slot().published_coverage = p.frame.coverage_for(p.slot());
  const std::pair<std::int64_t, RowExtras> fp{t0 + kMin, RowExtras{BarFootprint{5, 1, 2, -1}, std::nullopt}};
  p.frame.apply_row_extras(std::span(&fp, 1), false);
  EXPECT_TRUE(p.pass().empty());

  // Only the coverage changes now and no value does. The record still needs a span to carry it, so
  // it takes the newest bar alone, row 3.
  p.frame.prints_filling = true;
  auto ups = p.pass();
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].payload->from, t0 + 3 * kMin);
  EXPECT_EQ(ups[0].payload->to, t0 + 3 * kMin);
  EXPECT_EQ(ups[0].payload->times.size(), 1u);
  EXPECT_TRUE(ups[0].payload->coverage.filling);
}

TEST(ChangeRecords, ClearedObjectsSendAnEmptyRecordAndAFullOneNeverCarriesIt) {
  Published p(3);
  protocol::IndicatorObjects drawn;
  drawn.labels.push_back(protocol::IndicatorLabelObject{});
  p.study->objects = drawn;
  auto ups = p.pass();
  ASSERT_EQ(ups.size(), 1u);
  ASSERT_TRUE(ups[0].payload->objects);
  EXPECT_EQ(ups[0].payload->objects->objects.labels.size(), 1u);

  // Subscribers still show the old label, so dropping the record when there is nothing to draw
  // would leave it on screen.
  p.study->objects = protocol::IndicatorObjects{};  // objects that draw nothing
  ups = p.pass();
  ASSERT_EQ(ups.size(), 1u);
  ASSERT_TRUE(ups[0].payload->objects);
  EXPECT_TRUE(ups[0].payload->objects->objects.labels.empty());
  // A full payload replaces whatever was held, so it has no need of an empty record to clear
  // objects.
  EXPECT_FALSE(p.slot().full_payload(p.frame.rows.rows(), 0, {}).objects);

  p.study->objects.reset();
  ups = p.pass();
  ASSERT_EQ(ups.size(), 1u);
  ASSERT_TRUE(ups[0].payload->objects);  // no objects any more: an empty record clears them
  EXPECT_TRUE(ups[0].payload->objects->objects.labels.empty());
}

TEST(ChangeRecords, AVanishedBarIsInsideTheSpan) {
  Published p(6);
  // The bars at rows 1 and 3 equal the ones held, and row 2 lies inside the batch's range but is
  // absent, so it is removed. The span covers just that time and carries no rows, which tells a
  // subscriber to delete what it has there.
  const std::vector<FrameBar> without_row_2 = {bar(t0 + kMin, 2), bar(t0 + 3 * kMin, 4)};
  p.frame.apply_history_batch(t0 + kMin, t0 + 3 * kMin, without_row_2, p.frame.status());
  auto ups = p.frame.collect_updates(Instant{});
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].payload->from, t0 + 2 * kMin);
  EXPECT_EQ(ups[0].payload->to, t0 + 2 * kMin);
  EXPECT_TRUE(ups[0].payload->times.empty());
}

TEST(ChangeRecords, ReleasingTheLastSeriesOfAStudyResetsItsPublication) {
  Published p(3);
  p.frame.want_series("s2", params(), key("a"), p.study);
  p.frame.unwant_series("s1");
  // The second series still uses the study, so its published values must stay.
  EXPECT_TRUE(p.slot().published);
  p.frame.unwant_series("s1");  // already gone: nothing
  p.frame.unwant_series("s2");
  // Nobody holds the study's values now, so the next series to want it begins from a fresh
  // baseline.
  EXPECT_FALSE(p.slot().published);
  EXPECT_TRUE(p.frame.wanted.empty());
}

// A slot rewrites its delta payload in place only once no update holds it: updates kept
// from earlier bars (a slow subscriber's, a snapshot's) keep the values they were sent with.
TEST(ChangeRecords, AKeptUpdateKeepsItsValuesWhileLaterBarsArrive) {
  Published p(3);
  p.frame.want_series("s2", params(), key("a"), p.study);
  const std::int64_t newest = t0 + 2 * kMin;
  auto live = [&](double close) {
    p.frame.apply_live_bar(bar(newest, close), false);
    // An open newest bar only reaches level 1, which the minimum interval would hold back because
    // the passes share one instant.
    p.slot().change_level = 2;
    return p.frame.collect_updates(Instant{});
  };
  // Held until the end of the test, so the slot may not rewrite this payload. The updates inside
  // the loop are released on each turn, which lets the slot reuse theirs.
  const auto first = live(40);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].payload, first[1].payload);  // one payload for the study's series
  std::vector<double> sent;
  for (double close : {50.0, 60.0, 70.0}) {
    const auto ups = live(close);
    ASSERT_EQ(ups.size(), 2u);
    ASSERT_EQ(ups[0].payload->columns.size(), 1u);
    sent.push_back(ups[0].payload->columns[0].second.back());
  }
  EXPECT_EQ(sent, (std::vector<double>{50, 60, 70}));
  ASSERT_EQ(first[0].payload->columns.size(), 1u);
  // Had the payload been rewritten in place, this would read 70, the last close sent.
  EXPECT_EQ(first[0].payload->columns[0].second, (std::vector<double>{40}));
  EXPECT_EQ(first[0].payload->times, (std::vector<std::int64_t>{newest}));
}

// Lookups gallop back from the newest row: the same answers as a binary search, for every
// size and for times before, at, between and after the rows.
TEST(StudyTable, RowLookupsMatchABinarySearch) {
  // The sizes include none, one and the steps around 8, where a doubling stride changes its reach.
  // Rows are 10 apart and each integer time from -5 to 5 past the end is tried, so hits, gaps and
  // both ends are covered.
  for (std::size_t n : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 64u, 100u}) {
    std::vector<FrameRow> rows(n);
    for (std::size_t i = 0; i < n; ++i) rows[i].time = 10 * static_cast<std::int64_t>(i);
    for (std::int64_t t = -5; t <= 10 * static_cast<std::int64_t>(n) + 5; ++t) {
      const auto want = std::lower_bound(rows.begin(), rows.end(), t,
                                         [](const FrameRow& r, std::int64_t v) { return r.time < v; }) -
                        rows.begin();
      ASSERT_EQ(row_at_or_after(rows, t), static_cast<std::size_t>(want)) << "n " << n << " t " << t;
    }
  }
}

TEST(ChangeRecords, ANeverPublishedStudyGivesNoRecord) {
  Settled s(3);
  // Computed but with no baseline pass, the slot has no published values to compare with, so there
  // is no delta even though it holds three rows.
  EXPECT_FALSE(s.slot().delta_payload(s.frame.rows.rows(), {}));
}

TEST(PrintCoverage, CountsHeldSessionsNewestFirst) {
  // Two sessions: the older one fully covered, the newest missing a footprint.
  std::vector<FrameRow> rows(4);
  const double dates[] = {20260105, 20260105, 20260106, 20260106};
  for (int i = 0; i < 4; ++i) {
    rows[i].time = t0 + i * kMin;
    rows[i].trade_date = dates[i];
    // Row 3 is left without a footprint, so the newest session has two rows and only one of them
    // covered; a session counts as held only when none of its rows lacks one.
    if (i != 3) rows[i].footprint = BarFootprint{};
  }
  struct Case {
    PrintNeed need;
    FlowFlags flags;
    std::uint32_t sessions, held;
    std::uint8_t refused;
  };
  // Asking for 3 sessions when the rows have 2 counts 2, of which the older is held; asking for 1
  // looks only at the newest, which is not. `refused` is 1 only when the second flag is set and
  // the first is not, and a need without a session count gets `kNone`.
  const Case cases[] = {
      {PrintNeed::newest_sessions(1), {false, true, 7}, 1, 0, 1},
      {PrintNeed::newest_sessions(3), {false, true, 7}, 2, 1, 1},
      {PrintNeed::newest_sessions(3), {true, true, 7}, 2, 1, 0},
      {PrintNeed::newest_sessions(3), {false, false, 7}, 2, 1, 0},
      {PrintNeed::prints(), {false, true, 7}, 0, 0, PrintCoverage::kNone},
  };
  for (const auto& c : cases) {
    const auto cov = print_coverage(c.flags, rows, c.need);
    EXPECT_EQ(cov.sessions, c.sessions);
    EXPECT_EQ(cov.held, c.held);
    EXPECT_EQ(cov.refused, c.refused);
    EXPECT_EQ(cov.aggressor_source, 7);
  }
  // Without a need for prints the flags are not passed on: the source comes back as 255 and
  // filling as false, although both were given otherwise.
  const auto none = print_coverage({true, true, 7}, rows, PrintNeed::none());
  EXPECT_EQ(none.aggressor_source, 255);
  EXPECT_FALSE(none.filling);
}

}  // namespace
}  // namespace corvane::indicators
