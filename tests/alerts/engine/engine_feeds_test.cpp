// The engine's feeds beside the prints: bar closes of the watched intervals, big trades
// joined from the prints and flushed after a quiet spell, levels by provider, drawings and
// indicator series (plots and labelled lines) as targets, and what the live view says
// about them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/alert_service_fixture.hpp"
#include "alerts/engine/alert_engine.hpp"
#include "market/io/event_records.hpp"

namespace corvane::alerts {
namespace {

using core::Timestamp;
namespace json = core::json;

// Times in these tests are whole nanoseconds; both constants are in that unit.
constexpr std::int64_t kMin = 60'000'000'000;
constexpr std::int64_t kMs = 1'000'000;

// Prices are read from text as exact decimals, so a tick of 0.25 never passes through a double.
// Text that does not parse is not caught here.
core::ExactDecimal dec(std::string_view text) { return *core::parse_decimal_text(text); }

// A buyer's print of size 1 unless told otherwise; a seller is made by passing the side.
core::Print buy(std::int64_t t, std::string_view price, std::string_view size = "1",
                core::Aggressor side = core::Aggressor::buy) {
  auto p = corvane::testing::print_at(t);
  p.price = core::Price(dec(price));
  p.size = core::Qty(dec(size));
  p.aggressor = side;
  return p;
}

// The tick is 0.25, so 100.50 is two ticks past the first price and 100.75 is three. For a buyer
// any step down ends the trade, and a gap of exactly 5 ms still joins.
TEST(BigTradeFeedTest, JoinsOrdersWithin5msThatDoNotRetreat) {
  struct Case {
    const char* name;
    std::vector<core::Print> prints;
    // A trade still pending after the last print is not in this list, so an empty list means that
    // the two prints were joined.
    std::vector<double> closed_sizes;  // big trades the prints closed, in order
  };
  const std::int64_t t = kNow;
  const std::vector<Case> cases{
      {"5,000,000 ns apart joins", {buy(t, "100"), buy(t + 5'000'000, "100.25")}, {}},
      {"5,000,001 ns apart does not", {buy(t, "100"), buy(t + 5'000'001, "100.25")}, {1}},
      {"a buyer one tick lower closes", {buy(t, "100"), buy(t + 1, "99.75")}, {1}},
      {"more than two ticks past the high closes", {buy(t, "100"), buy(t + 1, "100.75")}, {1}},
      {"two ticks past the high joins", {buy(t, "100"), buy(t + 1, "100.50")}, {}},
      {"a seller after a buyer closes", {buy(t, "100"), buy(t + 1, "100", "1", core::Aggressor::sell)}, {1}},
  };
  for (const auto& c : cases) {
    // A fresh feed for each case, so no pending trade is carried into the next one.
    BigTradeFeed feed(core::Price(dec("0.250")));
    std::vector<double> closed;
    for (const auto& p : c.prints)
      if (auto pushed = feed.push_print(p); pushed.closed) closed.push_back(pushed.closed->size);
    EXPECT_EQ(closed, c.closed_sizes) << c.name;
  }
}

TEST(BigTradeFeedTest, AJoinedTradeIsPricedAtItsAverageRoundedToTheTick) {
  BigTradeFeed feed(core::Price(dec("0.250")));
  // The trailing zero of 0.250 does not count: two decimals are enough for the tick.
  EXPECT_EQ(feed.decimals(), 2u);
  // A push returns the print itself as an event and, beside it, the big trade that this print
  // closed, if there was one.
  auto first = feed.push_print(buy(kNow, "100.00", "10"));
  EXPECT_EQ(first.print.kind, io::EvalEventKind::print);
  EXPECT_EQ(first.print.size, 10);
  EXPECT_FALSE(first.closed);
  EXPECT_FALSE(feed.push_print(buy(kNow + 1, "100.25", "30")).closed);
  // No later print arrives to end the trade, so flush does. The price is (10 × 100.00 + 30 ×
  // 100.25) / 40 = 100.1875, rounded to the tick's two decimals and not to a multiple of 0.25. The
  // time is that of the first print.
  auto trade = feed.flush();
  ASSERT_TRUE(trade);
  EXPECT_EQ(trade->kind, io::EvalEventKind::big_trade);
  EXPECT_EQ(trade->size, 40);
  EXPECT_EQ(trade->price, 100.19);  // 100.1875, halves to even at 2 places
  EXPECT_EQ(trade->at, Timestamp{kNow});
  EXPECT_EQ(trade->side, 1);
  EXPECT_FALSE(feed.flush()) << "nothing is pending after a flush";
}

// Drives the engine's steps by hand on one instrument's state, without the running task, so a test
// decides exactly when feeds are armed, prints arrive and bars close.
class EngineFeedsTest : public AlertServiceFixture {
 protected:
  // The base set-up runs first, then the contract is given its tick size of 0.25, from which the
  // big-trade feed gets its rounding and its tick distances.
  void SetUp() override {
    AlertServiceFixture::SetUp();
    state.instrument = "NQZ6.CME";
    core::ContractSpec spec;
    spec.tick_size = core::Price(dec("0.25"));
    market->contracts["NQZ6.CME"] = spec;
  }

  // The order matters: resync settles which alerts are armed, and rearm_feeds then opens, loads or
  // drops feeds by what those alerts need. Call it again after alerts are created or removed.
  void arm() {
    resync(state, *service);
    run(rearm_feeds(state, engine, *service));
  }

  market::TradesUpdate trades(std::vector<core::Print> prints) {
    market::TradesUpdate u;
    u.instrument = "NQZ6.CME";
    u.source.provider = "Rithmic Test";
    u.trades.prints = std::move(prints);
    return u;
  }
  // The bar is stamped with its opening time and carries just a close, which is the value the
  // bar_close steps judge.
  static market::BarUpdate bar(core::Timeframe tf, std::int64_t open, double close) {
    market::BarUpdate u;
    u.instrument = "NQZ6.CME";
    u.tf = tf;
    u.bar.t = Timestamp{open};
    u.bar.c = close;
    u.closed = true;
    u.source.provider = "Rithmic Test";
    return u;
  }
  // Passes the chart data the engine holds at that moment, which is null until a test sets a
  // source.
  void close_bar(core::Timeframe tf, std::int64_t open, double close) {
    run(handle_bar_close(state, *service, nullptr, bar(tf, open, close), Timestamp{open}, engine.chart_data.get()));
  }
  // Uses up the pending events and returns the firings in the order they were published, so a
  // second call shows only what happened in between.
  std::vector<io::AlertFire> fired() {
    std::vector<io::AlertFire> out;
    for (auto& e : events()) {
      if (e.find(R"({"type":"fired")") != 0) continue;
      if (auto event = json::from_text<io::AlertsEvent>(e)) out.push_back(std::get<io::AlertFired>(*event).fire);
    }
    return out;
  }

  // Member initialisers run before SetUp, so service, bus and clock have to be in place once the
  // base class is constructed.
  AlertEngine engine{service, {}, bus, clock};
  InstrumentState state;
  const core::Timeframe m1{1, core::TimeUnit::minutes};
  const core::Timeframe m5{5, core::TimeUnit::minutes};
};

constexpr const char* kBelowOnClose = R"([{"op":"below","target":{"kind":"value","value":21000},"on":"bar_close"}])";

// Both alerts repeat without a cooldown, so nothing but the interval and the bar's time can hold
// back a firing.
TEST_F(EngineFeedsTest, BarClosesJudgeOnlyTheirIntervalOnce) {
  auto one = create(kBelowOnClose, R"(,"interval":"1m","repeat":"every","cooldownSecs":0)");
  auto five = create(kBelowOnClose, R"(,"interval":"5m","repeat":"every","cooldownSecs":0)");
  arm();
  EXPECT_EQ(state.bar_feeds.size(), 2u) << "a bar_close step opens its interval's bars";
  events();

  close_bar(m5, kNow, 20990);
  auto f = fired();
  ASSERT_EQ(f.size(), 1u) << "a 5m close judges only 5m alerts";
  EXPECT_EQ(f[0].alert_id, five.id);
  EXPECT_EQ(f[0].price, 20990);
  // The firing is stamped with the end of the bar, opening time plus five minutes, while bar_time
  // keeps the opening.
  EXPECT_EQ(f[0].at, Timestamp{kNow + 5 * kMin});
  EXPECT_EQ(f[0].bar_time, Timestamp{kNow});

  // All three closes are below 21000 and would fire by price alone. The engine remembers the last
  // bar it judged, so the same bar and the older one are passed over.
  close_bar(m1, kNow, 20990);
  close_bar(m1, kNow, 20980);        // the same bar again
  close_bar(m1, kNow - kMin, 20980);  // an older one
  f = fired();
  ASSERT_EQ(f.size(), 1u) << "a repeated or older close does nothing";
  EXPECT_EQ(f[0].alert_id, one.id);
  EXPECT_EQ(service->alert(one.id)->fire_count, 1u);
}

TEST_F(EngineFeedsTest, ADailyCloseIsJudgedAtTheEndOfItsDay) {
  create(kBelowOnClose, R"(,"interval":"1D")");
  arm();
  events();
  // kNow is 15:00 UTC, so going back 15 hours gives the start of the day.
  const std::int64_t open = kNow - 15 * 60 * kMin;  // midnight UTC
  close_bar(core::Timeframe{1, core::TimeUnit::sessions}, open, 20990);
  auto f = fired();
  ASSERT_EQ(f.size(), 1u);
  // The session bar counts as 24 hours long, so the close is judged at the next midnight.
  EXPECT_EQ(f[0].at, Timestamp{open + 86'400'000'000'000});
}

TEST_F(EngineFeedsTest, ATradeCrossingNeedsNoBarsAndASequenceStartsOverOnItsCloses) {
  create(kCross);
  arm();
  // A step judged on trades needs no bars, so no bar feed is opened for it.
  EXPECT_TRUE(state.bar_feeds.empty());

  // The first step is judged on prints and the second on 1m closes, so this alert does need a bar
  // feed. It has three closes to meet the second step.
  auto seq = create(
      R"([{"op":"crosses_above","target":{"kind":"value","value":21000}},{"op":"below","target":{"kind":"value","value":21000},"on":"bar_close"}])",
      R"(,"interval":"1m","withinBars":3)");
  arm();
  EXPECT_EQ(state.bar_feeds.size(), 1u);
  // 20990 and then 21010 cross 21000 upwards, which completes the first step and moves the alert
  // on to the second.
  run(handle_prints(state, *service, trades({buy(kNow, "20990"), buy(kNow + 1, "21010")})));
  EXPECT_EQ(state.armed.at(seq.id).state.step, 1u);
  // Closes at 21010 do not meet "below 21000" but are counted. After two the alert still waits;
  // the third uses up withinBars and sends it back to the first step.
  close_bar(m1, kNow, 21010);
  close_bar(m1, kNow + kMin, 21010);
  EXPECT_EQ(state.armed.at(seq.id).state.bars, 2u);
  close_bar(m1, kNow + 2 * kMin, 21010);
  EXPECT_EQ(state.armed.at(seq.id).state.step, 0u) << "the third close above starts over";
  // The service's live view follows the step back without a separate publish in the test.
  EXPECT_EQ(service->alert(seq.id)->live.step, 0u);
}

constexpr const char* kBigBuy =
    R"([{"subject":{"kind":"big_trade","side":"ask"},"op":"at_least","target":{"kind":"value","value":30}}])";

// Prints of 10 and 30 are joined to one buy of 40, which passes the target of 30. Until a later
// print or a quiet spell ends the trade, its final size is unknown and nothing is judged.
TEST_F(EngineFeedsTest, ABigTradeIsJudgedWhenItEndsOrAfterAQuietSpell) {
  auto big = create(kBigBuy);
  arm();
  ASSERT_TRUE(state.big_trades);
  events();
  // The quiet spell is measured from the time handed in with the prints, not from the prints' own
  // stamps.
  const auto t0 = clock->now();
  run(handle_prints(state, *service, trades({buy(kNow, "21000", "10"), buy(kNow + 1, "21000.25", "30")}), t0));
  EXPECT_TRUE(fired().empty()) << "the trade may go on";
  run(quiet_flush(state, *service, t0 + std::chrono::milliseconds(200)));
  EXPECT_TRUE(fired().empty()) << "200 ms after the last print is not quiet yet";
  // No print came in between, so the pending trade is flushed and judged now, at (10 × 21000 + 30
  // × 21000.25) / 40 = 21000.1875, given as 21000.19.
  run(quiet_flush(state, *service, t0 + std::chrono::milliseconds(300)));
  auto f = fired();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].alert_id, big.id);
  EXPECT_EQ(f[0].size, 40);
  EXPECT_EQ(f[0].price, 21000.19);
  EXPECT_EQ(f[0].at, Timestamp{kNow});
  run(quiet_flush(state, *service, t0 + std::chrono::milliseconds(1300)));
  EXPECT_TRUE(fired().empty()) << "nothing is pending any more";

  // Deleting the last big-trade alert drops the feed.
  ASSERT_TRUE(run(service->remove(big.id)));
  // Feeds are dropped at the next arming and not at the removal itself, hence this call.
  arm();
  EXPECT_FALSE(state.big_trades);
}

// The sell print does two things: it closes the pending buy of 40, and it is a print on the bid
// side that the second alert waits for. The closed trade is older, so it has to be judged first.
TEST_F(EngineFeedsTest, AClosingBigTradeIsJudgedBeforeItsPrint) {
  create(kBigBuy, R"(,"repeat":"every","cooldownSecs":0)");
  auto print = create(R"([{"subject":{"kind":"print","side":"bid"},"op":"at_least","target":{"kind":"value","value":1}}])");
  arm();
  events();
  run(handle_prints(state, *service,
                    trades({buy(kNow, "21000", "40"), buy(kNow + kMs, "21000", "1", core::Aggressor::sell)})));
  auto f = fired();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].size, 40) << "the big trade the sell print closed comes first";
  EXPECT_EQ(f[1].alert_id, print.id);
}

// An update without prints must not move last_print_time: if it did, a stream of empty updates
// would keep putting off the flush of a pending big trade.
TEST_F(EngineFeedsTest, AnUpdateWithoutPrintsChangesOnlyTheSource) {
  create(kBigBuy);
  arm();
  run(handle_prints(state, *service, trades({buy(kNow, "21000", "40")}), clock->now()));
  const auto quiet_from = state.last_print_time;
  auto empty = trades({});
  empty.source.provider = "Other";
  run(handle_prints(state, *service, empty, clock->now() + std::chrono::seconds(5)));
  EXPECT_EQ(state.source, "Other");
  EXPECT_EQ(state.last_print_time, quiet_from);
}

// A key without a price makes a level that is listed but has no value, which is different from a
// level that is not there.
protocol::LevelsUpdate levels(std::string provider, std::vector<std::pair<std::string, std::optional<double>>> keyed) {
  protocol::LevelsUpdate u;
  u.instrument = *core::InstrumentId::parse("NQZ6.CME");
  u.provider = std::move(provider);
  for (auto& [key, price] : keyed) {
    core::Level l;
    l.key = key;
    if (price) l.price = core::Price(*core::decimal_from_f64(*price));
    u.levels.push_back(std::move(l));
  }
  return u;
}

// Answers levels, drawings and series from a script; the series asked are recorded.
class ScriptedChartData final : public ChartDataSource {
 public:
  struct SeriesCall {
    std::string indicator;
    io::OperandInputs inputs;
    std::string instrument;
    core::Timeframe interval;
  };
  // Left empty, this is the answer of a source with no levels to give.
  LevelFeed feed;
  std::map<std::string, protocol::Drawing> drawings;
  std::map<std::string, SeriesResult> series_answers;  // by indicator; absent: not computed
  std::vector<SeriesCall> series_calls;
  int level_calls = 0;
  // The call is recorded before the answer is looked up, so a series that fails counts as asked
  // too.
  boost::asio::awaitable<SeriesResult> series(std::string indicator, io::OperandInputs inputs, std::string instrument,
                                              core::Timeframe interval) override {
    series_calls.push_back({indicator, inputs, instrument, interval});
    auto it = series_answers.find(indicator);
    if (it == series_answers.end()) co_return std::unexpected(indicator + ": not computed");
    co_return it->second;
  }
  // The count lets a test tell a fresh request from levels that are already held.
  boost::asio::awaitable<LevelFeed> levels(std::string) override {
    ++level_calls;
    co_return feed;
  }
  // An unknown id gives nothing, which the live view reports as a drawing that is gone.
  boost::asio::awaitable<std::optional<protocol::Drawing>> drawing(std::string id) override {
    auto it = drawings.find(id);
    if (it == drawings.end()) co_return std::nullopt;
    co_return it->second;
  }
};

// A source that has levels and drawings only.
class ChartDataSourceWithoutSeries final : public ChartDataSource {
 public:
  // series is not overridden, so asking for one ends in the base class's own answer, whose text
  // the last test checks.
  boost::asio::awaitable<LevelFeed> levels(std::string) override { co_return LevelFeed{}; }
  boost::asio::awaitable<std::optional<protocol::Drawing>> drawing(std::string) override { co_return std::nullopt; }
};

TEST_F(EngineFeedsTest, LevelsComeByProviderAndGoWithAnEmptyUpdate) {
  LevelTable table;
  // acme lists the key without a price and the second provider prices it. An operand that names no
  // provider finds 21000.5, while one that names acme finds nothing and does not fall back on the
  // other.
  apply_levels(table, levels("acme", {{"acme.gex.flip", std::nullopt}}));
  apply_levels(table, levels("corvane-concepts", {{"acme.gex.flip", 21000.5}}));
  const io::Operand::Level any{"acme.gex.flip", std::nullopt, std::nullopt};
  EXPECT_EQ(level_value(table, any), 21000.5) << "the provider that prices the key";
  EXPECT_FALSE(level_value(table, io::Operand::Level{"acme.gex.flip", "acme", std::nullopt}));
  apply_levels(table, levels("corvane-concepts", {}));
  EXPECT_FALSE(level_value(table, any)) << "an empty update removes its provider";
  // acme's entry stays in the table, although its level has no price.
  EXPECT_EQ(table.size(), 1u);
}

// One target is among the loaded levels and one is not. The missing one reports a problem in the
// live view and does not fire, and it does not hold back the other.
TEST_F(EngineFeedsTest, ALevelTargetIsLoadedOnceAndFiresOnItsPrice) {
  auto chart = std::make_shared<ScriptedChartData>();
  chart->feed.updates.push_back(levels("corvane-concepts", {{"concepts.prior_day.high", 21000.1234567}}));
  engine.chart_data = chart;
  auto alert = create(R"([{"op":"crosses_above","target":{"kind":"level","key":"concepts.prior_day.high"}}])");
  auto missing = create(R"([{"op":"crosses_above","target":{"kind":"level","key":"concepts.ib.high"}}])");
  arm();
  arm();
  EXPECT_EQ(chart->level_calls, 1) << "the levels are loaded once; the topics keep them current";
  // The live view rounds to six decimals, while the firing below carries the level's price in
  // full: 21000.1234567.
  EXPECT_EQ(service->alert(alert.id)->live.price, 21000.123457);
  EXPECT_FALSE(service->alert(alert.id)->live.problem);
  EXPECT_EQ(service->alert(missing.id)->live.problem, "no level concepts.ib.high on NQZ6.CME now");
  events();
  run(handle_prints(state, *service, trades({buy(kNow, "20990"), buy(kNow + 1, "21001")})));
  auto f = fired();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].alert_id, alert.id);
  EXPECT_EQ(f[0].target, 21000.1234567);

  // Another task whose source has nothing to say asks again next time.
  {
    // The state and engine are separate, so the levels loaded above cannot answer for this task.
    InstrumentState other;
    other.instrument = "NQZ6.CME";
    auto empty = std::make_shared<ScriptedChartData>();
    AlertEngine bare{service, {}, bus, clock};
    bare.chart_data = empty;
    resync(other, *service);
    run(rearm_feeds(other, bare, *service));
    run(rearm_feeds(other, bare, *service));
    EXPECT_EQ(empty->level_calls, 2) << "an empty answer is asked again at the next arming";
  }
}

// The target is looked up again when prints are judged, so what counts is the level table as it
// stands then, not as it was at arming.
TEST_F(EngineFeedsTest, ALevelThatMovesIsJudgedAtItsPriceNow) {
  auto chart = std::make_shared<ScriptedChartData>();
  chart->feed.updates.push_back(levels("corvane-concepts", {{"concepts.prior_day.high", 21000}}));
  engine.chart_data = chart;
  auto alert = create(R"([{"op":"crosses_above","target":{"kind":"level","key":"concepts.prior_day.high"}}])",
                      R"(,"repeat":"every","cooldownSecs":0)");
  arm();
  events();
  // The level moves from 21000 to 21010 before the prints. 20990 to 21005 would have crossed the
  // old price but stays below the new one; 21011 crosses it.
  put_levels(state, levels("corvane-concepts", {{"concepts.prior_day.high", 21010}}));
  run(handle_prints(state, *service, trades({buy(kNow, "20990"), buy(kNow + 1, "21005")})));
  EXPECT_TRUE(fired().empty()) << "the level's old price is crossed, not its price now";
  run(handle_prints(state, *service, trades({buy(kNow + 2, "21011")})));
  auto f = fired();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].target, 21010);

  // The only provider of the key withdraws its levels, so the target has no value and the rise
  // from 20990 to 21020 goes unjudged.
  put_levels(state, levels("corvane-concepts", {}));
  run(handle_prints(state, *service, trades({buy(kNow + 3, "20990"), buy(kNow + 4, "21020")})));
  EXPECT_TRUE(fired().empty()) << "a level that is gone is not judged";

  // The target names no provider, so another one can take over the key. 21025 is below its 21030
  // and 21031 is above, which makes a new crossing.
  put_levels(state, levels("acme", {{"concepts.prior_day.high", 21030}}));
  run(handle_prints(state, *service, trades({buy(kNow + 5, "21025"), buy(kNow + 6, "21031")})));
  f = fired();
  ASSERT_EQ(f.size(), 1u) << "priced again by another provider";
  EXPECT_EQ(f[0].target, 21030);
  EXPECT_EQ(f[0].alert_id, alert.id);
}

// A vertical line has no price to cross, so the alert stays armed but says why it cannot be
// judged.
TEST_F(EngineFeedsTest, ADrawingTargetSaysWhenItIsNoLineOrGone) {
  auto chart = std::make_shared<ScriptedChartData>();
  protocol::Drawing vertical;
  vertical.id = "dr_1";
  vertical.kind = protocol::DrawingKind::vertical_line;
  chart->drawings["dr_1"] = vertical;
  engine.chart_data = chart;
  auto alert = create(R"([{"op":"crosses_above","target":{"kind":"drawing","drawingId":"dr_1"}}])");
  arm();
  EXPECT_EQ(service->alert(alert.id)->live.problem, "the drawing is not a line");

  protocol::Drawing line = vertical;
  line.kind = protocol::DrawingKind::horizontal_line;
  // A horizontal line needs a single point, whose price becomes the target.
  line.points.resize(1);
  line.points[0].price = core::Price(dec("21000"));
  chart->drawings["dr_1"] = line;
  // The drawing is read again from the source, then publish_live hands the result to the service.
  // Without the second call the live view would still show the old problem.
  run(refresh_drawings(state, *chart));
  publish_live(state, *service);
  EXPECT_FALSE(service->alert(alert.id)->live.problem);
  EXPECT_EQ(service->alert(alert.id)->live.price, 21000);

  chart->drawings.clear();
  run(refresh_drawings(state, *chart));
  publish_live(state, *service);
  EXPECT_EQ(service->alert(alert.id)->live.problem, "the drawing is gone");
}

// Times and values are matched by index. Nothing checks that they are equally long, which the test
// below uses to make a plot that is too short.
SeriesAnswer plotted(std::string key, std::vector<std::int64_t> times, std::vector<double> values) {
  SeriesAnswer out;
  for (auto t : times) out.time.push_back(Timestamp{t});
  out.plots.push_back(SeriesPlotValues{std::move(key), std::move(values)});
  return out;
}

TEST(PlotValueTest, ReadsTheBarAskedOrTheLastOne) {
  // NaN stands for a bar at which the plot has no value; it has to read as nothing and must not
  // come out as a number.
  const double none = std::nan("");
  const SeriesAnswer s = plotted("ema", {100, 200, 300}, {1.5, none, 3.5});
  struct Case {
    const char* name;
    std::string plot;
    std::optional<std::int64_t> bar;
    std::optional<double> value;
  };
  const std::vector<Case> cases{
      {"the bar asked", "ema", 100, 1.5},
      {"no bar: the last one", "ema", std::nullopt, 3.5},
      {"a bar the series does not have", "ema", 400, std::nullopt},
      {"a bar without a value", "ema", 200, std::nullopt},
      {"another plot", "signal", 100, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<Timestamp> bar;
    if (c.bar) bar = Timestamp{*c.bar};
    EXPECT_EQ(plot_value(s, c.plot, bar), c.value) << c.name;
  }
  // Bar 200 is at index 1 but the plot has one value, so the lookup must stop at the plot's length
  // and not read past it.
  SeriesAnswer short_plot = plotted("ema", {100, 200}, {1.0});
  EXPECT_FALSE(plot_value(short_plot, "ema", Timestamp{200})) << "a plot shorter than the bars";
  EXPECT_FALSE(plot_value(SeriesAnswer{}, "ema", std::nullopt)) << "no bars";
}

// The step compares a bar's close with the indicator's value at that same bar, which is why both
// the bar feed and the series are needed.
constexpr const char* kAbovePlot =
    R"([{"op":"crosses_above","target":{"kind":"plot","indicator":"ema","inputs":{"length":9},"plot":"ema"},"on":"bar_close"}])";

TEST_F(EngineFeedsTest, APlotTargetIsReadAtTheClosedBarOfTheSeriesComputedThen) {
  auto chart = std::make_shared<ScriptedChartData>();
  // The first series covers the bars opening at t0 and t0 + 1m, so later closes are beyond its end
  // until a longer answer is set.
  const std::int64_t t0 = kNow - 2 * kMin;
  chart->series_answers["ema"] = plotted("ema", {t0, t0 + kMin}, {21000, 21010});
  engine.chart_data = chart;
  auto alert = create(kAbovePlot, R"(,"interval":"1m","repeat":"every","cooldownSecs":0)");
  arm();
  // The second arming finds the series already held and must not compute it again.
  arm();
  ASSERT_EQ(chart->series_calls.size(), 1u) << "computed once at arming";
  EXPECT_EQ(chart->series_calls[0].instrument, "NQZ6.CME");
  EXPECT_EQ(chart->series_calls[0].interval, m1);
  EXPECT_EQ(json::to_text(chart->series_calls[0].inputs), R"({"length":9})");
  EXPECT_EQ(service->alert(alert.id)->live.price, 21010) << "before any close: the last bar";
  EXPECT_FALSE(service->alert(alert.id)->live.problem);
  EXPECT_TRUE(state.bar_feeds.contains(timeframe_key(m1)));
  events();

  // The close of t0 + 1m below its value; the source computes the same series again.
  close_bar(m1, t0 + kMin, 21005);
  EXPECT_EQ(chart->series_calls.size(), 2u) << "each close of the interval computes the series again";
  close_bar(m5, t0, 30000);
  EXPECT_EQ(chart->series_calls.size(), 2u) << "a 5m close leaves the 1m series alone";
  // The next close: the series was not extended to it, so the step is skipped.
  close_bar(m1, t0 + 2 * kMin, 30000);
  EXPECT_TRUE(fired().empty()) << "a bar the series lacks gives no value";
  // Then a series that reaches the closing bar: 21008 there, the close above it crosses.
  chart->series_answers["ema"] = plotted("ema", {t0, t0 + kMin, t0 + 2 * kMin, t0 + 3 * kMin},
                                         {21000, 21010, 21020, 21008});
  // 21009 is above the 21008 of this bar but under the 21010 and 21020 of the two before, so a
  // firing proves that the value was read at the closing bar.
  close_bar(m1, t0 + 3 * kMin, 21009);
  auto f = fired();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].target, 21008);
  EXPECT_EQ(f[0].price, 21009);
  EXPECT_EQ(f[0].bar_time, Timestamp{t0 + 3 * kMin});
  EXPECT_EQ(service->alert(alert.id)->live.price, 21008) << "the live view reads the last close";
}

TEST_F(EngineFeedsTest, IndicatorLinesAndPlotsShareASeriesAndSayWhatKeepsThem) {
  auto chart = std::make_shared<ScriptedChartData>();
  // One answer holds a plot and a labelled line, so alerts on either can be served by a single
  // computation.
  SeriesAnswer sessions = plotted("mid", {kNow - kMin}, {20950});
  protocol::IndicatorLineObject london;
  // The line's two points lie in the past, the later one 30 minutes ago. It is extended to the
  // right, so it still has a price of 21000 at kNow.
  london.time1 = Timestamp{kNow - 60 * kMin};
  london.price1 = 21000;
  london.time2 = Timestamp{kNow - 30 * kMin};
  london.price2 = 21000;
  london.extend = protocol::ObjectExtend::right;
  london.label = protocol::ObjectText{"London high"};
  sessions.objects.lines.push_back(london);
  chart->series_answers["ci_sessions"] = sessions;
  engine.chart_data = chart;
  auto line = create(
      R"([{"op":"crosses_above","target":{"kind":"indicator_line","indicator":"ci_sessions","label":"London high"}}])");
  auto plot = create(
      R"([{"op":"above","target":{"kind":"plot","indicator":"ci_sessions","plot":"mid"},"on":"bar_close"}])");
  auto asia = create(
      R"([{"op":"crosses_above","target":{"kind":"indicator_line","indicator":"ci_sessions","label":"Asia high"}}])");
  auto gone = create(
      R"([{"op":"crosses_above","target":{"kind":"indicator_line","indicator":"ci_gone","label":"London high"}}])");
  arm();
  // Three alerts read ci_sessions with the same inputs and interval and share one request; the
  // failing ci_gone is also asked once.
  EXPECT_EQ(chart->series_calls.size(), 2u) << "one series for ci_sessions, one for ci_gone";
  EXPECT_FALSE(service->alert(line.id)->live.problem);
  EXPECT_EQ(service->alert(line.id)->live.price, 21000);
  EXPECT_FALSE(service->alert(plot.id)->live.problem);
  EXPECT_EQ(service->alert(plot.id)->live.price, 20950);
  // The series itself was computed, so the problem names the missing label, whereas ci_gone below
  // passes on the error of the computation.
  EXPECT_EQ(service->alert(asia.id)->live.problem, "the indicator draws no line labelled Asia high now");
  EXPECT_EQ(service->alert(gone.id)->live.problem, "ci_gone: not computed") << "the failure's text as it came";
  events();

  // 20990 to 21001 crosses the line at 21000. The plot alert waits for a bar close, and the other
  // two have no target value, so a single firing is left.
  run(handle_prints(state, *service, trades({buy(kNow, "20990"), buy(kNow + 1, "21001")})));
  auto f = fired();
  ASSERT_EQ(f.size(), 1u) << "the labelled line is judged on prints";
  EXPECT_EQ(f[0].alert_id, line.id);
  EXPECT_EQ(f[0].target, 21000);

  // Once no alert reads a series, it goes.
  for (const auto& a : {line, plot, asia}) run(service->remove(a.id));
  // The three alerts on ci_sessions are gone, and arming drops their series. The failed one stays
  // because its alert still wants it.
  arm();
  ASSERT_EQ(state.series.size(), 1u);
  EXPECT_EQ(state.series[0].key.indicator, "ci_gone");
}

// The source cannot compute series at all. The alert is still armed, and the indicator's name is
// put before the reason in its live view.
TEST_F(EngineFeedsTest, WithoutIndicatorsTheSeriesSaysTheServiceIsNotRunning) {
  auto chart = std::make_shared<ChartDataSourceWithoutSeries>();
  engine.chart_data = chart;
  auto alert = create(kAbovePlot);
  arm();
  EXPECT_EQ(service->alert(alert.id)->live.problem, "ema: the indicators service is not running");
}

}  // namespace
}  // namespace corvane::alerts
