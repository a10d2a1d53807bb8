// The history plant's reads: bar replay chunks and their splits, the tick replay's
// windows and pacing, bar history with its reach, floor and forming bar, live bars, and
// the history use counters, as tables and against the fake server.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/bar_buckets.hpp"
#include "core/history_floor.hpp"
#include "rithmic/history/bar_history.hpp"
#include "rithmic/history/bar_replay.hpp"
#include "rithmic/history/tick_replay.hpp"
#include "rithmic/proto/history.pb.h"
#include "rithmic/proto/session.pb.h"
#include "rithmic/provider/provider.hpp"
#include "rithmic/session_fixture.hpp"

namespace corvane::rithmic {
namespace {
namespace rp = rprotocol;
using core::ExactDecimal;
using market::MarketError;

// Nanoseconds in a second. Replay requests and kNow count in seconds, while Timestamp counts in
// nanoseconds.
constexpr std::int64_t kS = 1'000'000'000;
// Wednesday 10 December 2025, 10:15:20 in New York: inside US cash hours.
constexpr std::int64_t kNow = 1'765'379'720;
const RithmicContract kNq{"NQZ5", "CME"};

// Dereferences the conversion unchecked, so it is meant for literals known to fit a decimal.
ExactDecimal dec(double v) { return *core::decimal_from_f64(v); }

// Takes the opening time in seconds and whole-number volume, so the tables can state bars in the
// units the replies use.
core::Bar bar_at(std::int64_t seconds, double o, double h, double l, double c, std::int64_t v) {
  return core::Bar{core::Timestamp{seconds * kS}, dec(o), dec(h), dec(l), dec(c), core::Qty(ExactDecimal(v)), {}};
}

// ---------------------------------------------------------------- bar replay

TEST(BarReplayChunks, ASpanIsCutInto9000Bars) {
  // One chunk covers at most 9000 steps, here 9000 * 60 = 540'000 s. A week is 604'800 s, so the
  // second chunk holds the remaining 64'800 s, or 1080 bars.
  const auto week = BarChunkQueue::cut(0, 7 * 86'400, 60);
  EXPECT_EQ(week.chunks, (std::deque<BarChunk>{{0, 540'000}, {540'000, 604'800}}));
  // An empty span gives no chunks, hence nothing to ask for.
  EXPECT_TRUE(BarChunkQueue::cut(500, 500, 60).chunks.empty());
  EXPECT_EQ(BarChunkQueue::cut(0, 3 * 86'400, 86'400).chunks.size(), 1u);
}

// Reaching 10'000 answers means the reply may have been cut off, so the chunk is asked again in
// two parts. The cut falls on a whole step, and a chunk without two whole steps is kept, since
// splitting it further is not possible.
TEST(BarReplayChunks, ACappedChunkIsAskedAgainInHalvesEarlierFirst) {
  struct Case {
    BarChunk chunk;
    std::size_t answers;
    ChunkVerdict verdict;
    std::deque<BarChunk> front;  // what the chunk puts in front of the queue
  };
  // The third case shows the rounding: 420 s are 7 steps, half of that rounds down to 3, and the
  // cut lands at 180 s rather than at 210 s, inside a bar.
  const Case cases[] = {
      {{0, 6000}, 9'999, ChunkVerdict::keep, {}},
      {{0, 6000}, 10'000, ChunkVerdict::split, {{0, 3000}, {3000, 6000}}},
      {{0, 420}, 10'000, ChunkVerdict::split, {{0, 180}, {180, 420}}},  // 7 steps cut after 3
      {{0, 120}, 12'000, ChunkVerdict::split, {{0, 60}, {60, 120}}},
      {{0, 60}, 10'000, ChunkVerdict::keep, {}},  // one step: taken as it is
      {{0, 100}, 10'000, ChunkVerdict::keep, {}},
  };
  for (const auto& c : cases) {
    BarChunkQueue q;
    q.step = 60;
    // A later chunk is already waiting, which proves that the halves go in front of it. Appended
    // at the back, they would break the time order of the result.
    q.chunks = {{9000, 9060}};
    EXPECT_EQ(split_chunk_on_cap(q, c.chunk, c.answers), c.verdict) << c.chunk.from << ".." << c.chunk.to;
    auto want = c.front;
    want.push_back({9000, 9060});
    EXPECT_EQ(q.chunks, want);
    EXPECT_EQ(q.splits, c.verdict == ChunkVerdict::split ? 1u : 0u);
  }
}

// An argument of nullopt leaves its field unset, which the checks must tell apart from a field
// that holds zero.
rp::ResponseTimeBarReplay time_reply(std::optional<std::int32_t> marker, std::optional<double> o, double h, double l,
                                     double c, std::optional<std::uint64_t> volume = 7) {
  rp::ResponseTimeBarReplay r;
  if (marker) r.set_marker(*marker);
  if (o) r.set_open_price(*o);
  r.set_high_price(h);
  r.set_low_price(l);
  r.set_close_price(c);
  if (volume) r.set_volume(*volume);
  return r;
}

// An intraday marker is the bar's end, so the opening time is the marker minus the step. A daily
// marker is a calendar date written as a number, whose opening moment depends on the session
// calendar.
TEST(TimeBarFromReply, MarkersPricesAndChecks) {
  using core::SessionCalendar;
  const auto cme = SessionCalendar::cme_globex;
  struct Case {
    const char* what;
    rp::ResponseTimeBarReplay reply;
    bool daily;
    std::int64_t step;
    SessionCalendar calendar;
    std::optional<core::Bar> want;
  };
  // The same date opens at 1'767'589'200 for the futures calendar and at 1'767'571'200 for crypto.
  // The 18'000 s between them are New York's five hours behind UTC in winter.
  const Case cases[] = {
      {"a 5-second bar opens 5 s before its marker", time_reply(1000, 10, 11, 9, 10.5), false, 5, cme,
       bar_at(995, 10, 11, 9, 10.5, 7)},
      {"a daily marker is a date opening at 00:00 New York", time_reply(20260105, 10, 11, 9, 10), true, 86'400, cme,
       bar_at(1'767'589'200, 10, 11, 9, 10, 7)},
      {"crypto days open at 00:00 UTC", time_reply(20260105, 10, 11, 9, 10), true, 86'400,
       SessionCalendar::crypto24x7, bar_at(1'767'571'200, 10, 11, 9, 10, 7)},
      {"an impossible date", time_reply(20261340, 10, 11, 9, 10), true, 86'400, cme, std::nullopt},
      {"a negative date", time_reply(-20260105, 10, 11, 9, 10), true, 86'400, cme, std::nullopt},
      {"no marker", time_reply(std::nullopt, 10, 11, 9, 10), false, 60, cme, std::nullopt},
      {"no open", time_reply(600, std::nullopt, 11, 9, 10), false, 60, cme, std::nullopt},
      {"high below close", time_reply(600, 10, 10.25, 9, 10.5), false, 60, cme, std::nullopt},
      {"no volume is 0", time_reply(600, 10, 11, 9, 10, std::nullopt), false, 60, cme, bar_at(540, 10, 11, 9, 10, 0)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(time_bar_from_reply(c.reply, c.daily, c.step, c.calendar, std::nullopt), c.want) << c.what;
  // Prices go on the tick when it is known.
  const auto on_tick = time_bar_from_reply(time_reply(600, 10.1, 11.2, 9.1, 10.1), false, 60, cme, dec(0.25));
  // Each price is snapped on its own: 11.2 / 0.25 = 44.8 goes up to 45 ticks, or 11.25, and 10.1 /
  // 0.25 = 40.4 goes down to 40 ticks, or 10.
  ASSERT_TRUE(on_tick);
  EXPECT_EQ(on_tick->h, dec(11.25));
  EXPECT_EQ(on_tick->o, dec(10));
}

// ---------------------------------------------------------------- tick replay

rp::ResponseTickBarReplay tick_reply(std::vector<std::int32_t> ssboe, std::vector<std::int32_t> usecs,
                                     std::optional<std::uint64_t> volume, std::optional<std::uint64_t> bid,
                                     std::optional<std::uint64_t> ask, std::optional<double> close = 100.25) {
  rp::ResponseTickBarReplay r;
  for (auto s : ssboe) r.add_data_bar_ssboe(s);
  for (auto u : usecs) r.add_data_bar_usecs(u);
  if (volume) r.set_volume(*volume);
  if (bid) r.set_bid_volume(*bid);
  if (ask) r.set_ask_volume(*ask);
  if (close) r.set_close_price(*close);
  return r;
}

// A reply holds up to two times, and the later entry counts if it is set. Seconds and microseconds
// are taken from the same entry, never mixed between the two.
TEST(PrintFromTickReply, TimesSizesAndSides) {
  struct Case {
    const char* what;
    rp::ResponseTickBarReplay reply;
    std::optional<std::int64_t> time;  // none: no print
    core::Aggressor side = core::Aggressor::unknown;
  };
  // The side follows from which volume is above zero, and bid volume stands for a buy. In the
  // mixed times, {100, 0} with {7, 9} keeps 100 s and its 7 us, while {100, 101} with {7} gives
  // 101 s and no microseconds, not the first entry's 7.
  const Case cases[] = {
      {"bid volume alone is a buy", tick_reply({100}, {5}, 2, 1, 0), 100 * kS + 5'000, core::Aggressor::buy},
      {"ask volume alone is a sell", tick_reply({100}, {}, 2, std::nullopt, 3), 100 * kS, core::Aggressor::sell},
      {"neither side", tick_reply({100}, {}, 2, 0, 0), 100 * kS, core::Aggressor::unknown},
      {"both sides", tick_reply({100}, {}, 2, 1, 1), 100 * kS, core::Aggressor::unknown},
      {"a second time of 0 keeps the first", tick_reply({100, 0}, {7, 9}, 1, {}, {}), 100 * kS + 7'000},
      {"a second time wins", tick_reply({100, 101}, {7, 9}, 1, {}, {}), 101 * kS + 9'000},
      {"a second time without its usecs", tick_reply({100, 101}, {7}, 1, {}, {}), 101 * kS},
      {"a first time below 1", tick_reply({0}, {}, 1, {}, {}), std::nullopt},
      {"no times", tick_reply({}, {}, 1, {}, {}), std::nullopt},
      {"no volume", tick_reply({100}, {}, 0, {}, {}), std::nullopt},
      {"no price", tick_reply({100}, {}, 1, {}, {}, std::nullopt), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto p = print_from_tick_reply(c.reply, "NQZ5.CME-RITHMIC", dec(0.25));
    ASSERT_EQ(p.has_value(), c.time.has_value()) << c.what;
    // Both sides agree that there is no print, so nothing is left to compare.
    if (!p) continue;
    EXPECT_EQ(p->time, *c.time) << c.what;
    EXPECT_EQ(p->aggressor, c.side) << c.what;
    // The side is marked as mapped from the replay's volumes, even when it comes out as unknown,
    // so readers can tell it from one reported with a trade.
    EXPECT_EQ(p->aggressor_source, core::AggressorSource::replay_mapped);
    EXPECT_EQ(p->price, dec(100.25));
    EXPECT_EQ(p->instrument, "NQZ5.CME-RITHMIC");
    EXPECT_FALSE(p->source);
  }
}

// The next window is the last length scaled by 8000 over the answers received, held to at most
// four times the last length and to between one second and one hour.
TEST(TickReplayWindow, AimsAt8000PrintsGrowingAtMostFourfold) {
  struct Case {
    std::int64_t len;
    std::size_t answers;
    std::int64_t want;
  };
  // Worked through: 120 * 8000 / 300 = 3200, held to 480; 480 * 8000 / 16'000 = 240; 10 * 8000 /
  // 100'000 = 0.8, raised to 1. No answers would divide by zero and count as fourfold growth
  // instead, so 3000 becomes 12'000, held to 3600.
  const Case cases[] = {
      {120, 300, 480},    // 3200 would be more than four times 120
      {120, 8000, 120},   // on target
      {480, 16000, 240},  // twice too many
      {60, 0, 240},       // nothing: four times longer
      {3000, 0, 3600},    // never beyond an hour
      {10, 100'000, 1},   // at least a second
  };
  for (const auto& c : cases) EXPECT_EQ(next_tick_window(c.len, c.answers), c.want) << c.len << "/" << c.answers;
}

// ---------------------------------------------------------------- bar history

TEST(BarHistoryPlan, RithmicPeriodsDivideTheTimeframe) {
  // Bars are asked for in a period that divides the timeframe evenly and are rolled up afterwards:
  // 90 s is made of three 30 s bars and 2h of two 60-minute bars. step is the length of one
  // requested bar in seconds, not of the finished one.
  struct Case {
    const char* tf;
    RithmicBarType type;
    std::int32_t period;
    std::int64_t step;
    bool daily;
  };
  const Case cases[] = {
      {"90s", RithmicBarType::second, 30, 30, false}, {"15s", RithmicBarType::second, 15, 15, false},
      {"7m", RithmicBarType::minute, 1, 60, false},   {"15m", RithmicBarType::minute, 15, 900, false},
      {"2h", RithmicBarType::minute, 60, 3600, false}, {"3D", RithmicBarType::daily, 1, 86'400, true},
  };
  for (const auto& c : cases) {
    const auto plan = history_plan(*core::Timeframe::parse_canonical(c.tf), kNq);
    EXPECT_EQ(plan.bar_type, c.type) << c.tf;
    EXPECT_EQ(plan.bar_type_period, c.period) << c.tf;
    EXPECT_EQ(plan.step, c.step) << c.tf;
    EXPECT_EQ(plan.daily, c.daily) << c.tf;
  }
}

// The limit itself is still allowed: 30'000 rows pass during cash hours and 30'001 do not. Outside
// those hours the row count does not matter.
TEST(BarHistoryRules, LongPullsWaitForTheCashSessionToClose) {
  const core::Timestamp cash{kNow * kS};
  const core::Timestamp evening{1'765'405'800 * kS};  // 17:30 New York
  EXPECT_EQ(cash_hours_check(30'001, cash),
            "this history pull needs up to 30001 rows; pulls over 30000 run outside US cash hours (after 16:00 ET)");
  EXPECT_FALSE(cash_hours_check(30'000, cash));
  EXPECT_FALSE(cash_hours_check(100'000, evening));
}

TEST(BarHistoryRules, FinishingSortsKeepsTheFirstOfATimeRollsUpAndClips) {
  const core::Timeframe five{5, core::TimeUnit::minutes};
  // 15:00 .. 15:09 UTC: 10:00 .. 10:09 New York, in two 5-minute bars.
  const std::int64_t t0 = 1'765'378'800;
  std::vector<core::Bar> minutes;
  // The minutes are put in newest first, so the expected result also depends on sorting.
  for (int i = 9; i >= 0; --i) minutes.push_back(bar_at(t0 + 60 * i, 100 + i, 101 + i, 99 + i, 100 + i, 1));
  // Its volume of 1000 would show up in the first rolled bar if this duplicate were kept or added.
  minutes.push_back(bar_at(t0, 1, 1, 1, 1, 1000));  // a second bar of one time: dropped
  const auto rolled = finish_history_bars(minutes, HistoryShape{five, core::SessionCalendar::cme_equity_index});
  ASSERT_EQ(rolled.size(), 2u);
  // From minutes 0 to 4: the first open 100, the highest high 101 + 4 = 105, the lowest low 99,
  // the last close 104 and five volumes of 1.
  EXPECT_EQ(rolled[0], bar_at(t0, 100, 105, 99, 104, 5));
  EXPECT_EQ(rolled[1], bar_at(t0 + 300, 105, 110, 104, 109, 5));

  HistoryShape newest{five, core::SessionCalendar::cme_equity_index};
  // A limit counts finished bars after the roll-up and keeps the newest; counting minutes instead
  // would leave a five-minute bar made of one.
  newest.limit = 1;
  EXPECT_EQ(finish_history_bars(minutes, newest), std::vector<core::Bar>{rolled[1]});
  HistoryShape clipped{five, core::SessionCalendar::cme_equity_index};
  // The end is compared with a bar's opening time, so the bar that opens exactly at it stays
  // although it runs on for five minutes.
  clipped.to = core::Timestamp{t0 * kS};  // inclusive
  EXPECT_EQ(finish_history_bars(minutes, clipped), std::vector<core::Bar>{rolled[0]});

  // Regular hours: 09:25 New York goes, 09:30 stays.
  HistoryShape regular{core::Timeframe{1, core::TimeUnit::minutes}, core::SessionCalendar::cme_equity_index};
  regular.regular_hours = true;
  const std::vector<core::Bar> open{bar_at(t0 - 35 * 60, 1, 1, 1, 1, 1), bar_at(t0 - 30 * 60, 2, 2, 2, 2, 1)};
  EXPECT_EQ(finish_history_bars(open, regular), std::vector<core::Bar>{open[1]});
}

// The digits of the year in the symbol decide the distance. One digit comes round again after ten
// years, so earlier data under the same symbol belongs to another contract; two digits come round
// after a hundred.
TEST(HistoryFloor, TenOrAHundredYearsBeforeTheContractMonth) {
  // Makes a spec with just the fields these cases vary. The root is the same throughout, so
  // differences come from the id, the expiry and the asset class.
  auto spec = [](const char* id, std::optional<core::CalendarDate> expiry, core::AssetClass asset = core::AssetClass::future) {
    core::ContractSpec s;
    s.instrument = *core::InstrumentId::from_str(id);
    s.asset_class = asset;
    s.root = "NQ";
    s.expiry = expiry;
    return s;
  };
  const auto ny_2016_12 = core::Timestamp{1'480'568'400 * kS};  // 2016-12-01 00:00 New York
  EXPECT_EQ(core::history_floor(spec("NQZ6.CME-RITHMIC", std::nullopt), 2026), ny_2016_12);
  // With an expiry the contract's year is known, so the reference year of 2031 must not move the
  // floor: December 2026 less ten years is still December 2016.
  EXPECT_EQ(core::history_floor(spec("NQZ6.CME-RITHMIC", core::CalendarDate(2026, 12, 18)), 2031), ny_2016_12);
  const auto two_digits = core::history_floor(spec("NQZ26.CME-RITHMIC", std::nullopt), 2026);
  ASSERT_TRUE(two_digits);
  EXPECT_EQ(two_digits->to_rfc3339().substr(0, 10), "1926-12-01");
  // Without a month and year in the symbol there is no floor, even though the expiry is known.
  EXPECT_FALSE(core::history_floor(spec("NQ.CME-RITHMIC", core::CalendarDate(2026, 12, 18)), 2026));
  EXPECT_FALSE(core::history_floor(spec("NQZ6.CME-RITHMIC", std::nullopt, core::AssetClass::equity), 2026));
}

// ---------------------------------------------------------------- against the fake

void answer_with(fake_rithmic::RequestContext& ctx, std::vector<std::shared_ptr<google::protobuf::Message>> parts,
                 std::shared_ptr<google::protobuf::Message> last) {
  for (auto& p : parts) {
    // Sends a multi-part reply. Each part carries "0" in the handler code field, and only the last
    // message carries the final reply code that ends the answer. Reflection finds the fields by
    // number, so this works for any reply type that has both; the caller must already have set the
    // template ids.
    p->GetReflection()->AddString(p.get(), p->GetDescriptor()->FindFieldByNumber(kRqHandlerRpCodeField), "0");
    ctx.answer(*p);
  }
  last->GetReflection()->AddString(last.get(), last->GetDescriptor()->FindFieldByNumber(kRpCodeField), "0");
  ctx.answer(*last);
}

class HistoryOnFake : public SessionOnFake {
 protected:
  // The fake clock starts at kNow, which the expected times below rely on.
  HistoryOnFake() : SessionOnFake(core::Timestamp{kNow * kS}) {}

  // Connects the session before wrapping it. The helper returns a value, so it can only use
  // EXPECT, and a failed connect shows up again in the test that called it.
  std::shared_ptr<RithmicProvider> provider() {
    auto s = make();
    EXPECT_TRUE(run(s->connect()));
    return std::make_shared<RithmicProvider>(s);
  }

  // Counts login requests by plant, because logins for the other plants are recorded under the
  // same template id.
  std::size_t history_logins() const {
    std::size_t n = 0;
    for (const auto& r : fake.requests(templates::kRequestLogin))
      if (static_cast<const rp::RequestLogin&>(*r.message).infra_type() == rp::RequestLogin::HISTORY_PLANT) ++n;
    return n;
  }

  template <class M>
  std::vector<std::pair<std::int32_t, std::int32_t>> spans(int template_id) const {
    // The cast below is unchecked, so M has to be the message type that belongs to template_id.
    // The spans come back in the order the requests arrived.
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (const auto& r : fake.requests(template_id)) {
      const auto& m = static_cast<const M&>(*r.message);
      out.emplace_back(m.start_index(), m.finish_index());
    }
    return out;
  }

  // Runs an operation that waits on the pacer: fake time moves on 250 ms at a time.
  template <class T>
  T run_paced(boost::asio::awaitable<T> op) {
    return run_ticking(std::move(op), 250ms, 100);
  }

  // A plan for one-minute bars. Callers pass whole minutes, so the chunks line up with the bars.
  BarReplayPlan minutes(std::int64_t start, std::int64_t end) const {
    return BarReplayPlan{false, 60, RithmicBarType::minute, 1, kNq, start, end};
  }
};

TEST_F(HistoryOnFake, ConcurrentReadsShareOneHistoryLogin) {
  auto p = provider();
  // kNow is 20 s into its minute; taking off the remainder gives the last full hour of whole
  // minutes.
  const auto plan = minutes(kNow - kNow % 60 - 3600, kNow - kNow % 60);
  // Both reads are started before either can finish, so the second one finds the login under way
  // and has to wait for it rather than send its own.
  auto a = boost::asio::co_spawn(io, p->bar_replay(plan), boost::asio::use_future);
  auto b = boost::asio::co_spawn(io, p->bar_replay(plan), boost::asio::use_future);
  // The loop runs on this thread, so calling get() before both futures are ready would block it
  // for good.
  ASSERT_TRUE(until([&] { return a.wait_for(0s) == std::future_status::ready && b.wait_for(0s) == std::future_status::ready; }));
  const auto first = a.get();
  const auto second = b.get();
  ASSERT_TRUE(first) << first.error().to_string();
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  EXPECT_GT(first->size(), 50u);
  EXPECT_EQ(history_logins(), 1u);
  EXPECT_EQ(fake.requests(templates::kRequestTimeBarReplay).size(), 2u);
  const auto use = p->history_use();
  EXPECT_EQ(use.requests, 2u);
  // Each bar arrives in a frame of its own with a four-byte prefix, and there were two replays, so
  // the prefixes alone make up this lower bound.
  EXPECT_GT(use.bytes, 4 * 2 * first->size());
}

TEST_F(HistoryOnFake, SevenDaysOfMinuteBarsTakeTwoRequestsInTimeOrder) {
  auto p = provider();
  const std::int64_t end = kNow - kNow % 60;
  const auto bars = run(p->bar_replay(minutes(end - 7 * 86'400, end)));
  ASSERT_TRUE(bars) << bars.error().to_string();
  const auto asked = spans<rp::RequestTimeBarReplay>(templates::kRequestTimeBarReplay);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].second - asked[0].first, 540'000);
  // The second request starts exactly where the first one ends, so no minute falls between them.
  EXPECT_EQ(asked[1], (std::pair<std::int32_t, std::int32_t>{asked[0].second, end}));
  ASSERT_FALSE(bars->empty());
  // Looks for a neighbour that is not strictly later, which also catches a bar delivered twice at
  // the seam between the two chunks.
  EXPECT_EQ(std::adjacent_find(bars->begin(), bars->end(), [](const auto& x, const auto& y) { return !(x.t < y.t); }),
            bars->end());
  EXPECT_GE(bars->front().t.ns, (end - 7 * 86'400) * kS);
  // The start of the span is inclusive and its end exclusive, as a bar opening at the end belongs
  // to the next span.
  EXPECT_LT(bars->back().t.ns, end * kS);
}

TEST_F(HistoryOnFake, ACappedBarAnswerIsAskedAgainInHalves) {
  auto p = provider();
  fake.on_request(InfraType::history, templates::kRequestTimeBarReplay, [&](fake_rithmic::RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestTimeBarReplay&>(ctx.request());
    // Only the full span of 6000 s gets 10'000 rows, which counts as capped. The halves get a
    // single row each, so the splitting stops after one round.
    const bool whole = req.finish_index() - req.start_index() == 6000;
    std::vector<std::shared_ptr<google::protobuf::Message>> parts;
    for (std::size_t i = 0; i < (whole ? 10'000u : 1u); ++i) {
      // The marker is the bar's end, so start plus 60 makes a bar that opens exactly at the start
      // of the requested span.
      auto r = std::make_shared<rp::ResponseTimeBarReplay>(time_reply(req.start_index() + 60, 10, 11, 9, 10));
      r->set_template_id(203);
      parts.push_back(r);
    }
    auto last = std::make_shared<rp::ResponseTimeBarReplay>();
    last->set_template_id(203);
    answer_with(ctx, std::move(parts), last);
  });
  const std::int64_t start = kNow - kNow % 60 - 6000;
  const auto bars = run(p->bar_replay(minutes(start, start + 6000)));
  ASSERT_TRUE(bars) << bars.error().to_string();
  using Span = std::pair<std::int32_t, std::int32_t>;
  EXPECT_EQ(spans<rp::RequestTimeBarReplay>(templates::kRequestTimeBarReplay),
            (std::vector<Span>{{start, start + 6000}, {start, start + 3000}, {start + 3000, start + 6000}}));
  // One bar from each half; the 10'000 rows of the capped answer do not go into the result.
  ASSERT_EQ(bars->size(), 2u);
  EXPECT_EQ(bars->at(0).t.ns, start * kS);
  EXPECT_EQ(bars->at(1).t.ns, (start + 3000) * kS);
}

TEST_F(HistoryOnFake, RefusedReplaysAndRefusedLogins) {
  auto p = provider();
  // Rithmic's refusal of the bar replay itself: unsupported, its bytes still counted.
  const auto unknown = run(p->bar_replay(BarReplayPlan{false, 60, RithmicBarType::minute, 1, {"ZZZ9", "CME"}, 0, 60}));
  // A refusal of the request itself is unsupported, whereas a refused login below is unavailable.
  // Callers can tell the two apart by the kind.
  EXPECT_EQ(unknown.error(), MarketError::unsupported("Rithmic refused the bar replay: no such symbol (code 7)"));
  EXPECT_EQ(p->history_use().requests, 1u);
  EXPECT_GT(p->history_use().bytes, 4u);

  // A refused history login is remembered for the generation; prices go on.
  auto q = provider();
  fake.refuse_login(std::vector<std::string>{"13", "no history permission"});
  const auto refused = "Rithmic refused the history login: no history permission (code 13)";
  EXPECT_EQ(run(q->bar_replay(minutes(0, 60))).error(), MarketError::unavailable(refused));
  // The fake would now accept a login, yet the next read must still fail with the remembered
  // refusal. It is a tick replay, which shows that the memory covers the plant and not one kind of
  // read.
  fake.refuse_login(std::nullopt);
  const auto logins = history_logins();
  EXPECT_EQ(run(q->tick_replay("NQZ5.CME-RITHMIC", kNow * kS, kNow * kS)).error(), MarketError::unavailable(refused));
  // The count has not moved, so the read was answered without trying to log in again.
  EXPECT_EQ(history_logins(), logins);
  EXPECT_TRUE(q->is_logged_in());
}

TEST_F(HistoryOnFake, AFailedLoginCoolsDownFor5Seconds) {
  auto p = provider();
  // The login is left unanswered, so the first read ends by running into its time limit. That is a
  // failure to reach the plant, not a refusal, and so it is forgotten after a while.
  fake.stall(templates::kRequestLogin);
  const auto first = run_into_time_limit(p->bar_replay(minutes(0, 60)), [&] { return history_logins() == 1; });
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, MarketError::Kind::unavailable);
  EXPECT_TRUE(first.error().text.starts_with("cannot reach Rithmic: ")) << first.error().text;
  fake.stall(templates::kRequestLogin, false);
  // Two seconds are inside the five-second pause, so the read fails at once and sends no login.
  // Four more make six, and the next read tries again.
  advance(2s);
  EXPECT_EQ(run(p->bar_replay(minutes(0, 60))).error(),
            MarketError::unavailable("the Rithmic history plant failed moments ago; try again shortly"));
  EXPECT_EQ(history_logins(), 1u);
  advance(4s);
  EXPECT_TRUE(run(p->bar_replay(minutes(0, 60))));
  EXPECT_EQ(history_logins(), 2u);
}

TEST_F(HistoryOnFake, TickReplayWindowsFollowTheDensityAndArePaced) {
  auto p = provider();
  std::size_t calls = 0;
  fake.on_request(InfraType::history, templates::kRequestTickBarReplay, [&](fake_rithmic::RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestTickBarReplay&>(ctx.request());
    // The first piece holds 300 prints, the others none.
    std::vector<std::shared_ptr<google::protobuf::Message>> parts;
    // The loop condition tests calls, so only the first request gets prints. The empty answers
    // after it make the window grow.
    for (int i = 0; calls == 0 && i < 300; ++i) {
      auto r = std::make_shared<rp::ResponseTickBarReplay>(
          tick_reply({req.start_index() + i % 100}, {i}, 1, 1, std::nullopt, 100.25 + 0.25 * (i % 3)));
      r->set_template_id(207);
      parts.push_back(r);
    }
    ++calls;
    auto last = std::make_shared<rp::ResponseTickBarReplay>();
    last->set_template_id(207);
    answer_with(ctx, std::move(parts), last);
  });
  const std::int64_t t = kNow;
  // The windows run backwards from the end, which is inclusive and therefore asked for as t + 1.
  // 300 prints in 120 s allow 480 s next, and the empty answer would allow 1920 s, but only 1401 s
  // are left before the start at t - 2000.
  const auto prints = run_paced(p->tick_replay("NQZ5.CME-RITHMIC", (t - 2000) * kS, t * kS));
  ASSERT_TRUE(prints) << prints.error().to_string();
  using Span = std::pair<std::int32_t, std::int32_t>;
  // 120 s with 300 prints, then 480 s (fourfold at most), then the rest.
  EXPECT_EQ(spans<rp::RequestTickBarReplay>(templates::kRequestTickBarReplay),
            (std::vector<Span>{{t - 119, t + 1}, {t - 599, t - 119}, {t - 2000, t - 599}}));
  ASSERT_EQ(prints->size(), 300u);
  EXPECT_TRUE(std::is_sorted(prints->begin(), prints->end(), [](const auto& a, const auto& b) { return a.time < b.time; }));
  for (const auto& r : fake.requests(templates::kRequestTickBarReplay)) {
    const auto& m = static_cast<const rp::RequestTickBarReplay&>(*r.message);
    // The row limit is sent with each request, and reaching it is what marks a piece as capped. A
    // specifier of "1" asks for bars of a single trade, so one row is one print.
    EXPECT_EQ(m.user_max_count(), 10'000);
    EXPECT_EQ(m.bar_type_specifier(), "1");
  }
  EXPECT_EQ(p->history_use().requests, 3u);
}

TEST_F(HistoryOnFake, ACappedPieceHalvesAndACappedSecondFails) {
  auto p = provider();
  std::size_t calls = 0;
  fake.on_request(InfraType::history, templates::kRequestTickBarReplay, [&](fake_rithmic::RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestTickBarReplay&>(ctx.request());
    // The first request is capped whatever its length, and so is each piece of one second. Pieces
    // in between come back empty, which lets the first replay succeed and the second one fail.
    const bool capped = calls++ == 0 || req.finish_index() - req.start_index() == 1;
    std::vector<std::shared_ptr<google::protobuf::Message>> parts;
    for (int i = 0; capped && i < 10'000; ++i) {
      auto r = std::make_shared<rp::ResponseTickBarReplay>(tick_reply({req.start_index()}, {i}, 1, {}, {}));
      r->set_template_id(207);
      parts.push_back(r);
    }
    auto last = std::make_shared<rp::ResponseTickBarReplay>();
    last->set_template_id(207);
    answer_with(ctx, std::move(parts), last);
  });
  const std::int64_t t = kNow;
  ASSERT_TRUE(run_paced(p->tick_replay("NQZ5.CME-RITHMIC", (t - 60) * kS, t * kS)));
  using Span = std::pair<std::int32_t, std::int32_t>;
  // The span of 61 s is cut after 31 s, and the later part is asked first, because a tick replay
  // works from the newest print back. Bar replay asks the earlier half first.
  EXPECT_EQ(spans<rp::RequestTickBarReplay>(templates::kRequestTickBarReplay),
            (std::vector<Span>{{t - 60, t + 1}, {t - 29, t + 1}, {t - 60, t - 29}}));

  // From equal to to: one piece of one second, still capped: refused.
  const auto second = run_paced(p->tick_replay("NQZ5.CME-RITHMIC", (t - 5) * kS, (t - 5) * kS));
  // A single second cannot be halved, so the read fails rather than return an incomplete second.
  // The text names the second itself, 10:15:15 in New York.
  EXPECT_EQ(second.error(), MarketError::unsupported("Rithmic holds more than 10000 prints of NQZ5.CME-RITHMIC within "
                                                     "the second at 2025-12-10T15:15:15+00:00"));
  // Here the start is missing, and a direct tick replay calls that an invalid request. The hub's
  // read further down gets the same words with another kind.
  EXPECT_EQ(run(p->tick_replay("NQZ5.CME-RITHMIC", std::nullopt, t * kS)).error(),
            MarketError::invalid_request("a tick replay needs from and to"));
  EXPECT_EQ(run(p->history_prints("NQZ5.CME", 0, 1, std::nullopt)).error(), MarketError::unknown_instrument("NQZ5.CME"));
  // The hub's open-ended reads fall back on its own prints when the answer is unsupported.
  EXPECT_EQ(run(p->history_prints("NQZ5.CME-RITHMIC", std::nullopt, t * kS, 100)).error(),
            MarketError::unsupported("a tick replay needs from and to"));
}

TEST_F(HistoryOnFake, BarHistoryFromTheFake) {
  auto p = provider();
  const auto five = core::Timeframe{5, core::TimeUnit::minutes};
  auto newest = run(p->history_bars({"NQZ5.CME-RITHMIC", five, std::nullopt, std::nullopt, 3}));
  ASSERT_TRUE(newest) << newest.error().to_string();
  ASSERT_EQ(newest->bars.size(), 3u);
  // Bars start on multiples of five minutes, whatever second the request was made at.
  for (const auto& b : newest->bars) EXPECT_EQ(b.t.ns % (300 * kS), 0);
  // 10:15:20 New York: the last bar is the one forming since 10:15.
  EXPECT_EQ(newest->bars.back().t.ns, (kNow - 20) * kS);
  EXPECT_TRUE(newest->last_bar_open);

  // Over a span: every bar inside it, none forming.
  const auto from = core::Timestamp{(kNow - 20 - 3600) * kS};
  const auto to = core::Timestamp{(kNow - 20 - 600) * kS};
  auto span = run(p->history_bars({"NQZ5.CME-RITHMIC", five, from, to, std::nullopt}));
  ASSERT_TRUE(span) << span.error().to_string();
  EXPECT_EQ(span->bars.size(), 11u);
  EXPECT_EQ(span->bars.front().t, from);
  EXPECT_EQ(span->bars.back().t, to);
  EXPECT_FALSE(span->last_bar_open);

  // Daily bars reach 4000 days back; minute bars 400.
  const auto long_ago = core::Timestamp{(kNow - 500 * 86'400) * kS};
  // The same start 500 days back is fine for daily bars and too far for minute bars in the next
  // request, so the reach depends on the timeframe.
  const auto daily = run(p->history_bars({"NQZ5.CME-RITHMIC", {1, core::TimeUnit::sessions}, long_ago,
                                          core::Timestamp{(kNow - 400 * 86'400) * kS}, std::nullopt}));
  ASSERT_TRUE(daily) << daily.error().to_string();
  // A hundred calendar days hold about seventy weekdays; the bound leaves room for holidays.
  EXPECT_GT(daily->bars.size(), 60u);
  const auto minute = run(p->history_bars({"NQZ5.CME-RITHMIC", {1, core::TimeUnit::minutes}, long_ago, std::nullopt, std::nullopt}));
  ASSERT_FALSE(minute);
  EXPECT_EQ(minute.error().kind, MarketError::Kind::invalid_request);
  // The text names the earliest day that can still be asked for, so the caller can correct the
  // request.
  EXPECT_TRUE(minute.error().text.starts_with("Rithmic 1m history reaches back 400 days, to 2024-11-")) << minute.error().text;

  // Too big for cash hours; a span the wrong way round is refused before the history plant.
  const auto big = run(p->history_bars({"NQZ5.CME-RITHMIC", {1, core::TimeUnit::minutes}, std::nullopt, std::nullopt, 100'000}));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, MarketError::Kind::unsupported);
  EXPECT_TRUE(big.error().text.starts_with("this history pull needs up to ")) << big.error().text;
  // Counted before the reversed span is sent, so the comparison at the end proves that it caused
  // no replay request.
  const auto replays = fake.requests(templates::kRequestTimeBarReplay).size();
  const auto backwards = run(p->history_bars({"NQZ5.CME-RITHMIC", five, to, from, std::nullopt}));
  EXPECT_EQ(backwards.error(), MarketError::invalid_request("from is after to"));
  EXPECT_EQ(fake.requests(templates::kRequestTimeBarReplay).size(), replays);
}

TEST_F(HistoryOnFake, BarHistoryEndsWithTheLiveStreamsFormingBar) {
  auto p = provider();
  const auto one = core::Timeframe{1, core::TimeUnit::minutes};
  // Opens at 10:15, the minute in progress, with prices and a volume of 42 chosen by hand, so
  // finding it in the result shows where it came from.
  auto forming = bar_at(kNow - 20, 1, 2, 1, 2, 42);
  // Writes straight into the table that a live bar stream fills, so no subscription is needed
  // here. The key must match symbol, exchange and timeframe for bar history to find it.
  p->live_bars()->record(LiveBarKey{"NQZ5", "CME", 1, core::TimeUnit::minutes}, 9, forming);
  const auto bars = run(p->history_bars({"NQZ5.CME-RITHMIC", one, std::nullopt, std::nullopt, 10}));
  ASSERT_TRUE(bars) << bars.error().to_string();
  // The forming bar counts towards the limit of ten, so nine closed bars come before it.
  ASSERT_EQ(bars->bars.size(), 10u);
  EXPECT_EQ(bars->bars.back(), forming);
  EXPECT_TRUE(bars->last_bar_open);
  // The history plant was not asked for the forming bar: one replay for the ten bars.
  EXPECT_EQ(fake.requests(templates::kRequestTimeBarReplay).size(), 1u);
}

TEST_F(HistoryOnFake, LiveBarsAreSeededAndSentClosedAtTheirEnd) {
  auto p = provider();
  auto feed = p->subscribe_bars("NQZ5.CME-RITHMIC", {1, core::TimeUnit::minutes});
  ASSERT_TRUE(feed);
  // The first event is the bar already in progress. It opened 20 s before the subscription, and
  // its volume above zero shows that it was filled from earlier trades.
  auto first = run((*feed)->next());
  ASSERT_TRUE(first);
  // This points into first, which therefore has to stay alive until the comparison with the closed
  // bar at the end.
  const auto* live = std::get_if<market::LiveBar>(&*first);
  ASSERT_TRUE(live);
  EXPECT_FALSE(live->closed);
  EXPECT_EQ(live->bar.t.ns, (kNow - 20) * kS);
  EXPECT_GT(live->bar.v, core::Qty(ExactDecimal(0)));
  // The forming bar is in the table bar history reads.
  EXPECT_TRUE(p->live_bars()->find(LiveBarKey{"NQZ5", "CME", 1, core::TimeUnit::minutes}));
  // 41 s on from 10:15:20 is 10:16:01, just past the end of the minute, so the bar is due to be
  // sent as closed.
  advance(41s);
  auto closed = run((*feed)->next());
  ASSERT_TRUE(closed);
  const auto* end = std::get_if<market::LiveBar>(&*closed);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->closed);
  // The closed event is the same bar finished, recognised by its opening time, and not the start
  // of the next one.
  EXPECT_EQ(end->bar.t, live->bar.t);
  EXPECT_EQ(p->subscribe_bars("NQZ5.CME", {1, core::TimeUnit::minutes}).error(),
            MarketError::unknown_instrument("NQZ5.CME"));
}

}  // namespace
}  // namespace corvane::rithmic
