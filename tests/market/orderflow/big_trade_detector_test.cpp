// The live big-trade detector on a fake monotonic clock: what it hands out, when a quiet
// chain is closed, the bounds of its queue, where ranking stops, and when it asks for a
// threshold refresh.
#include "market/orderflow/big_trade_detector.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "core/calendar.hpp"
#include "support/decimal_prints.hpp"

namespace corvane::market {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using Mono = BigTradeDetector::MonoTime;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kDay = 86'400'000'000'000;
constexpr std::int64_t kT = 1'797'433'200'000'000'000;  // Wednesday 2026-12-16 15:00 UTC
constexpr auto kCal = core::SessionCalendar::cme_globex;
const Mono kM0 = Mono(seconds(1'000));

core::ExactDecimal d(const char* text) { return *core::parse_decimal_text(text); }

core::ContractSpec nq() {
  core::ContractSpec s;
  s.root = "NQ";
  s.tick_size = d("0.25");
  s.multiplier = d("20");
  s.qty_step = d("1");
  s.sessions = kCal;
  return s;
}

core::Print buy(std::int64_t t, const char* size = "10", const char* price = "21000",
                std::optional<std::uint32_t> order = std::nullopt) {
  return testing::decimal_print(t, price, size, core::Aggressor::buy, core::AggressorSource::exchange, order);
}

// Prints of 10 lots every 10 ms from `t`: each its own event, the next one closing it.
std::vector<core::Print> spaced(std::int64_t t, std::size_t n) {
  std::vector<core::Print> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(buy(t + static_cast<std::int64_t>(i) * 10 * kMs));
  return out;
}

// The thresholds of the trade date of `t`: Low 10, Medium 20, High 40 lots.
BigTradeThresholdAnswer thresholds(std::int64_t t, std::uint64_t generation = 1, bool provisional = false) {
  auto m = std::make_shared<BigTradeModel>();
  m->cuts = BigTradeCuts{d("10"), d("20"), d("40")};
  m->trade_date = core::trade_date(kCal, core::Timestamp{t});
  m->calendar = kCal;
  m->reach_ticks = {2};
  return {m, provisional, false, generation};
}

BigTradeDetector configured() {
  BigTradeDetector detector;
  detector.reset_for_contract(std::nullopt, nq());
  return detector;
}

std::vector<std::uint64_t> seqs(const std::vector<BigTrade>& trades) {
  std::vector<std::uint64_t> out;
  for (const auto& t : trades) out.push_back(t.seq.value_or(0));
  return out;
}

TEST(BigTradeDetector, WithoutAContractItDoesNothing) {
  BigTradeDetector idle;
  EXPECT_TRUE(idle.feed_prints(spaced(kT, 3), 1, kM0).empty());
  EXPECT_TRUE(idle.release_decided(kM0 + seconds(10)).empty());
  EXPECT_FALSE(idle.refresh_due(kM0 + seconds(10)).due);
  EXPECT_EQ(idle.waiting(), 0u);
  idle.restart_chain();  // nothing to forget
  EXPECT_FALSE(idle.configured());
}

// Ranked events carry their first print's number, also when the chain began in an earlier
// batch; events under the floors or the Low cut never come out.
TEST(BigTradeDetector, RankedEventsCarryTheirFirstPrintsNumber) {
  auto detector = configured();
  detector.apply_thresholds(thresholds(kT), kM0);
  // Prints 1-2: one order across two batches (45 lots, high); 3: 5 lots, under the floor
  // of 8; 4: 9 lots, over the floor but under Low; 5: 12 lots, low, still open.
  auto first = detector.feed_prints(std::vector{buy(kT, "20", "21000", 7)}, 1, kM0);
  EXPECT_TRUE(first.empty());
  auto second = detector.feed_prints(
      std::vector{buy(kT + 1 * kMs, "25", "21000.25", 7), buy(kT + 20 * kMs, "5"), buy(kT + 40 * kMs, "9"),
                  buy(kT + 60 * kMs, "12")},
      2, kM0 + milliseconds(25));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].seq, 1u);
  EXPECT_EQ(second[0].tier, BigTradeTier::high);
  EXPECT_EQ(second[0].size, d("45"));
  EXPECT_EQ(second[0].prints, 2u);
  EXPECT_EQ(second[0].last_price, d("21000.25"));
  EXPECT_FALSE(second[0].outcome);
  const auto released = detector.release_decided(kM0 + seconds(1));
  EXPECT_EQ(seqs(released), (std::vector<std::uint64_t>{5}));
  EXPECT_EQ(seqs(detector.latest()), (std::vector<std::uint64_t>{1, 5}));
}

// The market's time is the last print's plus what passed since it arrived: a chain is
// closed once its last print lies more than 5 ms + 150 ms before that, not at exactly that.
TEST(BigTradeDetector, AQuietChainClosesAfterTheChainWindowAndTheReleaseWait) {
  auto detector = configured();
  detector.apply_thresholds(thresholds(kT), kM0);
  EXPECT_TRUE(detector.release_decided(kM0).empty()) << "no print yet";
  ASSERT_TRUE(detector.feed_prints(std::vector{buy(kT, "50")}, 1, kM0).empty());
  EXPECT_TRUE(detector.release_decided(kM0 + milliseconds(155)).empty());
  EXPECT_TRUE(detector.release_decided(kM0 - seconds(5)).empty()) << "a clock behind the arrival counts no time";
  const auto released = detector.release_decided(kM0 + milliseconds(155) + nanoseconds(1));
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].tier, BigTradeTier::high);
  EXPECT_TRUE(detector.release_decided(kM0 + seconds(60)).empty()) << "closed once";

  // Instants at the ends of the range saturate instead of wrapping.
  auto edge = configured();
  edge.apply_thresholds(thresholds(kT), kM0);
  edge.feed_prints(std::vector{buy(std::numeric_limits<std::int64_t>::max() - 1, "50")}, 1, kM0);
  EXPECT_TRUE(edge.release_decided(Mono::max()).empty());
  edge.feed_prints(std::vector{buy(std::numeric_limits<std::int64_t>::min() + 1, "50")}, 2, kM0);
  EXPECT_NO_FATAL_FAILURE(edge.release_decided(kM0 + seconds(1)));
}

// A restart or a new contract forgets the chain in progress: the prints after it never
// join those before, even of the same order.
TEST(BigTradeDetector, ARestartedChainJoinsNothingAcrossIt) {
  for (const bool contract : {false, true}) {
    auto detector = configured();
    detector.feed_prints(std::vector{buy(kT, "30", "21000", 9)}, 1, kM0);
    if (contract) detector.reset_for_contract(std::nullopt, nq());
    else detector.restart_chain();
    EXPECT_TRUE(detector.release_decided(kM0 + seconds(1)).empty()) << "no arrival since the restart";
    detector.feed_prints(std::vector{buy(kT + kMs, "30", "21000", 9)}, 2, kM0 + seconds(1));
    detector.apply_thresholds(thresholds(kT, contract ? 2 : 1), kM0 + seconds(1));
    const auto released = detector.release_decided(kM0 + seconds(2));
    ASSERT_EQ(released.size(), 1u) << contract;
    EXPECT_EQ(released[0].size, d("30")) << contract;
    EXPECT_EQ(released[0].seq, 2u) << contract;
    EXPECT_EQ(released[0].tier, BigTradeTier::medium);
  }
}

// At most 10,000 events wait for thresholds (the oldest go), and the latest 2,000 handed
// out stay for a late subscriber.
TEST(BigTradeDetector, TheQueueAndTheLatestListAreBounded) {
  auto detector = configured();
  // 10,002 prints close 10,001 events; the last stays open.
  EXPECT_TRUE(detector.feed_prints(spaced(kT, 10'002), 1, kM0).empty());
  EXPECT_EQ(detector.waiting(), BigTradeDetector::kMaxWaiting);
  detector.apply_thresholds(thresholds(kT), kM0);
  const auto released = detector.release_decided(kM0);
  ASSERT_EQ(released.size(), 10'000u);
  EXPECT_EQ(released.front().seq, 2u) << "the oldest event was dropped";
  EXPECT_EQ(released.back().seq, 10'001u);
  const auto latest = detector.latest();
  ASSERT_EQ(latest.size(), BigTradeDetector::kKept);
  EXPECT_EQ(latest.front().seq, 8'002u);
  EXPECT_EQ(detector.waiting(), 0u);
}

// Ranking walks the queue from the oldest and stops at the first event of another trade
// date than the thresholds'; a model still sizing drops what it cannot rank.
TEST(BigTradeDetector, RankingStopsAtAnotherTradeDate) {
  auto detector = configured();
  std::vector<core::Print> prints{buy(kT), buy(kT + kDay), buy(kT + kDay + 10 * kMs), buy(kT + kDay + 20 * kMs)};
  prints[2].time = kT + 10 * kMs;  // out of order: back on the first date
  detector.feed_prints(prints, 1, kM0);
  ASSERT_EQ(detector.waiting(), 3u);
  detector.apply_thresholds(thresholds(kT), kM0);
  EXPECT_EQ(seqs(detector.release_decided(kM0)), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(detector.waiting(), 2u) << "the event of the next date, and the one behind it";

  auto sizing = thresholds(kT + kDay, 1);
  std::const_pointer_cast<BigTradeModel>(sizing.model)->cuts.reset();
  detector.apply_thresholds(sizing, kM0);
  EXPECT_TRUE(detector.release_decided(kM0).empty());
  EXPECT_EQ(detector.waiting(), 1u) << "the next date's event went unranked; the earlier date's waits";
}

TEST(BigTradeDetector, ARefreshIsDueByItsAnswerAndTheTimeSinceIt) {
  enum class Answer { none, ready, provisional, failed, unusable, stale, other_date, cleared };
  struct Case {
    const char* name;
    Answer answer;
    seconds after;
    bool due;
  };
  const Case cases[] = {
      {"never tried, no thresholds", Answer::none, seconds(0), true},
      {"thresholds of the date", Answer::ready, seconds(100'000), false},
      {"provisional at 299 s", Answer::provisional, seconds(299), false},
      {"provisional at 300 s", Answer::provisional, seconds(300), true},
      {"failed at 29 s", Answer::failed, seconds(29), false},
      {"failed at 30 s", Answer::failed, seconds(30), true},
      {"unusable at 4 s", Answer::unusable, seconds(4), false},
      {"unusable at 5 s", Answer::unusable, seconds(5), true},
      {"for an older configuration, at 5 s", Answer::stale, seconds(5), true},
      {"of another trade date", Answer::other_date, seconds(0), true},
      {"cleared by a new contract, at 29 s", Answer::cleared, seconds(29), false},
      {"cleared by a new contract, at 30 s", Answer::cleared, seconds(30), true},
  };
  for (const auto& c : cases) {
    auto detector = configured();
    EXPECT_FALSE(detector.refresh_due(kM0).due) << c.name << ": no print, nothing to ask for";
    detector.feed_prints(std::vector{buy(kT)}, 1, kM0);
    if (c.answer != Answer::none) {
      const auto asked = detector.refresh_due(kM0);
      ASSERT_TRUE(asked.due) << c.name;
      EXPECT_EQ(asked.as_of, kT) << c.name << ": the oldest waiting event";
      EXPECT_FALSE(detector.refresh_due(kM0 + seconds(1'000)).due) << c.name << ": not while running";
      auto answer = thresholds(c.answer == Answer::other_date ? kT - kDay : kT, asked.generation,
                               c.answer == Answer::provisional);
      if (c.answer == Answer::failed) answer.model.reset();
      if (c.answer == Answer::unusable) answer.unusable = true;
      if (c.answer == Answer::stale) detector.reset_for_contract(std::nullopt, nq());
      detector.apply_thresholds(answer, kM0);
      if (c.answer == Answer::cleared) detector.reset_for_contract(std::nullopt, nq());
      const bool kept = c.answer == Answer::ready || c.answer == Answer::provisional || c.answer == Answer::other_date;
      EXPECT_EQ(detector.thresholds() != nullptr, kept) << c.name;
    }
    EXPECT_EQ(detector.refresh_due(kM0 + c.after).due, c.due) << c.name;
  }
}

}  // namespace
}  // namespace corvane::market
