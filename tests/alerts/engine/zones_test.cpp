// Stacked-imbalance zones: the window, row and key arithmetic of a load, and the engine's
// zone sets over a scripted loader (loading on arming, bar closes, late closes, hits, failures).
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "alerts/alert_service_fixture.hpp"
#include "alerts/engine/alert_engine.hpp"
#include "alerts/engine/zones.hpp"
#include "alerts/service/alert_messages.hpp"
#include "core/calendar.hpp"
#include "core/imbalance_zones.hpp"
#include "market/hub/market_hub.hpp"
#include "market/io/event_records.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::alerts {
namespace {

using core::Timestamp;
using SC = core::SessionCalendar;
namespace json = core::json;

// Prices in hundredths keep quarter ticks exact: 2100025 is 21000.25, and 2110075 is 21100.75.
core::Price px(std::int64_t hundredths) { return core::Price(core::ExactDecimal::from_scaled(hundredths, 2)); }

Timestamp ny(int y, unsigned m, unsigned d, unsigned h, unsigned min = 0) {
  return core::local_time_ns(core::new_york_zone(), core::CalendarDate{y, m, d}, h, min);
}
Timestamp utc(int y, unsigned m, unsigned d, unsigned h, unsigned min = 0) {
  return core::local_time_ns(core::utc_zone(), core::CalendarDate{y, m, d}, h, min);
}

TEST(ZoneWindow, StartsThreeTradeDatesBack) {
  struct Case {
    const char* name;
    SC calendar;
    Timestamp now;
    Timestamp start;
  };
  // D is the third trade date before `now`, and the window opens where D ends, so it covers two
  // full trade dates and the current one. From Wednesday 16 December the count goes 15, 14 and,
  // over the weekend, Friday 11: CME ends that date at 18:00, US equities at midnight, which is
  // the 12th at 00:00. Crypto has no weekend, so D is the 13th and the window opens on the 14th at
  // 00:00 UTC.
  const Case cases[] = {
      // Wednesday after Memorial Day: Tuesday, Friday, Thursday; Friday's session opens Thursday 18:00.
      {"cme after a Monday holiday", SC::cme_equity_index, ny(2026, 5, 27, 9, 30), ny(2026, 5, 21, 18)},
      {"cme plain week", SC::cme_equity_index, ny(2026, 12, 16, 10), ny(2026, 12, 11, 18)},
      {"us equities: midnight after D", SC::us_equities, ny(2026, 12, 16, 10), ny(2026, 12, 12, 0)},
      {"crypto: midnight UTC after D", SC::crypto24x7, utc(2026, 12, 16, 10), utc(2026, 12, 14, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(zone_window_start(c.calendar, c.now), c.start) << c.name;
}

TEST(ZoneRows, RowsOfABarAndTheBaseRowSize) {
  struct RowCase {
    const char* name;
    std::int64_t high, low, tick;  // hundredths
    std::uint64_t rows;
  };
  // The count is (high - low) / tick, rounded half to even, plus one because both ends are rows:
  // 1.00 / 0.25 = 4 gives 5 rows. A zero tick cannot divide and counts as one row.
  const RowCase rows[] = {
      {"one price", 2100000, 2100000, 25, 1},
      {"four ticks", 2100100, 2100000, 25, 5},
      {"half a tick rounds to even (down)", 2100050, 2100000, 100, 1},  // 0.5 -> 0
      {"one and a half ticks rounds to even (up)", 2100150, 2100000, 100, 3},  // 1.5 -> 2
      {"zero tick", 2100100, 2100000, 0, 1},
  };
  for (const auto& c : rows) EXPECT_EQ(bar_rows(px(c.high), px(c.low), px(c.tick)), c.rows) << c.name;
  // Divided by a tick of 0.01, the largest 64-bit integer gives about 1.8e21, which no 64-bit
  // count can hold. The answer expected is a small fixed one, not a wrapped number.
  const auto huge = core::Price(core::ExactDecimal::from_u64(std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ(bar_rows(huge, px(0), px(1)), 2u) << "a quotient beyond 64 bits";

  struct BaseCase {
    const char* name;
    std::uint64_t max_rows;
    std::uint32_t row_ticks, base;
  };
  // The base is the smallest divisor of row_ticks that keeps the row count within a limit, or
  // row_ticks itself when none does. For 4 the candidates are 1, 2 and 4: 3001 rows at 1 are too
  // many, but about 1500 at 2 pass, so the base is 2; 5001 still leaves about 2500 at 2, so it
  // goes on to 4. A prime such as 7 has nothing between 1 and itself. Zero is taken as 1.
  const BaseCase bases[] = {
      {"500 ticks at 4: built at 1", 501, 4, 1},
      {"5000 ticks at 4: 1 and 2 give too many rows", 5001, 4, 4},
      {"3000 ticks at 4: built at 2", 3001, 4, 2},
      {"1999 rows exactly at 1", 1999, 4, 1},
      {"rowTicks 0 counts 1", 100000, 0, 1},
      {"rowTicks 1", 100000, 1, 1},
      {"prime rowTicks falls back to 1 or itself", 4000, 7, 7},
  };
  for (const auto& c : bases) EXPECT_EQ(base_row_ticks(c.max_rows, c.row_ticks), c.base) << c.name;
}

TEST(ZoneKeys, FromTheFirstStackedStepWithAValueTarget) {
  const auto alert_with = [](std::vector<io::AlertStep> steps) {
    io::Alert a;
    a.interval = core::Timeframe{5, core::TimeUnit::minutes};
    a.steps = std::move(steps);
    return a;
  };
  const auto stacked = [](io::FlowSide side, std::uint32_t row_ticks) {
    io::Operand::StackedImbalance s;
    s.side = side;
    s.row_ticks = row_ticks;
    return io::Operand{s};
  };
  const auto value = [](double v) { return io::Operand{io::Operand::Value{v}}; };
  // This step goes first in the alerts below to show that steps without a stacked imbalance are
  // passed over: if its target were taken, the stack would be 100.
  io::AlertStep price_step;
  price_step.subject = io::Operand{io::Operand::Price{}};
  price_step.target = value(100);

  struct Case {
    const char* name;
    double target;
    std::uint32_t stack;
  };
  // The target is a double and the stack a 32-bit count. Fractions are cut, not rounded (4.9 gives
  // 4), and zero is raised to 1. In C++ converting 1e12 straight to 32 bits is undefined, so the
  // value has to be clamped before the conversion.
  const Case cases[] = {{"3 rows", 3, 3}, {"below 1 counts 1", 0, 1}, {"cut", 4.9, 4}, {"clamped", 1e12, 4'294'967'295u}};
  for (const auto& c : cases) {
    io::AlertStep s;
    s.subject = stacked(io::FlowSide::ask, 2);
    s.target = value(c.target);
    const auto key = zone_key_of(alert_with({price_step, s}));
    ASSERT_TRUE(key) << c.name;
    EXPECT_EQ(key->stack, c.stack) << c.name;
    EXPECT_EQ(key->row_ticks, 2u);
    EXPECT_EQ(key->interval, (core::Timeframe{5, core::TimeUnit::minutes}));
  }
  io::AlertStep ask, bid;
  ask.subject = stacked(io::FlowSide::ask, 1);
  bid.subject = stacked(io::FlowSide::bid, 1);
  ask.target = bid.target = value(3);
  // Leaving the side out lets an ask alert and a bid alert with the same settings share one loaded
  // set; the side is then compared when a zone is hit.
  EXPECT_EQ(zone_key_of(alert_with({ask})), zone_key_of(alert_with({bid}))) << "the side is not part of the key";
  EXPECT_FALSE(zone_key_of(alert_with({price_step})));
}


// The load over a hub recording prints and a scripted connection answering bars.
class LoadZonesTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kMin = 60'000'000'000;
  void SetUp() override {
    // With a tick of 1 a row at row_ticks 1 is one whole point, so the prices below can be plain
    // integers.
    provider->spec_.tick_size = core::Price(core::ExactDecimal(1));
    provider->spec_.sessions = SC::cme_equity_index;
    provider->typed["NQZ6.CME"] = "NQZ6.CME";
    // The hook never waits; it is there to count the bar requests. A coroutine lambda reads its
    // captures from the closure object and not from its frame, so the closure has to live on, as
    // it does in the provider's field.
    provider->history_wait = [this]() -> boost::asio::awaitable<void> {
      ++bar_reads;
      co_return;
    };
    // Nothing older than the recording: the connection answers no prints before it.
    provider->prints_answer = [](std::int64_t, std::int64_t) { return market::MarketResult<std::vector<core::Print>>{}; };
    router->add_provider(provider);
    market::register_market_topics(*bus);
    hub = market::MarketHub::create(router, bus, io.get_executor(), clock);
    // The instrument's trade stream runs, as the engine's subscription keeps it on serve:
    // the loader joins its recording. (A recording begun by hand would be sealed by the
    // stream the loader starts, and the new one would hold nothing yet.)
    auto stream = hub->subscribe(market::StreamKey::trades("NQZ6.CME"));
    ASSERT_TRUE(stream) << stream.error().to_string();
    // The guard is kept in the fixture because the stream lasts only as long as its subscription
    // is held.
    trades.emplace(std::move(*stream));
    // Lets the stream start before the instrument's state is asked for, as that state is what the
    // tests push their prints into.
    corvane::testing::run_ready(io);
    live = hub->instrument_state("NQZ6.CME");
    ASSERT_TRUE(live);
  }
  // The subscription goes before the hub it belongs to. The last run lets tasks that were told to
  // stop finish while the io_context and the provider still exist.
  void TearDown() override {
    trades.reset();
    hub->shutdown();
    corvane::testing::run_ready(io);
  }
  // Only the time and the high and low matter to these tests. The volume of 1 does not match the
  // prints pushed for the same minute: a zone's rows come from the prints, while the bars say
  // which minutes exist and how far they traded.
  static core::Bar bar(std::int64_t t, std::int64_t high, std::int64_t low) {
    core::Bar b;
    b.t = Timestamp{t};
    b.o = b.c = core::Price(core::ExactDecimal(low));
    b.h = core::Price(core::ExactDecimal(high));
    b.l = core::Price(core::ExactDecimal(low));
    b.v = core::Qty(core::ExactDecimal(1));
    return b;
  }
  // The minute at `t`: a print at 21000 (the bar's low row) and 10 buys at each of
  // 21100, 21101 and 21102.
  void stack_at(std::int64_t t) {
    std::vector<core::Print> prints{corvane::testing::print_at(t, 21000)};
    // The time offset is 100 to 111 ns, so all thirty prints fall well inside the minute. The
    // three prices are neighbouring rows with buys only, and the gap down to 21000 keeps the low
    // row out of the stack.
    for (std::int64_t price : {21100, 21101, 21102})
      for (int i = 0; i < 10; ++i) prints.push_back(corvane::testing::print_at(t + price - 21000 + i, price));
    live->push(prints);
  }
  // Runs one load to its end on the test's loop. `closed_bar` is the open time of the bar whose
  // close asks for the load, and nullopt stands for a load on arming.
  host::ToolResult<std::vector<ImbalanceZone>> load(Timestamp now, std::uint32_t row_ticks = 1,
                                                    std::optional<Timestamp> closed_bar = std::nullopt) {
    ZoneKey key;
    key.interval = core::Timeframe{1, core::TimeUnit::minutes};
    key.include_zero = true;
    key.stack = 3;
    key.row_ticks = row_ticks;
    // The recording reaches up to the clock's time.
    const auto at = clock->utc_now();
    // The clock only moves forward. A load with a `now` earlier than a previous one leaves the
    // clock where it is, and then only the argument tells the loader the time.
    if (at < now) clock->advance(std::chrono::nanoseconds(now.ns - at.ns));
    return corvane::testing::run_task(io, load_imbalance_zones(key, "NQZ6.CME", now, *hub, closed_bar));
  }

  boost::asio::io_context io;
  // Ten minutes before kNow, so that the stack placed five minutes before kNow lies inside the
  // recording.
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>(Timestamp{kNow - 10 * kMin});  // the recording starts here
  std::shared_ptr<host::Bus> bus = std::make_shared<host::Bus>();
  std::shared_ptr<market::MarketRouter> router = std::make_shared<market::MarketRouter>();
  std::shared_ptr<corvane::testing::ScriptedMarketProvider> provider =
      std::make_shared<corvane::testing::ScriptedMarketProvider>("scripted");
  std::shared_ptr<market::MarketHub> hub;
  std::shared_ptr<market::InstrumentLive> live;
  // Optional because the stream can only be subscribed to once the hub exists, and because
  // TearDown has to end it before the members are destroyed.
  std::optional<market::HubStreamGuard> trades;
  int bar_reads = 0;
};

TEST_F(LoadZonesTest, RefusalsComeBeforeAnyBarIsRead) {
  struct Case {
    const char* name;
    std::function<void(corvane::testing::ScriptedMarketProvider&)> setup;
    host::ToolErrorCode code;
    std::string message;
  };
  // Each case spoils one property of a provider that would otherwise answer. Prints without an
  // aggressor are refused like missing ones, since buys and sells could not be told apart.
  const Case cases[] = {
      {"no prints", [](corvane::testing::ScriptedMarketProvider& p) { p.caps_.trades = false; }, host::ToolErrorCode::unsupported,
       "scripted offers no prints for NQZ6.CME"},
      {"prints without an aggressor", [](corvane::testing::ScriptedMarketProvider& p) { p.caps_.aggressor_source.reset(); },
       host::ToolErrorCode::unsupported, "scripted offers no prints for NQZ6.CME"},
      {"an index", [](corvane::testing::ScriptedMarketProvider& p) { p.spec_.asset_class = core::AssetClass::index; },
       host::ToolErrorCode::unsupported, "NQZ6.CME is an index: it does not trade"},
  };
  for (const auto& c : cases) {
    // Saved and put back around each case, so that a refusal can only come from the one property
    // that the case changed.
    const auto caps = provider->caps_;
    const auto spec = provider->spec_;
    c.setup(*provider);
    bar_reads = 0;
    auto got = load(Timestamp{kNow});
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().code, c.code) << c.name;
    EXPECT_EQ(got.error().message, c.message) << c.name;
    // Asking again would not help when the provider or the instrument lacks what is needed. The
    // failed history read below is the opposite case and is retryable.
    EXPECT_FALSE(got.error().retryable) << c.name;
    EXPECT_EQ(bar_reads, 0) << c.name;
    provider->caps_ = caps;
    provider->spec_ = spec;
  }
  // Past the refusals, a failed bar read comes through with the provider's own message and the
  // code unavailable.
  provider->history = std::unexpected(market::MarketError::unavailable("the history plant is down"));
  auto failed = load(Timestamp{kNow});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, host::ToolErrorCode::unavailable);
  EXPECT_TRUE(failed.error().retryable);
  EXPECT_EQ(failed.error().message, "the history plant is down");
}

TEST_F(LoadZonesTest, ZonesOfClosedBarsStayOpenUntilALaterBarTradesIntoThem) {
  const std::int64_t m = kNow - 5 * kMin;
  stack_at(m);
  // The following minute trades only at 21000, below the zone, so it gives the stack's bar a
  // successor without touching the zone.
  live->push({corvane::testing::print_at(m + kMin, 21000)});

  provider->history = market::BarHistory{{bar(m, 21102, 21000)}, true};
  // At m + 30 s the only bar still has half its minute to go, and a bar that is still forming
  // gives no zones.
  auto open_bar = load(Timestamp{m + 30'000'000'000});
  ASSERT_TRUE(open_bar) << open_bar.error().message;
  EXPECT_TRUE(open_bar->empty()) << "no closed bar in the window";

  provider->history = market::BarHistory{{bar(m, 21102, 21000), bar(m + kMin, 21000, 21000)}, true};
  // One nanosecond into the next minute the stack's bar counts as closed, while the bar after it
  // is still open.
  auto zones = load(Timestamp{m + kMin + 1});
  ASSERT_TRUE(zones) << zones.error().message;
  ASSERT_EQ(zones->size(), 1u);
  const auto& z = zones->front();
  EXPECT_EQ(z.at, Timestamp{m});
  EXPECT_EQ(z.bottom, core::Price(core::ExactDecimal(21100)));
  // The top is the upper edge of the highest row and lies outside the zone: row 21102 plus one
  // tick of 1 is 21103.
  EXPECT_EQ(z.top, core::Price(core::ExactDecimal(21103)));
  EXPECT_EQ(z.rows, 3u);
  EXPECT_EQ(z.side, market::ImbalanceSide::buy);
  EXPECT_EQ(z.expires_at, core::imbalance_zone_window_end(SC::cme_equity_index, Timestamp{m}));

  // Rows of 2 ticks: the stack of 21100-21103 is two rows, too few for 3.
  auto coarse = load(Timestamp{m + kMin + 1}, 2);
  ASSERT_TRUE(coarse) << coarse.error().message;
  EXPECT_TRUE(coarse->empty());

  // A later bar reaching the zone's bottom closes it, whenever it came; but the load that
  // the close of the stack's own bar asks for keeps it, marked: the print that reached it
  // may still be on its way to the engine.
  provider->history = market::BarHistory{{bar(m, 21102, 21000), bar(m + kMin, 21100, 21000)}, false};
  struct Touched {
    const char* name;
    std::optional<Timestamp> closed_bar;
    bool kept;
  };
  // All three loads run at m + 2 minutes with the same bars, so only `closed_bar` decides. The
  // last case names a bar later than the stack's own, so the touch at 21100 removes the zone just
  // as it does on arming.
  const Touched touched_cases[] = {
      {"on arming", std::nullopt, false},
      {"on the close of the stack's bar", Timestamp{m}, true},
      {"on the close of the bar that touched it", Timestamp{m + kMin}, false},
  };
  for (const auto& c : touched_cases) {
    auto touched = load(Timestamp{m + 2 * kMin}, 1, c.closed_bar);
    ASSERT_TRUE(touched) << c.name << ": " << touched.error().message;
    ASSERT_EQ(touched->size(), c.kept ? 1u : 0u) << c.name;
    if (c.kept) {
      EXPECT_TRUE(touched->front().traded_into) << c.name;
      EXPECT_EQ(touched->front().at, Timestamp{m}) << c.name;
      EXPECT_EQ(touched->front().top, core::Price(core::ExactDecimal(21103))) << c.name;
    }
  }
  provider->history = market::BarHistory{{bar(m, 21102, 21000), bar(m + kMin, 21000, 21000)}, true};
  // The same `closed_bar` as in the case that kept a marked zone, but now the later bar stays at
  // 21000: the mark comes from the trade and not from the kind of load.
  auto untouched = load(Timestamp{m + kMin + 1}, 1, Timestamp{m});
  ASSERT_TRUE(untouched) << untouched.error().message;
  ASSERT_EQ(untouched->size(), 1u);
  EXPECT_FALSE(untouched->front().traded_into) << "not traded into: not marked";

  // A zone lives until its window ends (the bar then leaves the three sessions' window too).
  provider->history = market::BarHistory{{bar(m, 21102, 21000)}, false};
  // The window is half open: one nanosecond before `end` the zone is there, at `end` it is gone.
  // The history holds just the stack's bar, so no later bar can be what closes the zone.
  const auto end = core::imbalance_zone_window_end(SC::cme_equity_index, Timestamp{m});
  auto last = load(Timestamp{end.ns - 1});
  ASSERT_TRUE(last) << last.error().message;
  ASSERT_EQ(last->size(), 1u) << "open until the end of its window";
  EXPECT_EQ(last->front().expires_at, end);
  auto late = load(end);
  ASSERT_TRUE(late) << late.error().message;
  EXPECT_EQ(late->size(), 0u) << "its window has ended";
}

// Bottom and top are in hundredths. The traded_into mark is not a parameter; tests that need it
// set it on the result.
ImbalanceZone zone(std::int64_t bottom, std::int64_t top, Timestamp at, Timestamp expires,
                   market::ImbalanceSide side = market::ImbalanceSide::buy, std::uint32_t rows = 3) {
  return {at, px(bottom), px(top), expires, rows, side};
}

TEST(ZoneSetsBookkeeping, HitsTakeAZoneOnceAndDropExpiredOnes) {
  const Timestamp at{kNow};
  const Timestamp later{kNow + 60'000'000'000};
  ZoneKey k1;
  ZoneKey k2;
  // A different stack is enough to make this another key, so the two sets are held and hit
  // independently.
  k2.stack = 4;
  ZoneSets sets;
  // The first zone spans 21000.00 to 21000.75. The second lies far from any price used here and
  // ends exactly at the print's time, so only its expiry can remove it.
  sets[k1].zones = {zone(2100000, 2100075, at, later), zone(2200000, 2200075, at, Timestamp{kNow})};
  sets[k2].zones = {zone(2100050, 2100075, at, later, market::ImbalanceSide::sell)};

  // 21000.75 is the top of both nearby zones, so nothing is hit, but the call still clears expired
  // zones out of the sets it looks through.
  EXPECT_TRUE(zone_hits(sets, px(2100075), at).empty()) << "the top is outside";
  EXPECT_EQ(sets[k1].zones.size(), 1u) << "the zone ending at the print's time went silently";
  // 21000.50 lies inside the buy zone and on the bottom of the sell zone. One print can hit zones
  // of several keys, and the hits come in the order of the keys. Each zone hit is taken out of its
  // set.
  auto hits = zone_hits(sets, px(2100050), at);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].first, k1);
  EXPECT_EQ(hits[1].first, k2);
  EXPECT_EQ(hits[1].second.side, market::ImbalanceSide::sell);
  EXPECT_TRUE(zone_hits(sets, px(2100050), at).empty()) << "spent";

  // The earlier hit used this zone up, so it is put back to try its bottom edge.
  sets[k1].zones = {zone(2100000, 2100075, at, later)};
  EXPECT_EQ(zone_hits(sets, px(2100000), at).size(), 1u) << "the bottom is inside";
}

TEST(ZoneSetsBookkeeping, MergeAddsOnlyNewZones) {
  const Timestamp at{kNow};
  const Timestamp later{kNow + 60'000'000'000};
  std::vector<ImbalanceZone> held = {zone(100, 175, at, later)};
  held[0].rows = 3;
  // A zone is recognised by its time, side and bottom. This one matches the held zone in all three
  // and is dropped despite its new top and row count. The other three differ in the side, in the
  // time by 1 ns, and in the bottom, so one held zone becomes four.
  auto same_but_taller = zone(100, 200, at, later, market::ImbalanceSide::buy, 4);
  merge_zones(held, {same_but_taller, zone(100, 175, at, later, market::ImbalanceSide::sell),
                     zone(100, 175, Timestamp{kNow + 1}, later), zone(125, 175, at, later)});
  ASSERT_EQ(held.size(), 4u);
  EXPECT_EQ(held[0].rows, 3u) << "the held zone is not changed";
  EXPECT_EQ(held[0].top, px(175));
}

// A loader that answers from a script and counts what it was asked.
class ScriptedZones final : public ZoneLoader {
 public:
  // Each key has its own queue, and one answer is used per load. The text holds only the interval
  // and the stack, as in "1m/3", so keys that differ in anything else draw from the same queue.
  std::map<std::string, std::deque<host::ToolResult<std::vector<ImbalanceZone>>>> answers;  // by key text
  std::vector<std::string> asked;
  static std::string name(const ZoneKey& k) { return k.interval.to_string() + "/" + std::to_string(k.stack); }

  // Filled in step with `asked`: the entry at an index belongs to the load at the same index
  // there.
  std::vector<std::optional<Timestamp>> closed_bars;
  boost::asio::awaitable<host::ToolResult<std::vector<ImbalanceZone>>> load(
      ZoneKey key, std::string, Timestamp, std::optional<Timestamp> closed_bar) override {
    asked.push_back(name(key));
    closed_bars.push_back(closed_bar);
    auto& queue = answers[name(key)];
    // An unscripted load succeeds with no zones, so a test scripts only the loads whose answers it
    // cares about.
    if (queue.empty()) co_return std::vector<ImbalanceZone>{};
    auto next = std::move(queue.front());
    queue.pop_front();
    co_return next;
  }
};

class EngineZonesTest : public AlertServiceFixture {
 protected:
  static constexpr std::int64_t kMin = 60'000'000'000;
  const Timestamp bar{kNow - kMin};  // 14:59, closed at 15:00
  const Timestamp expires{kNow + 24 * 60 * kMin};
  ScriptedZones loader;
  InstrumentState state;

  void SetUp() override {
    AlertServiceFixture::SetUp();
    state.instrument = "NQZ6.CME";
    // Without this an alert on zones reports msg::kNoZones as its problem, as the test of a failed
    // first load shows.
    state.zones_loadable = true;
  }

  // The target value is the number of stacked rows and becomes the stack of the zone key. The
  // doubled braces are fmt's way of writing a single one.
  static std::string stacked(const char* side, int rows) {
    return fmt::format(
        R"([{{"subject":{{"kind":"stacked_imbalance","side":"{}","includeZero":true}},"op":"at_least","target":{{"kind":"value","value":{}}}}}])",
        side, rows);
  }
  // The order matters: resync brings the alerts into the state, and the zone sets to load are
  // worked out from those alerts. Every new key takes one answer from the script.
  void arm() {
    resync(state, *service);
    run(sync_zone_sets(state, loader, Timestamp{kNow}));
  }
  // Each pair is a time in nanoseconds and a price in hundredths, so {t, 2110025} is a print at
  // 21100.25.
  market::TradesUpdate prints(std::vector<std::pair<std::int64_t, std::int64_t>> at_price) {
    market::TradesUpdate u;
    u.instrument = "NQZ6.CME";
    u.source.provider = "Rithmic Test";
    for (auto [t, price] : at_price) {
      auto p = corvane::testing::print_at(t);
      p.price = px(price);
      u.trades.prints.push_back(p);
    }
    return u;
  }
  static market::BarUpdate closed_bar(std::uint32_t minutes, Timestamp open) {
    market::BarUpdate u;
    u.instrument = "NQZ6.CME";
    u.tf = core::Timeframe{minutes, core::TimeUnit::minutes};
    u.bar.t = open;
    u.bar.c = 21000;
    u.closed = true;
    u.source.provider = "Rithmic Test";
    return u;
  }
  // Reading the events also uses them up. Events of other types are discarded here, so a second
  // call returns only firings that came after the first.
  std::vector<io::AlertFire> fired() {
    std::vector<io::AlertFire> out;
    for (auto& e : events()) {
      if (e.find(R"({"type":"fired")") != 0) continue;
      auto event = json::from_text<io::AlertsEvent>(e);
      if (event) out.push_back(std::get<io::AlertFired>(*event).fire);
    }
    return out;
  }
};

TEST_F(EngineZonesTest, ABuyZoneFiresOnceAtItsBottomAndNotAtItsTop) {
  create(stacked("ask", 3), R"(,"interval":"1m")");
  create(stacked("bid", 3), R"(,"interval":"1m")");
  // The zone spans 21100.00 to 21100.75 and is on the buy side, which belongs to the ask alert;
  // the bid alert shares the set but must stay silent.
  loader.answers["1m/3"].push_back(std::vector{zone(2110000, 2110075, bar, expires)});
  arm();
  EXPECT_EQ(loader.asked, std::vector<std::string>{"1m/3"}) << "two alerts differing in side share one set";
  events();

  const std::int64_t t = kNow + 5'000'000'000;
  run(handle_prints(state, *service, prints({{t, 2110075}})));
  EXPECT_TRUE(fired().empty()) << "a price at the top is outside";
  run(handle_prints(state, *service, prints({{t + 1, 2110000}})));
  auto f = fired();
  ASSERT_EQ(f.size(), 1u) << "only the ask alert fires on a buy zone";
  EXPECT_EQ(f[0].side, io::FlowSide::ask);
  EXPECT_FALSE(f[0].size);
  EXPECT_EQ(f[0].price, 21100.0);
  // The time is that of the minute the print fell into, five seconds after kNow, and not that of
  // the zone's bar a minute earlier.
  EXPECT_EQ(f[0].bar_time, Timestamp{kNow});
  // Bringing the alerts in line again must not reload or restore the set: 21100.25 lies inside the
  // old zone and would fire if the zone came back.
  resync(state, *service);
  run(handle_prints(state, *service, prints({{t + 2, 2110025}})));
  EXPECT_TRUE(fired().empty()) << "the zone is spent";
}

TEST_F(EngineZonesTest, BarClosesReloadTheirIntervalAndMergeOrKeepTheSet) {
  std::ostringstream logged;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
  // The default logger is shared by the whole process, and the new one writes into a local stream,
  // so the old one has to be back before this test returns.
  auto previous = spdlog::default_logger();
  auto logger = std::make_shared<spdlog::logger>("zones", sink);
  // The failed load is logged at debug, which spdlog's default level of info would drop.
  logger->set_level(spdlog::level::debug);
  spdlog::set_default_logger(logger);

  create(stacked("ask", 3), R"(,"interval":"1m")");
  create(stacked("ask", 3), R"(,"interval":"5m")");
  loader.answers["1m/3"].push_back(std::vector{zone(2110000, 2110075, bar, expires)});
  arm();
  // The same stack on two intervals makes two keys, and each is loaded once on arming. The
  // unscripted 5m key gets an empty set.
  ASSERT_EQ(loader.asked.size(), 2u);
  loader.asked.clear();

  // 15:01: the 1m bar of 15:00 closed.
  const auto a_new = zone(2120000, 2120075, Timestamp{kNow}, expires);
  // The answer repeats the zone already held and adds one, so two zones afterwards means that the
  // answer was merged and not appended.
  loader.answers["1m/3"].push_back(std::vector{zone(2110000, 2110075, bar, expires), a_new});
  run(handle_bar_close(state, *service, &loader, closed_bar(1, Timestamp{kNow}), Timestamp{kNow + kMin}));
  EXPECT_EQ(loader.asked, std::vector<std::string>{"1m/3"});
  const ZoneKey* one_minute = nullptr;
  for (const auto& [key, set] : state.zone_sets)
    if (key.interval == core::Timeframe{1, core::TimeUnit::minutes}) one_minute = &key;
  ASSERT_TRUE(one_minute);
  // A copy, because the pointer leads into the map that the following calls work on.
  const auto key = *one_minute;
  EXPECT_EQ(state.zone_sets[key].zones.size(), 2u) << "the zone of the same time, side and bottom is not doubled";

  // 15:02: the load fails; the set stays and the failure is logged at debug.
  loader.asked.clear();
  loader.answers["1m/3"].push_back(
      std::unexpected(host::ToolErrorInfo{host::ToolErrorCode::unavailable, "the feed is down"}));
  run(handle_bar_close(state, *service, &loader, closed_bar(1, Timestamp{kNow + kMin}), Timestamp{kNow + 2 * kMin}));
  EXPECT_EQ(loader.asked, std::vector<std::string>{"1m/3"});
  // A load that fails after the first one costs nothing already held: both zones can still fire.
  EXPECT_EQ(state.zone_sets[key].zones.size(), 2u);
  EXPECT_NE(logged.str().find("alerts: no stacked imbalances for a closed bar"), std::string::npos);
  EXPECT_NE(logged.str().find("the feed is down"), std::string::npos);
  EXPECT_NE(logged.str().find("NQZ6.CME"), std::string::npos);

  // The same close again, or an older one, loads nothing.
  loader.asked.clear();
  // The state remembers the last bar it handled for an interval. The bar of 15:01 was handled even
  // though its load failed, so the same close does not try again, and the bar of 15:00 is older
  // still.
  run(handle_bar_close(state, *service, &loader, closed_bar(1, Timestamp{kNow + kMin}), Timestamp{kNow + 2 * kMin}));
  run(handle_bar_close(state, *service, &loader, closed_bar(1, Timestamp{kNow}), Timestamp{kNow + 2 * kMin}));
  EXPECT_TRUE(loader.asked.empty());
  // A 5m close reloads only the 5m key.
  run(handle_bar_close(state, *service, &loader, closed_bar(5, Timestamp{kNow}), Timestamp{kNow + 5 * kMin}));
  // This 5m bar opened at 15:00, earlier than the last 1m bar handled, and still loads: the closes
  // are tracked for each interval separately.
  EXPECT_EQ(loader.asked, std::vector<std::string>{"5m/3"});
  spdlog::set_default_logger(previous);
}

TEST_F(EngineZonesTest, AFailedFirstLoadIsTheAlertsProblem) {
  auto alert = create(stacked("ask", 3), R"(,"interval":"1m")");
  loader.answers["1m/3"].push_back(std::unexpected(
      host::ToolErrorInfo{host::ToolErrorCode::unsupported, "Rithmic Test offers no prints for NQZ6.CME"}));
  // The first load fails here, so there is no earlier set to fall back on and the loader's message
  // is kept to explain why the alert cannot fire.
  arm();
  publish_live(state, *service);
  const auto now = service->alert(alert.id);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->live.problem, "Rithmic Test offers no prints for NQZ6.CME");

  // When zones cannot be loaded at all, the general message replaces the error left over from the
  // failed load.
  state.zones_loadable = false;
  publish_live(state, *service);
  EXPECT_EQ(service->alert(alert.id)->live.problem, std::string(msg::kNoZones));
}

// The close of a live bar comes late (a second after its end on a timer, or with the next
// bar's first print), and its zones with it: a print that returns to one of them can reach
// the engine before the load, or be on its way while the load (which already counts it)
// runs. Either way the return fires once. The bar of 15:00 ends at 15:01 (E).
struct LateClose {
  const char* name;
  // True when the load has already seen a later bar trade into the zone, although the engine may
  // not have received that print yet.
  bool traded_into;                                     // what the close's load says
  std::int64_t expires_after_end;                       // the zone's end, after E
  std::vector<std::pair<std::int64_t, std::int64_t>> before;  // (ns after E, price) before the close
  std::vector<std::pair<std::int64_t, std::int64_t>> after;   // and after it
  std::vector<std::int64_t> fired_at;                  // ns after E
  bool held;                                            // the zone still in its set at the end
};

// GoogleTest finds this by overload and shows the case's name in its messages, where it would
// otherwise print the raw bytes of the struct.
void PrintTo(const LateClose& c, std::ostream* os) { *os << c.name; }

class LateCloseTest : public EngineZonesTest, public ::testing::WithParamInterface<LateClose> {};

constexpr std::int64_t kSec = 1'000'000'000;
// The load runs at E + 2.5 s, and the zone spans 21100.00 to 21100.75. In the first two cases the
// print at 2 s fires when the zone arrives, marked or not, and uses it up, so the one at 3 s finds
// nothing. A print at -1 s belongs to the stack's own bar and does not count. When the load is
// marked but the earlier print was at 21000.00, the zone is kept for the print at 3 s. A zone that
// ended at 1 s does not fire for a print at 2 s.
const LateClose kLateCloses[] = {
    {"a return before the load that counted it", true, 3600 * kSec, {{2 * kSec, 2110025}}, {{3 * kSec, 2110025}},
     {2 * kSec}, false},
    {"a return before a load that lags it", false, 3600 * kSec, {{2 * kSec, 2110025}}, {{3 * kSec, 2110025}},
     {2 * kSec}, false},
    {"the first of two returns before the load", true, 3600 * kSec, {{kSec, 2110000}, {2 * kSec, 2110050}}, {},
     {kSec}, false},
    {"the stack's own bar is no return", false, 3600 * kSec, {{-kSec, 2110025}}, {{3 * kSec, 2110025}},
     {3 * kSec}, false},
    {"the top is outside", false, 3600 * kSec, {{2 * kSec, 2110075}}, {}, {}, true},
    {"the return still on its way", true, 3600 * kSec, {{kSec, 2100000}}, {{3 * kSec, 2110050}, {4 * kSec, 2110050}},
     {3 * kSec}, false},
    {"a return after the zone's end", false, kSec, {{2 * kSec, 2110025}}, {{3 * kSec, 2110025}}, {}, false},
};

TEST_P(LateCloseTest, AReturnBeforeItsZoneLoadedFiresOnce) {
  const auto& c = GetParam();
  create(stacked("ask", 3), R"(,"interval":"1m")");
  // Arming gets no zones, so the set exists but is empty when the first prints arrive.
  arm();
  events();
  const Timestamp open{kNow};
  const std::int64_t end = kNow + kMin;
  auto z = zone(2110000, 2110075, open, Timestamp{end + c.expires_after_end});
  z.traded_into = c.traded_into;
  // Turns the case's offsets from E into absolute times, for the prints on both sides of the
  // close.
  const auto at = [&](const auto& list) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (auto [t, price] : list) out.emplace_back(end + t, price);
    return out;
  };
  // These prints meet an empty set. They can fire later only because the state remembers them
  // until the close's load brings the zone.
  run(handle_prints(state, *service, prints(at(c.before))));
  loader.answers["1m/3"].push_back(std::vector{z});
  // The close is handled 2.5 s after E, later than every `before` print and earlier than every
  // `after` print. E itself is not passed on; it follows from the bar's open time and interval.
  run(handle_bar_close(state, *service, &loader, closed_bar(1, open), Timestamp{end + 2500'000'000}));
  ASSERT_EQ(loader.closed_bars.size(), 2u);
  EXPECT_EQ(loader.closed_bars[0], std::nullopt) << "arming";
  EXPECT_EQ(loader.closed_bars[1], open) << "the close names its bar";
  run(handle_prints(state, *service, prints(at(c.after))));
  std::vector<std::int64_t> fired_at;
  for (const auto& f : fired()) {
    fired_at.push_back(f.at.ns - end);
    EXPECT_EQ(f.side, io::FlowSide::ask);
  }
  EXPECT_EQ(fired_at, c.fired_at);
  // There is one alert and so one key, which makes begin() its set. A zone that fired or expired
  // has left the set; one that was never reached is still there.
  EXPECT_EQ(state.zone_sets.begin()->second.zones.size(), c.held ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LateCloseTest, ::testing::ValuesIn(kLateCloses),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "the top is outside" becomes the_top_is_outside. The names
                           // also have to stay distinct after the replacement.
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// A zone held only as traded into waits for the next load of its key: gone when that load no
// longer has it, kept (and no longer marked) when it does, kept as it is when it fails.
TEST_F(EngineZonesTest, AZoneKeptAsTradedIntoLastsUntilTheNextLoad) {
  create(stacked("ask", 3), R"(,"interval":"1m")");
  arm();
  // The zone belongs to the bar opened at 15:00, whose close is the first one handled below. That
  // is the one load that may deliver it marked.
  auto marked = zone(2110000, 2110075, Timestamp{kNow}, expires);
  marked.traded_into = true;
  auto plain = marked;
  plain.traded_into = false;
  // Returns a copy of the zones as they are at the time of the call, so it is called again after
  // each close.
  const auto held = [&] { return state.zone_sets.begin()->second.zones; };

  loader.answers["1m/3"].push_back(std::vector{marked});
  run(handle_bar_close(state, *service, &loader, closed_bar(1, Timestamp{kNow}), Timestamp{kNow + kMin}));
  ASSERT_EQ(held(), std::vector{marked});
  loader.answers["1m/3"].push_back(std::unexpected(host::ToolErrorInfo{host::ToolErrorCode::unavailable, "down"}));
  // Each step closes a bar one minute later than the last, because a bar already handled would not
  // reach the loader and its scripted answer would stay in the queue.
  run(handle_bar_close(state, *service, &loader, closed_bar(1, Timestamp{kNow + kMin}), Timestamp{kNow + 2 * kMin}));
  EXPECT_EQ(held(), std::vector{marked}) << "a failed load changes nothing";
  // The same zone comes back without the mark, meaning that no later bar had traded into it after
  // all. The held zone then loses its mark instead of being skipped as a duplicate.
  loader.answers["1m/3"].push_back(std::vector{plain});
  run(handle_bar_close(state, *service, &loader, closed_bar(1, Timestamp{kNow + 2 * kMin}), Timestamp{kNow + 3 * kMin}));
  EXPECT_EQ(held(), std::vector{plain}) << "still open by the next load";

  // The previous step cleared the mark, so the marked zone is put back by hand for the other
  // outcome.
  state.zone_sets.begin()->second.zones = {marked};
  loader.answers["1m/3"].push_back(std::vector<ImbalanceZone>{});
  run(handle_bar_close(state, *service, &loader, closed_bar(1, Timestamp{kNow + 3 * kMin}), Timestamp{kNow + 4 * kMin}));
  EXPECT_TRUE(held().empty()) << "the next load confirms the trade";
  // No print passes through the engine in this test, and neither marking, keeping nor dropping a
  // zone may fire an alert by itself.
  EXPECT_TRUE(fired().empty());
}

}  // namespace
}  // namespace corvane::alerts
