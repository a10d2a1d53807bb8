// The book recorder's columns, their way to the depth archive and back, and the
// statistics of market.get_depth_history over them.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "host/invoker.hpp"
#include "market/hub/depth_archiver.hpp"
#include "market/module/depth_history.hpp"
#include "support/io_loop.hpp"
#include "support/log_capture.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::market {
namespace {

// One column's width in nanoseconds, which the tests use as their second: two columns of it come
// out as recorded_ms 2000.
constexpr std::int64_t S = kColumnNs;

// The key is a price in ticks, so with the 0.25 tick of `ask` 400 is 100.00 and 401 is 100.25. A
// true `mark` puts the level on the bid side; `decreases` lands in the level's `count`.
store::DepthLevel bid(std::int64_t tick, double size, std::uint64_t decreases = 0) {
  return store::DepthLevel{tick, decreases, true, size};
}
store::DepthLevel ask_at(std::int64_t tick, double size) { return store::DepthLevel{tick, 0, false, size}; }
// A column stores only its start and holds until the next column's time, so the distance between
// two columns sets their weight in the answer. `gap` marks a stretch with no recording, which ends
// the column before it.
store::DepthColumn column(std::int64_t t, std::vector<store::DepthLevel> levels, bool gap = false) {
  return store::DepthColumn{t, gap, std::move(levels)};
}
// The parse result is dereferenced unchecked, so `text` must be a valid decimal.
core::Price price(const char* text) { return core::Price(*core::parse_decimal_text(text)); }

// Leaves the price bounds and `top` at their defaults; a test that needs them sets them on the
// result. The tick turns a column's integer keys back into prices.
DepthHistoryAsk ask(std::int64_t from, std::int64_t to) {
  DepthHistoryAsk a;
  a.from = from;
  a.to = to;
  a.price_decimals = 2;
  a.tick = price("0.25");
  return a;
}

// Mean and presence are taken over the recorded time, not over the seconds the level was there: a
// size of 4 for one second of two gives 4 * 1 / 2 = 2.0 and a presence of 0.5, while the maximum
// stays 4. The ask rests through both columns and so reaches 1.0.
TEST(DepthHistoryAnswer, MeansMaximaDecreasesAndPresence) {
  BookRecorder::View view;
  // This is what comes back as recorded_from at the end of the test.
  view.oldest = 0;
  // 400 (100.00) rests with 4 for the first second and is gone for the second.
  view.columns = {column(0, {bid(400, 4, 1), ask_at(404, 3)}), column(S, {ask_at(404, 3)})};
  auto out = depth_history_answer(view, ask(0, 2 * S));
  EXPECT_EQ(out.recorded_ms, 2000u);
  ASSERT_EQ(out.bids.size(), 1u);
  EXPECT_EQ(out.bids[0].price, 100.0);
  EXPECT_EQ(out.bids[0].mean_size, 2.0);
  EXPECT_EQ(out.bids[0].max_size, 4.0);
  EXPECT_EQ(out.bids[0].presence, 0.5);
  EXPECT_EQ(out.bids[0].decreases, 1u);
  ASSERT_EQ(out.asks.size(), 1u);
  EXPECT_EQ(out.asks[0].side, RestingSide::ask);
  EXPECT_EQ(out.asks[0].presence, 1.0);
  EXPECT_EQ(*out.recorded_from, core::Timestamp{0});
}

// Levels are ranked by mean size, largest first, so 402 with 7 leads. 401 is put in before 400 on
// purpose: the tie at 5 has to be settled by price, and input order would give 100.25 first.
TEST(DepthHistoryAnswer, EqualMeansComeLowestPriceFirst) {
  BookRecorder::View view;
  view.columns = {column(0, {bid(401, 5), bid(400, 5), bid(402, 7)})};
  auto out = depth_history_answer(view, ask(0, S));
  ASSERT_EQ(out.bids.size(), 3u);
  EXPECT_EQ(out.bids[0].price, 100.5);
  EXPECT_EQ(out.bids[1].price, 100.0);
  EXPECT_EQ(out.bids[2].price, 100.25);
}

TEST(DepthHistoryAnswer, ColumnsAreClippedToTheSpanAndCutByGaps) {
  BookRecorder::View view;
  // Begun 10 s before `from`, lasting 20 s: only its last 10 s count, and none of its
  // decreases; then a gap until 40 s, and a last column of one second.
  view.columns = {column(-10 * S, {bid(400, 2, 5)}), column(10 * S, {}, true), column(40 * S, {bid(400, 6)})};
  auto out = depth_history_answer(view, ask(0, 100 * S));
  EXPECT_EQ(out.recorded_ms, 11'000u);
  ASSERT_EQ(out.bids.size(), 1u);
  EXPECT_EQ(out.bids[0].decreases, 0u);
  // 26 size-seconds over 11 recorded seconds is 2.3636, which the answer rounds to two decimals,
  // 2.36. The 30 seconds of the gap are not in the divisor.
  EXPECT_EQ(out.bids[0].mean_size, std::round((2.0 * 10 + 6.0) / 11 * 100) / 100);

  // A span that ends before the first column yields zero time and empty sides, not an error.
  auto before = depth_history_answer(view, ask(-100 * S, -50 * S));
  EXPECT_EQ(before.recorded_ms, 0u);
  EXPECT_TRUE(before.bids.empty() && before.asks.empty());
}

TEST(DepthHistoryAnswer, PriceBoundsAndTop) {
  BookRecorder::View view;
  // Sizes rise with price, so the ranking by mean runs opposite to the input order, and 404, the
  // largest, shows that the upper bound is applied before ranking matters.
  view.columns = {column(0, {bid(401, 1), bid(402, 2), bid(403, 3), bid(404, 4)})};
  auto a = ask(0, S);
  // 100.3 / 0.25 is 401.2, so the lowest bound rounds inward to tick 402. The upper bound 100.75
  // is exactly tick 403 and is included.
  a.price_from = 100.3;  // 100.25 out, 100.5 in
  a.price_to = 100.75;   // exactly on a tick: in
  auto out = depth_history_answer(view, a);
  ASSERT_EQ(out.bids.size(), 2u);
  EXPECT_EQ(out.bids[0].price, 100.75);
  EXPECT_EQ(out.bids[1].price, 100.5);
  a.price_from.reset();
  a.price_to.reset();
  // With the bounds cleared all four bids qualify again, and `top` alone cuts them to one.
  a.top = 1;
  EXPECT_EQ(depth_history_answer(view, a).bids.size(), 1u);
}

// Builds one side of a book in the order given, with the optional third field of each level left
// empty.
std::vector<BookLevel> side(std::initializer_list<std::pair<const char*, int>> levels) {
  std::vector<BookLevel> out;
  for (const auto& [p, s] : levels) out.push_back({price(p), core::Qty(core::ExactDecimal(s)), std::nullopt});
  return out;
}

// The recorder weights each size by how long it stood within its second. The first second
// therefore holds 4 * 0.5 + 2 * 0.5 = 3.0, and the drop from 4 to 2 is counted once as a decrease.
TEST(BookRecorder, RecordsTimeWeightedSecondsAndAGapAtTheStop) {
  BookRecorder r;
  r.update(0, side({{"100", 4}}), {});  // no tick size yet: nothing recorded
  EXPECT_FALSE(r.read(0, 10 * S).recording);
  r.set_tick_size(price("0.25"));
  r.update(0, side({{"100", 4}}), side({{"100.25", 2}}));
  r.update(S / 2, side({{"100", 2}}), side({{"100.25", 2}}));  // the bid fell once
  // Moves past the first second's end. The second column holds a steady 2 with no decrease, so it
  // differs from the first (3.0, one decrease) and is not folded into it; with the stop's gap that
  // makes at least three columns.
  r.update(S + S / 4, side({{"100", 2}}), side({{"100.25", 2}}));
  // Stopping exactly on a second boundary puts the gap at 2 * S, with no partly filled second
  // before it.
  r.stop(2 * S);
  auto view = r.read(0, 10 * S);
  EXPECT_FALSE(view.recording);
  ASSERT_GE(view.columns.size(), 3u);
  const auto& first = view.columns[0];
  EXPECT_EQ(first.time, 0);
  ASSERT_EQ(first.levels.size(), 2u);
  EXPECT_EQ(first.levels[0].key, 400);
  EXPECT_TRUE(first.levels[0].mark);
  EXPECT_EQ(first.levels[0].size, 3.0);  // 4 for half a second, 2 for the other half
  EXPECT_EQ(first.levels[0].count, 1u);
  EXPECT_EQ(first.levels[1].key, 401);
  EXPECT_FALSE(first.levels[1].mark);
  EXPECT_TRUE(view.columns.back().flag);  // the stop's gap
  EXPECT_EQ(view.columns.back().time, 2 * S);
}

TEST(BookRecorder, AQuietBookIsKeptOnceAcrossALongStretch) {
  BookRecorder r;
  r.set_tick_size(price("0.25"));
  r.update(0, side({{"100", 4}}), {});
  // The same book an hour later: the update only moves time forward. Because equal seconds share
  // one column, the answer has to weight that single column by its full 3600 seconds.
  r.update(3600 * S, side({{"100", 4}}), {});
  auto view = r.read(0, 7200 * S);
  // Identical seconds are one column; the book stayed for the whole hour.
  ASSERT_EQ(view.columns.size(), 1u);
  auto out = depth_history_answer(view, ask(0, 3600 * S));
  EXPECT_EQ(out.recorded_ms, 3'600'000u);
  ASSERT_EQ(out.bids.size(), 1u);
  EXPECT_EQ(out.bids[0].mean_size, 4.0);
}

// ---- the depth archive: hand-offs, writes and reads back

constexpr std::int64_t M = store::kDepthMinuteNs;

// Nanoseconds since the Unix epoch; "2026-12-16T15:00:00Z" gives 1,797,433,200,000,000,000. The
// text must parse, since the result is dereferenced unchecked.
std::int64_t at(const char* text) { return core::Timestamp::parse(text)->ns; }
std::vector<BookLevel> bids(const char* p, int size) {
  return {{price(p), core::Qty(core::ExactDecimal(size)), std::nullopt}};
}

// depth.db in memory: rows appended per (provider, instrument, minute); a write of a
// minute listed in `refuse` fails.
class MemoryDepthArchive final : public store::DepthArchive {
 public:
  using Key = std::tuple<std::string, std::string, std::int64_t>;
  // The map sorts by provider, then instrument, then minute. The reads rely on this: read_minutes
  // returns minutes in rising order, and the first match in earliest_minute is the smallest.
  std::map<Key, store::Bytes> rows;
  std::set<std::int64_t> refuse;
  // Cutoffs in the order they were asked for, kept even when no row was old enough to go.
  std::vector<std::int64_t> pruned_before;

  std::expected<void, std::string> archive_minute(std::string_view provider, const core::InstrumentId& instrument,
                                                  std::int64_t minute, std::span<const std::uint8_t> bytes) override {
    // Checked before the row is touched, since operator[] below would otherwise leave an empty row
    // behind for a minute that failed.
    if (refuse.contains(minute)) return std::unexpected(std::string("disk full"));
    auto& row = rows[{std::string(provider), instrument.str(), minute}];
    // Appends instead of replacing, so a minute handed over in two parts keeps both.
    row.insert(row.end(), bytes.begin(), bytes.end());
    return {};
  }
  // `from` is included and `to` is not. No matching row gives an empty list, which is a success
  // and not an error.
  std::expected<Minutes, std::string> read_minutes(std::string_view provider, const core::InstrumentId& instrument,
                                                   std::int64_t from, std::int64_t to) override {
    Minutes out;
    for (const auto& [key, data] : rows)
      if (std::get<0>(key) == provider && std::get<1>(key) == instrument.str() && std::get<2>(key) >= from &&
          std::get<2>(key) < to)
        out.emplace_back(std::get<2>(key), data);
    return out;
  }
  std::expected<std::optional<std::int64_t>, std::string> earliest_minute(
      std::string_view provider, const core::InstrumentId& instrument) override {
    for (const auto& [key, data] : rows)
      if (std::get<0>(key) == provider && std::get<1>(key) == instrument.str()) return std::get<2>(key);
    // An empty optional inside a successful result: nothing archived is distinct from a failed
    // read.
    return std::optional<std::int64_t>();
  }
  std::expected<void, std::string> prune_before(std::string_view provider, const core::InstrumentId& instrument,
                                                std::int64_t minute) override {
    pruned_before.push_back(minute);
    // Erases strictly older minutes of this one provider and instrument; a row that starts exactly
    // at the cutoff stays.
    std::erase_if(rows, [&](const auto& row) {
      return std::get<0>(row.first) == provider && std::get<1>(row.first) == instrument.str() &&
             std::get<2>(row.first) < minute;
    });
    return {};
  }
};

// An absent hand-off reads as an empty list, so a comparison fails with a readable difference
// instead of dereferencing nothing.
std::vector<std::int64_t> minutes_of(const std::optional<DepthHandOff>& h) {
  std::vector<std::int64_t> out;
  if (h)
    for (const auto& [minute, _] : h->minutes) out.push_back(minute);
  return out;
}

// A recorder hands minutes over only once it has an archive target. No calendar is set here, so
// its hand-offs carry no prune cutoff until a test calls set_calendar.
BookRecorder archived_recorder() {
  BookRecorder r;
  r.set_tick_size(price("0.25"));
  r.set_archive(DepthArchiveTarget{"rithmic-01", "NQZ6.CME", nullptr});
  return r;
}

TEST(DepthHandOff, TakesTheMinutesBeforeTheCurrentOneAndAFlushTakesAll) {
  const std::int64_t t0 = at("2026-12-16T09:58:10Z");
  BookRecorder r = archived_recorder();
  r.update(t0, bids("100", 4), {});
  r.update(t0 + 60 * S, bids("100", 5), {});  // 09:59:10
  r.update(t0 + 120 * S, bids("100", 6), {});  // 10:00:10
  r.update(t0 + 125 * S, bids("100", 7), {});  // closes the 10:00:10 second

  // 10:00:30 lies inside the 10:00 minute, so only 09:58 and 09:59 are complete. The seconds at
  // 10:00:10 and after stay in the recorder for a later call.
  const auto first = r.take_completed(at("2026-12-16T10:00:30Z"));
  EXPECT_EQ(minutes_of(first), (std::vector<std::int64_t>{at("2026-12-16T09:58:00Z"), at("2026-12-16T09:59:00Z")}));
  // Each minute's columns decode at their own times.
  auto columns = store::decode_depth_payload(first->minutes[0].second, first->minutes[0].first);
  ASSERT_TRUE(columns);
  ASSERT_FALSE(columns->empty());
  EXPECT_EQ(columns->front().time, t0);
  EXPECT_EQ(columns->front().levels.front().key, 400);
  EXPECT_EQ(first->target.provider, "rithmic-01");
  EXPECT_FALSE(first->prune_before);  // no calendar yet

  EXPECT_FALSE(r.take_completed(at("2026-12-16T10:00:40Z")));  // the 10:00 minute is not complete
  // The stop falls at 10:00:20. kFlushAll then takes the unfinished 10:00 minute as well, which a
  // call with the time of day had just refused.
  r.stop(t0 + 130 * S);
  const auto flushed = r.take_completed(kFlushAll);
  EXPECT_EQ(minutes_of(flushed), (std::vector<std::int64_t>{at("2026-12-16T10:00:00Z")}));
  auto last = store::decode_depth_payload(flushed->minutes[0].second, flushed->minutes[0].first);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->back().flag);  // the stop's gap goes to the archive too
  // A minute is handed over once, so a second flush finds nothing.
  EXPECT_FALSE(r.take_completed(kFlushAll));

  BookRecorder memory_only;
  memory_only.set_tick_size(price("0.25"));
  memory_only.update(t0, bids("100", 4), {});
  memory_only.stop(t0 + 200 * S);
  EXPECT_FALSE(memory_only.take_completed(kFlushAll));
}

TEST(DepthHandOff, TheFirstHandOffOfATradeDateAsksOldSessionsToGo) {
  BookRecorder r = archived_recorder();
  // 10:00 in New York, well inside Wednesday's session. The updates below are two minutes apart so
  // that each take_completed has a finished minute to hand over.
  const std::int64_t wednesday = at("2026-12-16T15:00:00Z");
  r.update(wednesday, bids("100", 4), {});
  r.update(wednesday + 2 * M, bids("100", 5), {});
  // Without a calendar the minutes go and nothing is pruned.
  EXPECT_FALSE(r.take_completed(wednesday + 2 * M)->prune_before);

  // The earlier hand-off without a calendar did not use up the trade date: the next one on the
  // same Wednesday still asks for the prune.
  r.set_calendar(core::SessionCalendar::cme_globex);
  r.update(wednesday + 4 * M, bids("100", 6), {});
  // Five sessions counting Wednesday's: Thursday 10 December's opened on the 9th at
  // 18:00 New York.
  const auto pruning = r.take_completed(wednesday + 4 * M);
  ASSERT_TRUE(pruning);
  // The sessions kept are those of 16, 15, 14, 11 and 10 December, the weekend having none. In
  // winter New York is five hours behind UTC, so 18:00 on the 9th is 23:00Z.
  EXPECT_EQ(pruning->prune_before, at("2026-12-09T23:00:00Z"));
  r.update(wednesday + 6 * M, bids("100", 7), {});
  EXPECT_FALSE(r.take_completed(wednesday + 6 * M)->prune_before);  // once a trade date

  // 18:00 New York starts Thursday's trade date.
  const std::int64_t evening = at("2026-12-16T23:05:00Z");
  r.update(evening, bids("100", 8), {});
  r.update(evening + M, bids("100", 9), {});
  // Now 17, 16, 15, 14 and 11 December are kept, so the cutoff moves on to Friday's opening, 18:00
  // on the 10th.
  EXPECT_EQ(r.take_completed(evening + M)->prune_before, at("2026-12-10T23:00:00Z"));
}

TEST(DepthHandOff, AFailedMinuteLosesOnlyItself) {
  MemoryDepthArchive archive;
  const std::int64_t minute = at("2026-12-16T15:00:00Z");
  // Refuses the middle of three minutes, so the test sees both that the earlier write stands and
  // that the later one is still tried.
  archive.refuse.insert(minute + M);
  // The one-byte payloads are never decoded here. The cutoff lies ten minutes before the first
  // row, so the prune removes nothing and the row count reflects the writes alone.
  DepthHandOff h{DepthArchiveTarget{"rithmic-01", "NQZ6.CME", nullptr},
                 {{minute, {1}}, {minute + M, {2}}, {minute + 2 * M, {3}}},
                 minute - 10 * M};
  testing::LogCapture logs;
  write_depth_hand_off(archive, h);
  EXPECT_EQ(archive.rows.size(), 2u);
  EXPECT_TRUE(archive.rows.contains({"rithmic-01", "NQZ6.CME", minute + 2 * M}));
  EXPECT_EQ(archive.pruned_before, (std::vector<std::int64_t>{minute - 10 * M}));
  const auto warned = logs.lines_with("a depth minute was not archived");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("disk full"), std::string::npos);
}

TEST(ArchivedDepth, MinutesReadBackAsTheMemoryHeldThemAndMergeBeforeIt) {
  MemoryDepthArchive archive;
  const std::int64_t t0 = at("2026-12-16T15:00:00Z");
  BookRecorder r = archived_recorder();
  // Updates every 7 seconds with sizes running 1, 3, 5, 2, 4 and round again. Neighbouring updates
  // always differ, so each one starts a new column and there is something to compare on both sides
  // of the minute boundary.
  for (int i = 0; i < 180; i += 7) r.update(t0 + i * S, bids("100", 1 + i % 5), {});
  const auto memory = r.read(t0, t0 + 180 * S);
  auto h = r.take_completed(t0 + 150 * S);  // 15:00 and 15:01
  ASSERT_TRUE(h);
  write_depth_hand_off(archive, *h);
  auto id = *core::InstrumentId::parse("NQZ6.CME");

  // Asks from a minute before the first row, so `earliest` must come from the rows and not from
  // the asked start.
  auto back = read_archived_depth(archive, "rithmic-01", id, t0 - M, t0 + 2 * M);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->earliest, t0);
  ASSERT_FALSE(back->columns.empty());
  EXPECT_EQ(back->columns.back().time < t0 + 2 * M, true);
  // The archive holds the first two of the three minutes, so its columns must be the opening run
  // of the memory's. An extra or lost column at the minute boundary would shift the indices and
  // show as mismatches.
  for (std::size_t i = 0; i < back->columns.size(); ++i) EXPECT_EQ(back->columns[i], memory.columns[i]) << i;

  // The memory now starts at 15:01:30; the merge keeps the archive's columns and the
  // memory's after them, and dates the recording from the archive.
  BookRecorder::View later;
  later.oldest = t0 + 90 * S;
  // The archive runs to 15:02 and this memory begins at 15:01:30, so the two overlap for half a
  // minute. The strictly rising times checked at the end prove that no column is taken twice.
  for (const auto& c : memory.columns)
    if (c.time >= t0 + 90 * S) later.columns.push_back(c);
  const auto merged = with_archived(later, *back, t0 + 30 * S);
  EXPECT_EQ(merged.oldest, t0);
  ASSERT_FALSE(merged.columns.empty());
  // That column still holds at `from`; without it the start of the span would count as unrecorded.
  EXPECT_LE(merged.columns.front().time, t0 + 30 * S);  // from the last column at or before `from`
  EXPECT_EQ(merged.columns.back(), memory.columns.back());
  for (std::size_t i = 1; i < merged.columns.size(); ++i)
    EXPECT_LT(merged.columns[i - 1].time, merged.columns[i].time);
}

// Runs the tool's handler against a real hub, with a scripted connection behind it and a clock
// that the test moves by hand.
class DepthHistoryToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    provider_->instrument_answer = [](core::InstrumentId id) -> MarketResult<core::Instrument> {
      core::Instrument i;
      i.id = id;
      return i;
    };
    provider_->spec_.tick_size = price("0.25");
    router_->add_provider(provider_);
    hub_ = MarketHub::create(router_, bus_, io_.get_executor(), clock_);
    // Stands for the present: a call without `to` ends its span here.
    ctx_.started_at = core::Timestamp{1'000 * S};
  }
  void TearDown() override {
    hub_->shutdown();
    testing::run_ready(io_);
    // Carries the fake clock past the time the hub keeps released streams, so their timers fire
    // and finish before the members are destroyed.
    clock_->advance(std::chrono::minutes(11));
    testing::run_ready(io_);
    // Null unless the test set an archive. Draining lets its jobs end while the pool and the loop
    // still exist.
    if (auto archive = hub_->depth_archive()) archive->drain();
  }
  host::ToolResult<DepthHistoryOutput> call(GetDepthHistoryInput input) {
    GetDepthHistoryHandler handler(hub_);
    return testing::run_task(io_, handler.run(std::move(input), ctx_));
  }

  boost::asio::io_context io_;
  // Joined before io_ goes: a job that has just woken its task is still posting to io_,
  // and io_ must outlive that. It outlives the hub and so the hub's archive jobs.
  async::BlockingPool pool_{1};
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<host::Bus> bus_ = std::make_shared<host::Bus>();
  std::shared_ptr<MarketRouter> router_ = std::make_shared<MarketRouter>();
  std::shared_ptr<testing::ScriptedMarketProvider> provider_ =
      std::make_shared<testing::ScriptedMarketProvider>("scripted");
  std::shared_ptr<MarketHub> hub_;
  host::ToolContext ctx_;
};

TEST_F(DepthHistoryToolTest, RefusalsAndTheDefaultSpan) {
  // The two values just outside the allowed range; the call with 50 further down shows that the
  // upper limit itself is accepted.
  for (std::uint32_t top : {0u, 51u}) {
    auto out = call(GetDepthHistoryInput{"NQZ6.CME", std::nullopt, std::nullopt, std::nullopt, std::nullopt, top});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "top must be 1..=50");
    EXPECT_EQ(out.error().code, host::ToolErrorCode::invalid_input);
  }
  auto same = call(GetDepthHistoryInput{"NQZ6.CME", core::Timestamp{5}, core::Timestamp{5}, std::nullopt,
                                        std::nullopt, std::nullopt});
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().message, "from must be before to");

  auto span = call(GetDepthHistoryInput{"NQZ6.CME", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 50});
  ASSERT_TRUE(span) << span.error().message;
  EXPECT_EQ(span->to.ns, 1'000 * S);
  EXPECT_EQ(span->from.ns, 1'000 * S - kDefaultDepthHistorySpanNs);
  // An instrument with nothing recorded is answered with zero time and no recorded_from; it is not
  // refused.
  EXPECT_EQ(span->recorded_ms, 0u);
  EXPECT_FALSE(span->recorded_from);
  EXPECT_EQ(span->provider, "scripted");
  EXPECT_EQ(GetDepthHistoryHandler(hub_).summary(*span), "0 bids, 0 asks · NQZ6.CME");

  provider_->caps_.depth_levels.reset();
  auto none = call(GetDepthHistoryInput{"NQZ6.CME", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "scripted offers no depth for NQZ6.CME");
}

TEST_F(DepthHistoryToolTest, AnEarlierRunsMinutesAnswerFromTheArchive) {
  auto archive = std::make_shared<MemoryDepthArchive>();
  hub_->set_depth_archive(std::make_shared<DepthArchiver>(archive, pool_));
  // An earlier run recorded ten seconds of a resting bid of 4 at 100.00, then stopped.
  const std::int64_t t0 = at("2026-12-16T15:00:00Z");
  BookRecorder earlier;
  earlier.set_tick_size(price("0.25"));
  // The provider must be the scripted connection's own name, because archived rows are found by
  // provider as well as instrument.
  earlier.set_archive(DepthArchiveTarget{"scripted", "NQZ6.CME", nullptr});
  earlier.update(t0, bids("100", 4), {});
  earlier.stop(t0 + 10 * S);
  write_depth_hand_off(*archive, *earlier.take_completed(kFlushAll));

  ctx_.started_at = core::Timestamp{t0 + 3600 * S};
  // The span is 25 seconds but only 10 were recorded. Mean and presence divide by those 10, giving
  // 4.0 and 1.0; over the whole span they would be 1.6 and 0.4.
  auto out = call(GetDepthHistoryInput{"NQZ6.CME", core::Timestamp{t0 - 5 * S}, core::Timestamp{t0 + 20 * S},
                                       std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(out) << out.error().message;
  ASSERT_TRUE(out->recorded_from);
  EXPECT_EQ(out->recorded_from->ns, t0);
  EXPECT_EQ(out->recorded_ms, 10'000u);
  ASSERT_EQ(out->bids.size(), 1u);
  EXPECT_EQ(out->bids[0].price, 100.0);
  EXPECT_EQ(out->bids[0].mean_size, 4.0);
  EXPECT_EQ(out->bids[0].presence, 1.0);
}

}  // namespace
}  // namespace corvane::market
