// The big-trade model: cuts from the sizes over the floors, the reach of each half hour,
// the size that is big now, Manual's default, outcomes decided by later prints, what a
// call admits, the model cache, and a model loaded from the hub's recording.
#include "market/orderflow/big_trade_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/calendar.hpp"
#include "market/hub/market_hub.hpp"
#include "market/orderflow/big_trades_tool.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::market {
namespace {

using core::ExactDecimal;
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kT = 1'797'433'200 * kSecond;  // Wednesday 2026-12-16 15:00 UTC
constexpr auto kCal = core::SessionCalendar::cme_equity_index;

// Dereferences the parse result unchecked, so pass it well-formed decimal text only.
ExactDecimal d(const char* text) { return *core::parse_decimal_text(text); }

// With sizes n down to 1 the k-th largest is n + 1 - k, which makes expected cuts easy to derive:
// of 1,000 sizes the 600th largest is 401.
std::vector<core::Qty> descending(int n) {
  std::vector<core::Qty> sizes;
  for (int i = n; i >= 1; --i) sizes.push_back(ExactDecimal(i));
  return sizes;
}

TEST(BigTradeModel, CutsPickTheScaledRanks) {
  // The ranks grow with the history read: minutes over one session's minutes gives the scale, and
  // one full session asks for the 120th, 45th and 15th largest size. A rank past the end of the
  // list falls back to the smallest size, and an empty list to the floor of 8. Equal cuts are then
  // pushed a lot apart, so Low, Medium and High stay distinct.
  struct Case {
    const char* name;
    std::vector<core::Qty> sizes;  // largest first
    std::size_t minutes;
    double one_session;
    std::optional<std::array<const char*, 3>> cuts;  // low, medium, high
  };
  const std::vector<Case> cases = {
      {"59 minutes: still sizing", descending(1000), 59, 1380, std::nullopt},
      {"no minutes in a session", descending(1000), 600, 0, std::nullopt},
      // Five whole 1,380-minute sessions: scale 5, so the 600th, 225th and 75th largest.
      {"scale 5", descending(1000), 6900, 1380, std::array{"401", "776", "926"}},
      {"only 300 sizes: Low is the smallest", descending(300), 6900, 1380, std::array{"1", "76", "226"}},
      {"100, 80, 80: each cut a lot over the one below", {d("100"), d("80"), d("80")}, 1380, 1380,
       std::array{"80", "81", "82"}},
      {"no size over the floors", {}, 1380, 1380, std::array{"8", "9", "10"}},
      // A twelfth of a session: round(10), round(3.75), round(1.25).
      {"less history asks for fewer", descending(50), 115, 1380, std::array{"41", "47", "50"}},
  };
  for (const auto& c : cases) {
    const auto cuts = model_cuts(c.sizes, c.minutes, c.one_session, d("8"));
    ASSERT_EQ(cuts.has_value(), c.cuts.has_value()) << c.name;
    // Both sides are empty here, as the assertion above has shown, so there are no cuts to
    // compare.
    if (!cuts) continue;
    EXPECT_EQ(cuts->low, d((*c.cuts)[0])) << c.name;
    EXPECT_EQ(cuts->medium, d((*c.cuts)[1])) << c.name;
    EXPECT_EQ(cuts->high, d((*c.cuts)[2])) << c.name;
  }
}

TEST(BigTradeModel, ReachIsHalfTheMedianRangeAtLeastTwoTicks) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint32_t>> buckets;
    std::vector<std::uint32_t> reach;
  };
  // A bucket holds the price ranges of one half hour, in ticks. With an even count the upper of
  // the two middle values is the median. In the fourth case the empty bucket draws on 2, 10, 10
  // together: the median 10 gives 5, while the bucket {2} would give 1 and is raised to 2.
  const std::vector<Case> cases = {
      {"2, 4, 6, 8: the upper middle 6", {{2, 4, 6, 8}}, {3}},
      {"1, 1: at least two", {{1, 1}}, {2}},
      {"7: 3.5 rounds away from zero", {{7}}, {4}},
      {"an empty half hour takes the whole session's", {{10, 10}, {}, {2}}, {5, 5, 2}},
      {"nothing at all", {{}, {}}, {2, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(reach_ticks_of(c.buckets), c.reach) << c.name;
}

TEST(BigTradeModel, SizeNowAndManualDefault) {
  struct Case {
    const char* name;
    std::optional<const char*> cut;
    std::optional<const char*> price;
    double step;
    const char* size;
  };
  // The answer is the larger of the cut (or the floor of 8 without one) and the lots that make up
  // 500,000 of notional, rounded up to the step. At 20,000 a lot is worth 20,000 × 20 = 400,000,
  // so 1.25 lots; at 10 it is worth 200, so 2,500 lots. An excess as small as 5e-10 is taken as
  // floating-point noise and does not cost another step.
  const std::vector<Case> cases = {
      {"cut 57 over 1.25 lots of notional", "57", "20000", 1.0, "57"},
      {"no cut and no price: the floor", std::nullopt, std::nullopt, 1.0, "8"},
      {"still sizing at 20,000: the floor stands over 1.25", std::nullopt, "20000", 1.0, "8"},
      {"12.00001 needs 13", "12.00001", std::nullopt, 1.0, "13"},
      {"5e-10 over 12 is 12", "12.0000000005", std::nullopt, 1.0, "12"},
      {"a cheap contract: the notional rules", std::nullopt, "10", 1.0, "2500"},
      {"half-lot steps", "8.2", std::nullopt, 0.5, "8.5"},
  };
  for (const auto& c : cases) {
    std::optional<core::Qty> cut;
    if (c.cut) cut = d(*c.cut);
    std::optional<core::Price> price;
    if (c.price) price = d(*c.price);
    EXPECT_EQ(size_now(cut, price, d("8"), 20.0, c.step).to_string(), c.size) << c.name;
  }
  // Values with no decimal form become zero rather than an error; finite ones are rounded to four
  // decimals.
  EXPECT_EQ(float_to_size(std::nan("")), ExactDecimal());
  EXPECT_EQ(float_to_size(std::numeric_limits<double>::infinity()), ExactDecimal());
  EXPECT_EQ(float_to_size(1.23456).to_string(), "1.2346");

  // The default is one and a half times the floor, with halves rounded up and a minimum of one
  // lot: 1 gives 1.5 and so 2, 3 gives 4.5 and so 5, and 0 gives 1.
  for (const auto& [floor, manual] : std::vector<std::pair<const char*, const char*>>{
           {"20", "30"}, {"8", "12"}, {"1", "2"}, {"0", "1"}, {"3", "5"}})
    EXPECT_EQ(manual_default_min_size(d(floor)).to_string(), manual) << floor;
}

// Builds an event as a single print would leave it, with one time and one price throughout.
// `notional_sum` is size times price without the contract's multiplier, so 10 lots at 21,000 give
// 210,000.
AggressorEvent event(std::int64_t t, const char* size, core::Aggressor side = core::Aggressor::buy,
                     const char* price = "21000") {
  AggressorEvent e;
  e.first_time = e.last_time = t;
  e.size = d(size);
  e.first_price = e.last_price = e.low = e.high = d(price);
  e.notional_sum = *e.size.checked_mul(d(price));
  e.side = side;
  return e;
}

// These floors come out at 8 lots for NQ, the number behind several expectations below, including
// Manual's default of 12.
BigTradeFloors nq_floors() {
  core::ContractSpec spec;
  spec.root = "NQ";
  spec.tick_size = d("0.25");
  spec.multiplier = d("20");
  spec.qty_step = d("1");
  return BigTradeFloors::for_contract(std::nullopt, spec);
}

TEST(BigTradeModel, TheBuilderCountsEventsMinutesAndSessions) {
  BigTradeModelBuilder b(kCal, nq_floors());
  const std::int64_t open = kT - 20 * 60 * kMinute;  // Tuesday 19:00 New York... any instant of the session
  // Each of the 70 minutes gets one event, 35 of 9 lots and 35 of 7, and prints two points apart,
  // which is 8 ticks of 0.25.
  for (int i = 0; i < 70; ++i) {
    b.add_print(kT + i * kMinute, d("21000"));
    b.add_print(kT + i * kMinute + kSecond, d("21002"));  // a range of 8 ticks
    b.add_event(event(kT + i * kMinute, i % 2 == 0 ? "9" : "7"));
  }
  b.add_event(event(kT + 80 * kMinute, "100", core::Aggressor::unknown));  // ignored entirely
  // 50 lots at 2 are worth 50 × 2 × 20 = 2,000. The event still counts as read and adds a minute
  // and a session, but its size must stay out of the cuts: as the largest it would otherwise set
  // High to 50.
  b.add_event(event(open, "50", core::Aggressor::sell, "2"));               // under the notional
  const auto date = core::trade_date(kCal, core::Timestamp{kT});
  // `finish` is called on an rvalue and consumes the builder, so `b` must not be used after this.
  const auto m = std::move(b).finish(date, false, false);
  EXPECT_EQ(m.events_read, 71u);
  EXPECT_EQ(m.minutes, 71u);
  EXPECT_EQ(m.sessions, 2u);  // the event at `open` lies in the session before
  EXPECT_EQ(m.floor, d("8"));
  ASSERT_TRUE(m.cuts);
  // 35 sizes of 9 (the 7s are under the floor); 71 minutes over a 1,380-minute session.
  EXPECT_EQ(m.cuts->low, d("9"));
  // 71 of 1,380 minutes scale the ranks 120, 45 and 15 down to about 6, 2 and 1. All of those are
  // 9s, so Medium and High are each lifted a lot above the cut below.
  EXPECT_EQ(m.cuts->medium, d("10"));
  EXPECT_EQ(m.cuts->high, d("11"));
  const auto session = core::session(kCal, date);
  ASSERT_TRUE(session);
  // Half hours are counted from the session's open, not from midnight. The 70 minutes starting at
  // `kT` reach into slot + 2, so the list must be longer than that before it is indexed.
  const auto slot = static_cast<std::size_t>((kT - session->open.ns) / (30 * kMinute));
  ASSERT_GT(m.reach_ticks.size(), slot + 2);
  // Half of the 8-tick range.
  EXPECT_EQ(m.reach_ticks[slot], 4u);
  EXPECT_EQ(m.reach_ticks[slot - 1], 4u);  // empty: the whole session's median
}

// ---- Outcomes ----

class OutcomeTest : public ::testing::Test {
 protected:
  // One kept big trade of `side` pending with the example's prices (tick 0.25, reach 2).
  void pend(core::Aggressor side) {
    // Starts from empty results, so one case cannot leak into the next. The pending entry refers
    // to its trade by its number among all records appended, here 0, and not by a pointer into
    // `kept`.
    results_ = {};
    auto e = event(kT, "10", side, side == core::Aggressor::buy ? "100.30" : "99.70");
    // The event's high and low differ from its own price on purpose. Being pushed is measured from
    // the far extreme and being absorbed from the event's price, each by 2 ticks, or 0.50. A buy
    // at 100.30 is thus pushed at 100.50 + 0.50 = 101.00 and absorbed at 100.30 - 0.50 = 99.80; a
    // sell mirrors this at 99.00 and 100.20.
    e.high = d("100.50");
    e.low = d("99.50");
    results_.kept.push_back(BigTrade{});
    results_.appended = 1;
    results_.pending.push_back(PendingOutcome{0, *outcome_targets(e, d("0.25"), 2)});
  }
  core::Print at(std::int64_t t, const char* price) {
    auto p = testing::print_at(t);
    p.price = d(price);
    return p;
  }
  BigTradeResults results_;
};

TEST_F(OutcomeTest, LaterPricesDecide) {
  struct Case {
    const char* name;
    core::Aggressor side;
    std::int64_t after;
    const char* price;
    std::optional<BigTradeOutcomeKind> kind;
    // Offset from `kT` of the recorded decision time, which can be earlier than the print that
    // triggered it.
    std::int64_t decided_after;
  };
  using K = BigTradeOutcomeKind;
  const auto buy = core::Aggressor::buy;
  const auto sell = core::Aggressor::sell;
  // A print must be later than the event to count, and the minute includes its last nanosecond.
  // Once it is over, the print's price no longer matters: 101.00 after 61 s would have been a
  // push, yet the outcome is neither, dated at 60 s.
  const std::vector<Case> cases = {
      {"buy pushed at 101.00", buy, kSecond, "101.00", K::pushed, kSecond},
      {"buy absorbed at 99.80", buy, kSecond, "99.80", K::absorbed, kSecond},
      {"buy: 100.75 decides nothing", buy, kSecond, "100.75", std::nullopt, 0},
      {"sell pushed at 99.00", sell, kSecond, "99.00", K::pushed, kSecond},
      {"sell absorbed at 100.20", sell, kSecond, "100.20", K::absorbed, kSecond},
      {"the same nanosecond decides nothing", buy, 0, "101.00", std::nullopt, 0},
      {"at 60 s exactly the prices still count", buy, 60 * kSecond, "101.00", K::pushed, 60 * kSecond},
      {"at 60 s exactly a quiet price waits", buy, 60 * kSecond, "100.50", std::nullopt, 0},
      {"61 s later: neither at 60 s", buy, 61 * kSecond, "101.00", K::neither, 60 * kSecond},
  };
  for (const auto& c : cases) {
    pend(c.side);
    decide_outcomes(results_, at(kT + c.after, c.price));
    const auto& outcome = results_.kept.front().outcome;
    ASSERT_EQ(outcome.has_value(), c.kind.has_value()) << c.name;
    // A decided outcome leaves the pending list, so later prints cannot change it; an undecided
    // one has to stay.
    EXPECT_EQ(results_.pending.size(), c.kind ? 0u : 1u) << c.name;
    if (!outcome) continue;
    EXPECT_EQ(outcome->kind, *c.kind) << c.name;
    EXPECT_EQ(outcome->decided.ns, kT + c.decided_after) << c.name;
    EXPECT_EQ(outcome->reach_ticks, 2u) << c.name;
  }
}

TEST_F(OutcomeTest, TheEndOfAReadSettlesOnlyWhatsMinutePassed) {
  pend(core::Aggressor::buy);
  expire_outcomes(results_, kT + 30 * kSecond);
  EXPECT_FALSE(results_.kept.front().outcome);
  expire_outcomes(results_, kT + 60 * kSecond);
  EXPECT_FALSE(results_.kept.front().outcome);
  // One nanosecond past the minute is enough to settle it, but the decision is dated at the
  // minute's end, not at the time passed in.
  expire_outcomes(results_, kT + 60 * kSecond + 1);
  ASSERT_TRUE(results_.kept.front().outcome);
  EXPECT_EQ(results_.kept.front().outcome->kind, BigTradeOutcomeKind::neither);
  EXPECT_EQ(results_.kept.front().outcome->decided.ns, kT + 60 * kSecond);
  // An outcome decided after older records left the ring lands on its own record.
  results_ = {};
  results_.kept.resize(2);
  results_.appended = 5;  // records 3 and 4 are kept
  auto e = event(kT, "10");
  // With five records appended and two kept, the ring starts at number 3, so number 4 is index 4 -
  // 3 = 1. Using 4 directly would run past the end of `kept`. The reach of 3 ticks puts the push
  // target at 21000.75, which the print at 21001 passes.
  results_.pending.push_back(PendingOutcome{4, *outcome_targets(e, d("0.25"), 3)});
  decide_outcomes(results_, at(kT + 1, "21001"));
  EXPECT_FALSE(results_.kept[0].outcome);
  ASSERT_TRUE(results_.kept[1].outcome);
  EXPECT_EQ(results_.kept[1].outcome->kind, BigTradeOutcomeKind::pushed);
}

// ---- What a call admits ----

TEST(BigTradeAdmit, CountsEveryEventOfTheSpanAndKeepsTheNewest) {
  auto model = std::make_shared<BigTradeModel>();
  model->cuts = BigTradeCuts{d("10"), d("20"), d("40")};
  model->calendar = kCal;
  model->trade_date = core::trade_date(kCal, core::Timestamp{kT});
  BigTradeScan scan;
  scan.from = kT;
  scan.to = kT + 60 * kMinute;
  scan.calendar = kCal;
  scan.floors = nq_floors();
  // Models are keyed by trade date, so an event can be ranked by the cuts of its own date.
  scan.models[model->trade_date] = model;
  scan.selection = BigTradesAuto{{BigTradeTier::high, BigTradeTier::medium, BigTradeTier::low}};
  scan.limit = 50;
  // The collector gets the lot floor, the notional floor and the value of a point. At 21,000 a lot
  // is worth 420,000, so two lots already clear 500,000 and the floor of 8 lots is what keeps the
  // one-lot events out.
  BigTradeCollector collector{scan.floors.floor, 500'000.0, 20.0, {}, {}};
  BigTradeResults answer;
  // Begun half a second before the span: neither reported nor counted.
  collector.collect_event(event(kT - kSecond / 2, "50"));
  for (int i = 0; i < 80; ++i) {
    collector.collect_event(event(kT + i * kSecond, i % 4 == 0 ? "40" : "12", i % 2 ? core::Aggressor::sell
                                                                                   : core::Aggressor::buy));
    collector.collect_event(event(kT + i * kSecond + 1, "1"));  // an order, not big
  }
  collector.collect_event(event(kT + 90 * kSecond, "30", core::Aggressor::unknown));  // no side: an order only
  admit_big_trades(collector, scan, answer);
  // Admitting empties both lists, so a later call on the same collector cannot count these events
  // twice.
  EXPECT_TRUE(collector.closed.empty());
  EXPECT_TRUE(collector.candidates.empty());
  // 80 big events, 80 of one lot and the one without a side.
  EXPECT_EQ(answer.orders, 161u);
  EXPECT_EQ(answer.count, 80u);
  ASSERT_EQ(answer.kept.size(), 50u);
  // The limit trims what is kept, not what is counted: of 80 big events the first 30 drop out,
  // leaving seconds 30 to 79. The tiers and volumes below still cover all 80.
  EXPECT_EQ(answer.kept.front().t.ns, kT + 30 * kSecond);
  EXPECT_EQ(answer.kept.back().t.ns, kT + 79 * kSecond);
  EXPECT_EQ(answer.tiers.high, 20u);
  EXPECT_EQ(answer.tiers.low, 60u);
  EXPECT_EQ(answer.buy_volume, d("1040"));  // the even ones: 20 of 40 and 20 of 12
  EXPECT_EQ(answer.sell_volume, d("480"));  // 40 × 12
  // Events trimmed from `kept` must not leave a pending outcome behind, as it would have no record
  // to land on.
  EXPECT_EQ(answer.pending.size(), 50u);
}

// ---- Checks ----

TEST(BigTradesInput, ChecksInOrder) {
  const auto floors = nq_floors();
  const std::int64_t now = kT;
  const auto ts = [](std::int64_t ns) { return std::optional(core::Timestamp{ns}); };
  struct Case {
    const char* name;
    GetBigTradesInput input;
    std::optional<const char*> error;
  };
  GetBigTradesInput base;
  base.instrument = "NQ";
  // Works on a copy of `base`, so each case differs from the defaults by its own change alone.
  auto with = [&](auto change) {
    auto in = base;
    change(in);
    return in;
  };
  const std::int64_t day = 86'400 * kSecond;
  // Some errors depend on values filled in earlier. A `to` after now is pulled back to now, so a
  // `from` 1 ns after now is no longer before it. Without a `minSize`, `maxSize` is held against
  // the default of 12 lots. A `maxSize` of -1 is also below 12, but it is reported as negative, so
  // the sign is checked first.
  const std::vector<Case> cases = {
      {"defaults", base, std::nullopt},
      {"from after now", with([&](auto& in) { in.from = ts(now + 1); in.to = ts(now + kMinute); }),
       "from must be before to"},
      {"a day exactly", with([&](auto& in) { in.from = ts(now - day); }), std::nullopt},
      {"a day and 1 ns", with([&](auto& in) { in.from = ts(now - day - 1); }), "big trades span at most a day"},
      {"limit 0", with([](auto& in) { in.limit = 0; }), "limit must be 1..=5000"},
      {"limit 5001", with([](auto& in) { in.limit = 5001; }), "limit must be 1..=5000"},
      {"limit 5000", with([](auto& in) { in.limit = 5000; }), std::nullopt},
      {"both modes", with([&](auto& in) { in.tiers = std::vector{BigTradeTier::high}; in.min_size = d("10"); }),
       "Auto (tiers) or Manual (minSize, maxSize), not both"},
      {"no tiers", with([](auto& in) { in.tiers = std::vector<BigTradeTier>{}; }),
       "tiers names at least one of high, medium, low"},
      {"maxSize under the default", with([&](auto& in) { in.max_size = d("5"); }),
       "maxSize 5 is below the 12 lots minSize asks for"},
      {"negative minSize", with([&](auto& in) { in.min_size = d("-1"); }), "minSize is 0 or more lots"},
      {"negative maxSize", with([&](auto& in) { in.max_size = d("-1"); }), "maxSize is 0 or more lots"},
      {"daysToLoad 61", with([](auto& in) { in.days_to_load = 61; }), "daysToLoad must be 1..=60"},
  };
  for (const auto& c : cases) {
    const auto r = check_big_trades_input(c.input, now, floors);
    ASSERT_EQ(r.has_value(), !c.error) << c.name;
    if (c.error) {
      EXPECT_EQ(r.error().message, *c.error) << c.name;
    }
  }

  const auto plain = *check_big_trades_input(base, now, floors);
  EXPECT_EQ(plain.to, now);
  EXPECT_EQ(plain.from, now - 60 * kMinute);
  EXPECT_EQ(plain.mode, BigTradeMode::automatic);
  EXPECT_EQ(plain.tiers, (std::vector{BigTradeTier::high, BigTradeTier::medium, BigTradeTier::low}));
  const auto later = *check_big_trades_input(with([&](auto& in) { in.to = ts(now + kMinute); }), now, floors);
  EXPECT_EQ(later.to, now);
  // Zero still selects Manual, but stands for "not given": the minimum becomes the default of 12
  // and the maximum disappears.
  const auto zero = *check_big_trades_input(with([&](auto& in) { in.min_size = d("0"); in.max_size = d("0"); }),
                                            now, floors);
  EXPECT_EQ(zero.mode, BigTradeMode::manual);
  EXPECT_EQ(zero.min_size, d("12"));
  EXPECT_FALSE(zero.max_size);
  const auto named = *check_big_trades_input(
      with([](auto& in) { in.tiers = std::vector{BigTradeTier::low, BigTradeTier::high, BigTradeTier::low}; }), now,
      floors);
  // Tiers come back in the fixed order High to Low with duplicates removed, whatever order the
  // caller used.
  EXPECT_EQ(named.tiers, (std::vector{BigTradeTier::high, BigTradeTier::low}));
}

// ---- The cache ----

TEST(BigTradeModelCache, KeepsSixtyFourDropsTheOldestDateAndExpiresGaps) {
  BigTradeModelCache cache;
  const auto t0 = std::chrono::steady_clock::time_point{};
  // Stands for "no pull is running" for whichever instrument the cache asks about.
  const auto never = [](const std::string&) { return false; };
  const auto key = [](int day) {
    const auto date = date::sys_days{date::year{2026} / 1 / 1} + date::days{day};
    return BigTradeModelCache::Key{"p", "NQZ6.CME", core::CalendarDate(date::year_month_day{date}), true, true};
  };
  // Put newest date first: what leaves is the oldest date, not the first put.
  for (int i = 63; i >= 0; --i) cache.put(key(i), std::make_shared<BigTradeModel>(), std::nullopt, t0);
  EXPECT_EQ(cache.size(), 64u);
  // January 1st was both the last one put and, after this read, the last one used. That it still
  // goes next rules out eviction by age of entry or by last use.
  EXPECT_TRUE(cache.get(key(0), t0, never));
  // The limit is shared by all instruments: a model of another contract pushes out the oldest
  // date, even though it is an NQ one.
  cache.put(BigTradeModelCache::Key{"p", "ESZ6.CME", core::CalendarDate(2026, 2, 1), true, true},
            std::make_shared<BigTradeModel>(), std::nullopt, t0);
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_FALSE(cache.get(key(0), t0, never)) << "January 1st was the oldest";
  EXPECT_TRUE(cache.get(key(1), t0, never));

  // The same key replaces; a model with gaps lives 300 s.
  BigTradeModelCache small;
  auto first = std::make_shared<BigTradeModel>();
  auto second = std::make_shared<BigTradeModel>();
  small.put(key(1), first, std::chrono::seconds(300), t0);
  small.put(key(1), second, std::chrono::seconds(300), t0);
  EXPECT_EQ(small.size(), 1u);
  EXPECT_EQ(small.get(key(1), t0 + std::chrono::seconds(299), never), second);
  // The lifetime ends at exactly 300 s; at 299 s the model was still served.
  EXPECT_FALSE(small.get(key(1), t0 + std::chrono::seconds(300), never));
  // One marked pulling is served while the pull runs.
  auto pulling = std::make_shared<BigTradeModel>();
  pulling->pulling = true;
  small.put(key(2), pulling, std::chrono::seconds(300), t0);
  // A model marked as pulling depends on the predicate: it is served while its instrument is
  // reported as pulling and refused once that ends, though no time has passed and its 300 s are
  // far from over.
  EXPECT_EQ(small.get(key(2), t0, [](const std::string& id) { return id == "NQZ6.CME"; }), pulling);
  EXPECT_FALSE(small.get(key(2), t0, never));
  EXPECT_FALSE(small.get(key(3), t0, never));
}

// ---- Loading from the hub ----

class ModelLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router_->add_provider(provider_);
    register_market_topics(*bus_);
    hub_ = MarketHub::create(router_, bus_, io_.get_executor(), clock_);
    live_ = hub_->ensure_live_state("NQZ6.CME", false);
    live_->start_keeping();
    // The recording is opened under the same provider name that `load` asks for; the prints pushed
    // later are what the model is built from.
    live_->begin_recording("scripted");
  }
  void TearDown() override {
    hub_->shutdown();
    // Runs the handlers that the shutdown left ready while the fixture's members still exist.
    testing::run_ready(io_);
  }
  BigTradeModelLoad load(std::int64_t time) {
    BigTradeModelLoad l;
    l.provider = "scripted";
    l.instrument = "NQZ6.CME";
    l.time = time;
    l.calendar = kCal;
    l.floors = nq_floors();
    return l;
  }
  MarketResult<std::shared_ptr<const BigTradeModel>> run(BigTradeModelLoad l) {
    return testing::run_task(io_, load_big_trade_model(*hub_, std::move(l)));
  }

  // Declared first and so destroyed last, after the hub, which was created with its executor.
  boost::asio::io_context io_;
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<host::Bus> bus_ = std::make_shared<host::Bus>();
  std::shared_ptr<MarketRouter> router_ = std::make_shared<MarketRouter>();
  std::shared_ptr<testing::ScriptedMarketProvider> provider_ =
      std::make_shared<testing::ScriptedMarketProvider>("scripted");
  std::shared_ptr<MarketHub> hub_;
  std::shared_ptr<InstrumentLive> live_;
};

TEST_F(ModelLoadTest, ReadsTheFinishedSessionsBeforeItsTimeAndIsCached) {
  // A print a minute through Tuesday's session, and through the current one (Wednesday's).
  const auto tuesday = core::session(kCal, core::CalendarDate(2026, 12, 15));
  ASSERT_TRUE(tuesday);
  std::vector<core::Print> prints;
  // 90 prints give 90 minutes of history, well above the 59 that are still too few for cuts. A
  // minute apart, they stay separate events.
  for (int i = 0; i < 90; ++i) {
    auto p = testing::print_at(tuesday->open.ns + i * kMinute);
    p.size = d("10");
    prints.push_back(p);
  }
  // These fall in Wednesday's session, which is still running at `kT`. Had they been read,
  // `events_read` would be 100.
  for (int i = 0; i < 10; ++i) prints.push_back(testing::print_at(kT - 10 * kMinute + i * kMinute));
  live_->push(prints);

  auto model = run(load(kT));
  ASSERT_TRUE(model) << model.error().to_string();
  EXPECT_EQ((*model)->trade_date, core::CalendarDate(2026, 12, 16));
  EXPECT_EQ((*model)->sessions, 1u) << "the session in progress is not read";
  EXPECT_EQ((*model)->events_read, 90u);
  EXPECT_EQ((*model)->minutes, 90u);
  ASSERT_TRUE((*model)->cuts);
  EXPECT_EQ((*model)->cuts->low, d("10"));
  EXPECT_TRUE((*model)->has_gaps) << "the four sessions before hold nothing";

  auto again = run(load(kT + kMinute));
  ASSERT_TRUE(again);
  // Comparing pointers shows that the model was reused; an equal one built again would fail here.
  // The later time maps to the same trade date, and so to the same cache entry.
  EXPECT_EQ(again->get(), model->get()) << "the cached model of the date";
  auto other = load(kT);
  other.join_orders = false;
  auto apart = run(other);
  ASSERT_TRUE(apart);
  EXPECT_NE(apart->get(), model->get()) << "other joiner settings are another model";
}

}  // namespace
}  // namespace corvane::market
