// The paper fill engine: fills against quotes and prints, positions and P&L, brackets,
// the day roll, order entry, checks, margin and the words of its messages.
#include <gtest/gtest.h>

#include "broker/paper/engine.hpp"
#include "broker/protect/stop_rules.hpp"
#include "broker/words.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::paper {
namespace {

using core::ExactDecimal;
using core::OrderStatus;
using core::OrderType;
using core::Price;
using core::Qty;
using core::Side;
using core::Timestamp;

// Dereferences the parse result unchecked, as `at` below does, so these helpers are for
// well-formed literals.
ExactDecimal dec(std::string_view text) { return *core::parse_decimal_text(text); }
Price px(std::string_view text) { return Price(dec(text)); }
Qty qty(std::string_view text) { return Qty(dec(text)); }
Timestamp at(std::string_view rfc3339) { return *Timestamp::parse(rfc3339); }
Timestamp plus_ns(Timestamp t, std::int64_t ns) { return Timestamp{t.ns + ns}; }
constexpr std::int64_t kSecond = 1'000'000'000;

// Fills in the contract facts the tests share: two price decimals, whole contracts and the CME
// session calendar, which is what makes the closed-market and day-roll checks apply. The currency
// is left at its default.
core::ContractSpec future(std::string_view id, std::string_view root, std::string_view tick, std::int64_t multiplier) {
  core::ContractSpec s;
  s.instrument = *core::InstrumentId::from_str(id);
  s.asset_class = core::AssetClass::future;
  s.root = std::string(root);
  s.tick_size = px(tick);
  s.multiplier = ExactDecimal(multiplier);
  s.price_decimals = 2;
  s.qty_step = qty("1");
  s.min_qty = qty("1");
  s.sessions = core::SessionCalendar::cme_globex;
  return s;
}

// A Tuesday afternoon in New York, CME open.
const Timestamp kT0 = at("2026-12-15T19:30:00Z");  // 14:30 New York

// Ids in creation order, so tests can name them.
PaperEngine::IdSource counting_ids() {
  // The counter is shared, so copies of the returned function go on with one sequence. One
  // sequence serves all prefixes, and the padding to four digits makes text order the same as
  // creation order for the first 9999 ids.
  auto n = std::make_shared<int>(0);
  return [n](std::string_view prefix) { return fmt::format("{}{:04}", prefix, ++*n); };
}

// Holds one engine with two futures, an equity and the default paper account. The engine is called
// directly, with no loop or database, and is told the time in each call, so a test decides how old
// a quote is.
class PaperEngineTest : public ::testing::Test {
 protected:
  PaperEngineTest() : engine(EngineConfig{}, counting_ids()) {
    engine.register_instrument(future("NQZ6.CME", "NQ", "0.25", 20), true);
    engine.register_instrument(future("ESZ6.CME", "ES", "0.25", 50), true);
    auto xyz = future("XYZ.TEST", "XYZ", "0.01", 1);
    xyz.asset_class = core::AssetClass::equity;  // no fees, no futures margin
    engine.register_instrument(xyz, true);
    auto def = default_paper_accounts().front();
    // Large enough that margin does not refuse the orders of tests about something else.
    def.starting_balance = ExactDecimal(1'000'000);
    engine.load_account(PaperAccount::open(def, "paper", kT0));
  }

  // A side that is not given stays unset, and a given one gets its size of 10 with it; the comma
  // keeps both assignments under the one if.
  core::Quote quote(std::string_view instrument, std::optional<std::string_view> bid, std::optional<std::string_view> ask,
                    std::optional<std::string_view> last = std::nullopt, Timestamp ts = kT0) {
    core::Quote q;
    q.instrument = *core::InstrumentId::from_str(instrument);
    q.ts = ts;
    if (bid) q.bid = px(*bid), q.bid_size = qty("10");
    if (ask) q.ask = px(*ask), q.ask_size = qty("10");
    if (last) q.last = px(*last);
    return q;
  }
  MarketPrint print(std::string_view instrument, std::string_view price, std::string_view size, Timestamp ts = kT0) {
    return MarketPrint{*core::InstrumentId::from_str(instrument), ts, px(price), qty(size)};
  }
  core::OrderRequest request(std::string_view instrument, Side side, std::string_view q, OrderType type = OrderType::market) {
    core::OrderRequest r;
    r.account_id = core::AccountId("paper-main");
    r.instrument = *core::InstrumentId::from_str(instrument);
    r.side = side;
    r.qty = qty(q);
    r.order_type = type;
    return r;
  }
  // A successful result can still be a rejected order: the engine returns it with its status and
  // reason. The expectation fails for requests the engine turns down with an error, and then a
  // default order comes back.
  core::Order place(core::OrderRequest r, Timestamp now = kT0) {
    auto placed = engine.place_order(std::move(r), std::nullopt, now);
    EXPECT_TRUE(placed) << (placed ? "" : placed.error().message());
    return placed ? placed->first : core::Order{};
  }
  // Quotes bid and ask at the same price first, so a buy and a sell both fill exactly at `price`
  // and the arithmetic in the tests stays simple.
  core::Order market_fill(std::string_view instrument, Side side, std::string_view q, std::string_view price,
                          Timestamp now = kT0) {
    engine.on_quote(quote(instrument, price, price, std::nullopt, now), now);
    return place(request(instrument, side, q), now);
  }
  // Gives a default position when the account holds none in the instrument, since the engine drops
  // positions that reach zero.
  core::Position position(std::string_view instrument) {
    for (const auto& p : engine.positions(core::AccountId("paper-main")))
      if (p.instrument.str() == instrument) return p;
    return {};
  }

  PaperEngine engine;
};

TEST_F(PaperEngineTest, AveragesAndRealizesExactly) {
  market_fill("XYZ.TEST", Side::buy, "1", "100.00");
  market_fill("XYZ.TEST", Side::buy, "2", "100.01");
  // (100.00 + 2 x 100.01) / 3 = 300.02 / 3, kept to the full precision of the decimal and not
  // rounded to the tick.
  EXPECT_EQ(position("XYZ.TEST").avg_price.to_string(), "100.0066666666666666666666667");
  auto sold = market_fill("XYZ.TEST", Side::sell, "1", "101");
  ASSERT_EQ(sold.status, OrderStatus::filled);
  auto fills = engine.fills(core::AccountId("paper-main"), kT0);
  ASSERT_EQ(fills.size(), 3u);
  // The sold unit is set against one bought at 100.01 and not against the average: 101 - 100.01 =
  // 0.99. What is left is one at 100.00 and one at 100.01, hence the new average of 100.005.
  EXPECT_EQ(fills.back().realized_pnl->amount, dec("0.99"));
  EXPECT_EQ(position("XYZ.TEST").avg_price, px("100.005"));
  market_fill("XYZ.TEST", Side::sell, "2", "101");
  fills = engine.fills(core::AccountId("paper-main"), kT0);
  // The last two give 1.00 + 0.99 = 1.99. Together with the 0.99 before, that is 2.98, the same as
  // 303 received less 300.02 paid.
  EXPECT_EQ(fills.back().realized_pnl->amount, dec("1.99"));
  EXPECT_TRUE(engine.positions(std::nullopt).empty());
}

// Prints that reach no working order are answered from what the orders reach, worked
// out once; every change to an order (a new price, a new order, a fill) is seen by the
// next print, which then fills it.
TEST_F(PaperEngineTest, APrintSeesEveryChangeToTheOrdersSinceTheLast) {
  struct Case {
    const char* name;
    Side side;
    OrderType type;
    const char* first;  // the order's price, out of the first print's reach
    const char* moved;  // its new price, which the second print goes through
    const char* print;
  };
  // In each row the print misses the first price and reaches the moved one. The limits are traded
  // through, 19998.75 against a buy at 19999, while the stops are merely touched, 20002 against
  // 20002, which is enough to set a stop off.
  const Case cases[] = {
      {"buy limit", Side::buy, OrderType::limit, "19990", "19999", "19998.75"},
      {"sell limit", Side::sell, OrderType::limit, "20010", "20001", "20001.25"},
      {"buy stop", Side::buy, OrderType::stop, "20010", "20002", "20002"},
      {"sell stop", Side::sell, OrderType::stop, "19990", "19998", "19998"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One engine serves all rows, so what it worked out for one order must not linger for the
    // next. A row fills two contracts; the buys and sells of neighbouring rows cancel out.
    auto& e = engine;
    e.on_quote(quote("NQZ6.CME", "20000", "20000.25"), kT0);
    auto r = request("NQZ6.CME", c.side, "1", c.type);
    (c.type == OrderType::limit ? r.limit_price : r.stop_price) = px(c.first);
    auto placed = e.place_order(r, std::nullopt, kT0);
    ASSERT_TRUE(placed);
    ASSERT_EQ(placed->first.status, OrderStatus::working);
    // Reaches nothing, which makes the engine work out and keep how far the orders reach. The move
    // below has to undo that, or the same print would be answered with nothing again.
    EXPECT_TRUE(e.on_market(print("NQZ6.CME", c.print, "1"), kT0).empty());
    OrderChanges move;
    (c.type == OrderType::limit ? move.limit_price : move.stop_price) = px(c.moved);
    ASSERT_TRUE(e.modify_order(placed->first.id, move, kT0));
    auto changes = e.on_market(print("NQZ6.CME", c.print, "1"), kT0);
    ASSERT_EQ(changes.fills.size(), 1u);
    EXPECT_EQ(e.order(placed->first.id)->status, OrderStatus::filled);
    // An order placed after a print that reached nothing is seen by the next print too.
    auto again = e.place_order(r, std::nullopt, kT0);
    ASSERT_TRUE(again);
    // The second order rests at the far price and this print misses it too, so the engine holds a
    // fresh answer when the order is moved.
    EXPECT_TRUE(e.on_market(print("NQZ6.CME", "20000", "1"), kT0).empty());
    ASSERT_TRUE(e.modify_order(again->first.id, move, kT0));
    EXPECT_EQ(e.on_market(print("NQZ6.CME", c.print, "1"), kT0).fills.size(), 1u);
  }
}

TEST_F(PaperEngineTest, AFillThroughZeroFlipsThePosition) {
  market_fill("NQZ6.CME", Side::buy, "1", "100.00");
  market_fill("NQZ6.CME", Side::sell, "3", "101.00");
  auto p = position("NQZ6.CME");
  // Long 1 less 3 sold leaves short 2. The two that open the short cost 101.00, so the old entry
  // of 100.00 has no part in the new average.
  EXPECT_EQ(p.qty, qty("-2"));
  EXPECT_EQ(p.avg_price, px("101.00"));
  // The new short starts with nothing realized; the gain on the closed contract, 1.00 x 20 =
  // 20.00, is on the fill.
  EXPECT_EQ(p.realized_pnl.amount, dec("0"));
  EXPECT_EQ(engine.fills(std::nullopt, kT0).back().realized_pnl->amount, dec("20.00"));
  // Fees: 4 contracts of a full-size future at 2.87 a side.
  EXPECT_EQ(engine.account(core::AccountId("paper-main"))->fees_today.amount, dec("11.48"));
  // 1,000,000 + 20.00 - 11.48 = 1,000,008.52: gains and fees both go straight into the balance.
  EXPECT_EQ(engine.account(core::AccountId("paper-main"))->balance.amount, dec("1000008.52"));
}

TEST_F(PaperEngineTest, MarkPrice) {
  engine.on_quote(quote("NQZ6.CME", "100.25", "100.50"), kT0);
  // The middle of bid and ask, which need not lie on a tick.
  EXPECT_EQ(engine.mark_price(*core::InstrumentId::from_str("NQZ6.CME")), px("100.375"));
  engine.on_quote(quote("NQZ6.CME", std::nullopt, "100.50"), kT0);
  // A new quote replaces the old one whole, so the earlier bid is gone and the ask is the one
  // price left.
  EXPECT_EQ(engine.mark_price(*core::InstrumentId::from_str("NQZ6.CME")), px("100.50"));
  engine.on_quote(quote("NQZ6.CME", "100.25", "100.50", "100.30"), kT0);
  // A last price goes before the middle, which would be 100.375 here.
  EXPECT_EQ(engine.mark_price(*core::InstrumentId::from_str("NQZ6.CME")), px("100.30"));
  // Without a quote there is no mark; callers get nullopt and not zero.
  EXPECT_EQ(engine.mark_price(*core::InstrumentId::from_str("ESZ6.CME")), std::nullopt);
}

TEST_F(PaperEngineTest, ALimitAtTheAskFillsOnlyOnFreshData) {
  struct Case {
    std::int64_t age_ns;
    bool fills;
  };
  // The age limit is inclusive: a quote exactly 5 s old still prices a fill, and one nanosecond
  // more leaves the order resting.
  for (auto c : {Case{5 * kSecond, true}, Case{5 * kSecond + 1, false}, Case{2 * kSecond, true}}) {
    // A new engine for each age, so that an earlier fill or a newer quote cannot affect the next
    // case.
    PaperEngine e(EngineConfig{}, counting_ids());
    e.register_instrument(future("NQZ6.CME", "NQ", "0.25", 20), true);
    e.load_account(PaperAccount::open(default_paper_accounts().front(), "paper", kT0));
    e.on_quote(quote("NQZ6.CME", "99.50", "100.00"), kT0);
    auto r = request("NQZ6.CME", Side::buy, "1", OrderType::limit);
    r.limit_price = px("100.00");
    // The quote stays at kT0 and the order comes later, so the age is the distance between the two
    // calls.
    auto placed = e.place_order(r, std::nullopt, plus_ns(kT0, c.age_ns));
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->first.status, c.fills ? OrderStatus::filled : OrderStatus::working) << c.age_ns;
  }
}

// Prints keep the instrument's data fresh, but a quote that has not changed for longer
// than the limit no longer prices a fill.
TEST_F(PaperEngineTest, AStaleQuoteNeverPricesAFillEvenWhilePrintsFlow) {
  engine.on_quote(quote("NQZ6.CME", "99.50", "100.00"), kT0);
  auto later = plus_ns(kT0, 10 * kSecond);
  // At 101.00 this does not reach the buy limit of 100.00; all it does is give the instrument
  // newer data than its quote.
  engine.on_market(print("NQZ6.CME", "101.00", "1", later), later);
  auto r = request("NQZ6.CME", Side::buy, "1", OrderType::limit);
  r.limit_price = px("100.00");
  // The quote is 10 s old, past the 5 s limit, so the order rests although its price equals the
  // ask.
  EXPECT_EQ(place(r, later).status, OrderStatus::working);
}

TEST_F(PaperEngineTest, QueuePositionFillsInPart) {
  engine.on_quote(quote("NQZ6.CME", "100.00", "100.25"), kT0);
  auto r = request("NQZ6.CME", Side::buy, "3", OrderType::limit);
  r.limit_price = px("100.00");
  r.tif = core::TimeInForce::gtc;
  auto o = place(r);
  // Joining the best bid puts the order behind the 10 contracts shown there.
  ASSERT_EQ(o.queue_ahead, qty("10"));
  // Make the queue 5 for the example.
  core::Order stored = *engine.order(o.id);
  // Loading an order with an id the engine already has replaces the stored one, so the test can
  // set a queue of its choice.
  stored.queue_ahead = qty("5");
  engine.load_order(stored);
  // Three traded at the limit price use up queue only, 5 - 3 = 2, and the order gets nothing.
  engine.on_market(print("NQZ6.CME", "100.00", "3"), kT0);
  EXPECT_EQ(engine.order(o.id)->queue_ahead, qty("2"));
  EXPECT_TRUE(engine.order(o.id)->filled_qty.is_zero());
  // Of the four traded, two clear the rest of the queue and the other two fill the order in part.
  engine.on_market(print("NQZ6.CME", "100.00", "4"), kT0);
  EXPECT_EQ(engine.order(o.id)->queue_ahead, qty("0"));
  EXPECT_EQ(engine.order(o.id)->filled_qty, qty("2"));
  EXPECT_EQ(engine.order(o.id)->status, OrderStatus::partially_filled);
  // A print below the limit has passed through its price level, so the last contract fills, at the
  // limit price of 100.00 and not at 99.75.
  engine.on_market(print("NQZ6.CME", "99.75", "1"), kT0);
  EXPECT_EQ(engine.order(o.id)->status, OrderStatus::filled);
  EXPECT_EQ(engine.order(o.id)->avg_fill_price, px("100.00"));
}

// Limits resting behind the market get their queue estimate from the first quote
// whose best price on their side reaches them: the size shown when they rest at it,
// none ahead when it has moved past them, nothing while it is short of them. An
// estimate once made stays, and a quote of another instrument estimates nothing.
TEST_F(PaperEngineTest, AQuoteEstimatesTheQueueOfTheLimitsItReaches) {
  engine.on_quote(quote("NQZ6.CME", "100.00", "100.25"), kT0);
  struct Case {
    Side side;
    const char* limit;
    std::optional<const char*> after_second;  // bid 99.25 x 7, ask 101.00 x 4
    std::optional<const char*> after_third;   // bid 99.00 x 3, ask 101.25 x 2
  };
  // With the second bid at 99.25, the buy at 99.50 is passed (0 ahead), the one at 99.25 joins the
  // 7 shown, and the one at 99.00 is not reached. The third bid of 99.00 gives that last one its 3
  // and leaves the 7 alone. The sells mirror this on the ask.
  const Case cases[] = {
      {Side::buy, "99.50", "0", "0"},   {Side::buy, "99.25", "7", "7"},
      {Side::buy, "99.00", {}, "3"},    {Side::sell, "100.75", "0", "0"},
      {Side::sell, "101.00", "4", "4"}, {Side::sell, "101.25", {}, "2"},
  };
  std::vector<core::OrderId> ids;
  for (const auto& c : cases) {
    auto r = request("NQZ6.CME", c.side, "1", OrderType::limit);
    r.limit_price = px(c.limit);
    r.tif = core::TimeInForce::gtc;
    auto o = place(r);
    ASSERT_EQ(o.status, OrderStatus::working) << c.limit;
    // These prices lie behind the best bid or ask, where the quote shows no size, so no queue can
    // be estimated yet.
    ASSERT_FALSE(o.queue_ahead) << c.limit;
    ids.push_back(o.id);
  }
  auto sized = [&](const char* bid, const char* bid_size, const char* ask, const char* ask_size) {
    auto q = quote("NQZ6.CME", bid, ask);
    q.bid_size = qty(bid_size);
    q.ask_size = qty(ask_size);
    return q;
  };
  // Takes the column as a pointer to member, so one loop checks either quote. An unset column
  // means the order must still have no estimate, which is not the same as a queue of zero.
  auto expect = [&](auto field, std::string_view when) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const auto want = cases[i].*field;
      const auto got = engine.order(ids[i])->queue_ahead;
      if (want) EXPECT_EQ(got, qty(*want)) << cases[i].limit << " " << when;
      else EXPECT_FALSE(got) << cases[i].limit << " " << when;
    }
  };
  // A bid of 90.00 and an ask of 110.00 would count as past the limits if the engine matched them
  // against the wrong instrument.
  engine.on_quote(quote("ESZ6.CME", "90.00", "110.00"), kT0);
  for (const auto& id : ids) EXPECT_FALSE(engine.order(id)->queue_ahead);
  engine.on_quote(sized("99.25", "7", "101.00", "4"), kT0);
  expect(&Case::after_second, "after the second quote");
  engine.on_quote(sized("99.00", "3", "101.25", "2"), kT0);
  expect(&Case::after_third, "after the third quote");
}

TEST_F(PaperEngineTest, AQuoteThatCrossesALimitFillsNothing) {
  engine.on_quote(quote("NQZ6.CME", "100.50", "100.75"), kT0);
  auto r = request("NQZ6.CME", Side::buy, "1", OrderType::limit);
  r.limit_price = px("100.00");
  auto o = place(r);
  // The ask falls to 99.75, below the buy limit of 100.00. A resting limit still waits for a
  // trade, so a quote by itself fills nothing.
  auto changes = engine.on_quote(quote("NQZ6.CME", "99.50", "99.75"), kT0);
  EXPECT_TRUE(changes.fills.empty());
  EXPECT_EQ(engine.order(o.id)->status, OrderStatus::working);
  // The print proves that trading went through the limit, and the fill is at the limit price, not
  // at the better print.
  engine.on_market(print("NQZ6.CME", "99.75", "1"), kT0);
  EXPECT_EQ(engine.order(o.id)->status, OrderStatus::filled);
  EXPECT_EQ(engine.order(o.id)->avg_fill_price, px("100.00"));
}

TEST_F(PaperEngineTest, StopsOnPrints) {
  struct Case {
    std::optional<std::string_view> bid;
    std::optional<std::string_view> last;
    std::string_view fill;
  };
  // Where there is a bid, the stop sells at it, 98.50, and not at the print of 98.75. Without a
  // bid it takes the print's price; the last price of 99.25 in the quote is not used.
  for (auto c : {Case{"98.50", std::nullopt, "98.50"}, Case{std::nullopt, "99.25", "98.75"}}) {
    PaperEngine e(EngineConfig{}, counting_ids());
    e.register_instrument(future("NQZ6.CME", "NQ", "0.25", 20), true);
    e.load_account(PaperAccount::open(default_paper_accounts().front(), "paper", kT0));
    e.on_quote(quote("NQZ6.CME", "100.00", "100.25"), kT0);
    // Makes the account long first, so the sell stop closes a position, as a protective stop does.
    auto buy = e.place_order(request("NQZ6.CME", Side::buy, "1"), std::nullopt, kT0);
    ASSERT_EQ(buy->first.status, OrderStatus::filled);
    auto stop = request("NQZ6.CME", Side::sell, "1", OrderType::stop);
    stop.stop_price = px("99.00");
    auto placed = e.place_order(stop, std::nullopt, kT0);
    ASSERT_EQ(placed->first.status, OrderStatus::working);
    // Replaces the opening quote of 100.00 bid, which would otherwise still be there to price the
    // stop.
    e.on_quote(quote("NQZ6.CME", c.bid, std::nullopt, c.last), kT0);
    e.on_market(print("NQZ6.CME", "98.75", "1"), kT0);
    EXPECT_EQ(e.order(placed->first.id)->avg_fill_price, px(c.fill));
  }
}

TEST_F(PaperEngineTest, BracketLegsFollowTheActualFill) {
  // Stale quote: the limit rests, its legs sit at the estimate.
  engine.on_quote(quote("NQZ6.CME", "99.75", "100.00"), kT0);
  // 6 s is past the 5 s limit for quotes, so the entry rests even though its 100.25 is above the
  // ask of 100.00. That gives a moment in which legs exist without a fill.
  auto later = plus_ns(kT0, 6 * kSecond);
  auto r = request("NQZ6.CME", Side::buy, "1", OrderType::limit);
  r.limit_price = px("100.25");
  r.bracket = core::Bracket{};
  r.bracket->stop_ticks = 8;
  r.bracket->target_ticks = 16;
  auto entry = place(r, later);
  ASSERT_EQ(entry.status, OrderStatus::working);
  auto legs = engine.orders(core::AccountId("paper-main"));
  // The entry and its two legs are stored from the start as orders of their own.
  ASSERT_EQ(legs.size(), 3u);
  // Reads the orders afresh on each call, since the list taken earlier would not show later
  // changes.
  auto leg = [&](core::OrderRole role) {
    for (const auto& o : engine.orders(core::AccountId("paper-main")))
      if (o.role == role) return o;
    return core::Order{};
  };
  // While the entry is open, the estimate is the ask of 100.00: 100.00 - 8 x 0.25 = 98.00 for the
  // stop and 100.00 + 16 x 0.25 = 104.00 for the target. Both are held, so they cannot trade
  // before there is a position.
  EXPECT_EQ(leg(core::OrderRole::stop_loss).request.stop_price, px("98.00"));
  EXPECT_EQ(leg(core::OrderRole::take_profit).request.limit_price, px("104.00"));
  EXPECT_EQ(leg(core::OrderRole::stop_loss).status, OrderStatus::held);
  engine.on_market(print("NQZ6.CME", "100.00", "1", later), later);
  EXPECT_EQ(engine.order(entry.id)->avg_fill_price, px("100.25"));
  // The entry filled at 100.25, a quarter above the estimate, so both legs move up by that quarter
  // and start working. The distances in ticks are what holds, not the first prices.
  EXPECT_EQ(leg(core::OrderRole::stop_loss).request.stop_price, px("98.25"));
  EXPECT_EQ(leg(core::OrderRole::take_profit).request.limit_price, px("104.25"));
  EXPECT_EQ(leg(core::OrderRole::stop_loss).status, OrderStatus::working);
  EXPECT_EQ(engine.order(entry.id)->request.bracket->stop_ticks, 8u);

  // The target fills: the stop goes, the position is flat.
  engine.on_market(print("NQZ6.CME", "104.50", "1", later), later);
  EXPECT_EQ(leg(core::OrderRole::take_profit).status, OrderStatus::filled);
  EXPECT_EQ(leg(core::OrderRole::stop_loss).status, OrderStatus::cancelled);
  // The reason is stored with the cancelled leg, so the order list can say why it went.
  EXPECT_EQ(leg(core::OrderRole::stop_loss).reason, "The target filled.");
  EXPECT_TRUE(engine.positions(std::nullopt).empty());
}

TEST_F(PaperEngineTest, DayOrdersEndWithTheSession) {
  engine.on_quote(quote("NQZ6.CME", "100.00", "100.25"), kT0);
  // Sets no time in force, so the request's default applies, and the expiry below shows that to be
  // a day order.
  auto day = request("NQZ6.CME", Side::buy, "1", OrderType::limit);
  day.limit_price = px("99.00");
  auto gtc = day;
  gtc.tif = core::TimeInForce::gtc;
  auto d = place(day);
  auto g = place(gtc);
  // Books a fee on the old day, so that the zero after the roll proves a reset.
  market_fill("NQZ6.CME", Side::buy, "1", "100.00");
  ASSERT_NE(engine.account(core::AccountId("paper-main"))->fees_today.amount, dec("0"));
  // One second after the 18:00 New York open, when the trading day is already the next date: the
  // account moves to the 16th while the calendar still says the 15th.
  auto after_open = at("2026-12-15T23:00:01Z");  // 18:00:01 New York
  auto changes = engine.roll_days(after_open);
  EXPECT_EQ(engine.order(d.id)->status, OrderStatus::expired);
  EXPECT_EQ(engine.order(d.id)->reason, "Day order: the session ended.");
  EXPECT_EQ(engine.order(g.id)->status, OrderStatus::working);
  const auto* acct = engine.account(core::AccountId("paper-main"));
  EXPECT_EQ(acct->day, core::CalendarDate(2026, 12, 16));
  EXPECT_EQ(acct->fees_today.amount, dec("0"));
  EXPECT_EQ(changes.accounts.size(), 1u);
  // The accounts are now on the new day, so a second call a moment later reports no change. That
  // lets the roll be called as often as one likes.
  EXPECT_TRUE(engine.roll_days(plus_ns(after_open, kSecond)).empty());
}

// The orders that market data walks are kept apart from the finished ones: the day roll
// prunes a filled entry while its legs work on, and a reloaded order trades as its
// stored status says.
TEST_F(PaperEngineTest, WorkingOrdersOutliveTheirPrunedEntryAndFollowReloads) {
  engine.on_quote(quote("NQZ6.CME", "100.00", "100.25"), kT0);
  auto r = request("NQZ6.CME", Side::buy, "1");
  // Good till cancelled, and the legs live on with it: as day orders they would expire at the roll
  // and leave nothing to test.
  r.tif = core::TimeInForce::gtc;
  r.bracket = core::Bracket{};
  r.bracket->stop_ticks = 8;
  r.bracket->target_ticks = 16;
  auto entry = place(r);
  ASSERT_EQ(entry.status, OrderStatus::filled);
  auto next_day = at("2026-12-15T23:00:01Z");
  engine.roll_days(next_day);
  EXPECT_FALSE(engine.order(entry.id)) << "a filled entry of the day before is pruned";
  auto orders = engine.orders(core::AccountId("paper-main"));
  ASSERT_EQ(orders.size(), 2u);
  // Picks the legs by role and not by place in the list. The references point into the local copy,
  // so they show the orders as they were before the fill.
  const auto& stop = orders[0].role == core::OrderRole::stop_loss ? orders[0] : orders[1];
  const auto& target = orders[0].role == core::OrderRole::take_profit ? orders[0] : orders[1];
  ASSERT_EQ(target.status, OrderStatus::working);

  engine.on_quote(quote("NQZ6.CME", "104.00", "104.25", std::nullopt, next_day), next_day);
  // The entry filled at the ask of 100.25, so the target lies at 100.25 + 16 x 0.25 = 104.25, and
  // 104.50 trades through it.
  auto filled = engine.on_market(print("NQZ6.CME", "104.50", "1", next_day), next_day);
  ASSERT_EQ(filled.fills.size(), 1u);
  EXPECT_EQ(filled.fills[0].order_id, target.id);
  EXPECT_EQ(engine.order(stop.id)->status, OrderStatus::cancelled);
  // With the entry gone from the store the stop is still cancelled once the position is flat, but
  // for this reason and not "The target filled.", as in the bracket test above.
  EXPECT_EQ(engine.order(stop.id)->reason, "The position is closed.");
  EXPECT_TRUE(engine.positions(std::nullopt).empty());

  // A working limit loaded, then loaded again as cancelled: only the first one trades.
  auto resting = *engine.order(target.id);
  // Turns the filled target into a fresh sell entry. Its parent, role, reduce-only mark and filled
  // amounts all have to be cleared, or the engine would treat it as an exit that has already
  // traded.
  resting.id = core::OrderId("ord_loaded");
  resting.parent_id.reset();
  resting.role = core::OrderRole::entry;
  resting.request.reduce_only = false;
  resting.request.side = Side::sell;
  resting.request.limit_price = px("105.00");
  resting.filled_qty = Qty{};
  resting.avg_fill_price.reset();
  resting.status = OrderStatus::working;
  engine.load_order(resting);
  resting.status = OrderStatus::cancelled;
  // The second load must take the order out of the ones market data walks. If it stayed there, the
  // next print of 105.25 would fill a cancelled order.
  engine.load_order(resting);
  EXPECT_TRUE(engine.on_market(print("NQZ6.CME", "105.25", "1", next_day), next_day).fills.empty());
  resting.status = OrderStatus::working;
  engine.load_order(resting);
  // Loaded as working once more, the same order trades on the same print, at its limit of 105.00.
  auto reloaded = engine.on_market(print("NQZ6.CME", "105.25", "1", next_day), next_day);
  ASSERT_EQ(reloaded.fills.size(), 1u);
  EXPECT_EQ(reloaded.fills[0].price, px("105.00"));
}

TEST_F(PaperEngineTest, TimeInForce) {
  engine.on_quote(quote("NQZ6.CME", "100.00", "100.25"), kT0);
  auto ioc = request("NQZ6.CME", Side::buy, "1", OrderType::limit);
  ioc.limit_price = px("99.00");
  ioc.tif = core::TimeInForce::ioc;
  auto o = place(ioc);
  // The ask of 100.25 is above the limit of 99.00, so nothing fills at once and the order ends
  // inside the same call instead of resting.
  EXPECT_EQ(o.status, OrderStatus::cancelled);
  EXPECT_EQ(o.reason, "IOC: nothing filled at once. Cancelled.");
  auto fok = request("NQZ6.CME", Side::buy, "1");
  fok.tif = core::TimeInForce::fok;
  // A fill-or-kill market order for 1 fits within the 10 offered, so it fills whole.
  EXPECT_EQ(place(fok).status, OrderStatus::filled);
}

TEST_F(PaperEngineTest, MarginAndBuyingPower) {
  PaperAccountSeed small{core::AccountId("small"), "Small", ExactDecimal(50000), std::nullopt,
                          core::Environment::paper};
  engine.load_account(PaperAccount::open(small, "paper", kT0));
  engine.on_quote(quote("ESZ6.CME", "100.00", "100.00"), kT0);
  // Long 2, valued at its entry, and a working sell limit for 3.
  core::Position long2;
  long2.account_id = core::AccountId("small");
  long2.instrument = *core::InstrumentId::from_str("ESZ6.CME");
  long2.qty = qty("2");
  long2.avg_price = px("100.00");
  long2.unrealized_pnl = core::Money{dec("0"), core::Currency::kUsd};
  // Position and resting order are loaded, not placed, so the entry checks do not refuse this
  // setup, which uses more margin than the account has.
  engine.load_position(long2);
  auto sell = request("ESZ6.CME", Side::sell, "3", OrderType::limit);
  sell.account_id = core::AccountId("small");
  sell.limit_price = px("110.00");
  core::Order resting;
  resting.id = core::OrderId("ord_resting");
  resting.request = sell;
  resting.status = OrderStatus::working;
  engine.load_order(resting);
  auto es = *core::InstrumentId::from_str("ESZ6.CME");
  // The larger side counts: long 2 now, or short 1 if the resting sell of 3 fills. That is 2 x
  // 25,777 = 51,554.
  EXPECT_EQ(engine.margin_in_use(core::AccountId("small"), std::nullopt, std::nullopt), ExactDecimal(51554));
  // With one more to buy, the long side could reach 3, so 3 x 25,777 = 77,331. The order is
  // weighed without being placed.
  EXPECT_EQ(engine.margin_in_use(core::AccountId("small"), std::nullopt, AddedOrder{es, Side::buy, qty("1")}),
            ExactDecimal(77331));
  // 50,000 - 51,554 = -1,554. The figure may be negative here, while the message below shows it as
  // $0.
  EXPECT_EQ(engine.buying_power(core::AccountId("small"))->amount, ExactDecimal(-1554));
  auto summary = engine.account_summary(core::AccountId("small"), kT0);
  EXPECT_EQ(summary->buying_power.amount, ExactDecimal(-1554));

  // A new opening order is refused for margin; a closing one is not weighed.
  auto more = request("ESZ6.CME", Side::buy, "1");
  more.account_id = core::AccountId("small");
  auto pv = engine.check_order(more, kT0);
  ASSERT_EQ(pv->checks.size(), 1u);
  EXPECT_EQ(pv->checks[0].code, "paper_margin");
  EXPECT_EQ(pv->checks[0].message,
            "1 ES needs $25,777 of margin; the account has $0 of buying power. Nothing sent.");
  // Selling 2 against a long of 2 opens nothing, so it passes even with no buying power: an
  // account short of margin can still get out.
  auto close = request("ESZ6.CME", Side::sell, "2");
  close.account_id = core::AccountId("small");
  EXPECT_TRUE(engine.check_order(close, kT0)->checks.empty());
}

TEST_F(PaperEngineTest, EntryChecks) {
  auto nq = [&](Side side, OrderType type) { return request("NQZ6.CME", side, "1", type); };
  // No quote yet.
  EXPECT_EQ(engine.check_order(nq(Side::buy, OrderType::market), kT0)->checks.at(0).message,
            "No price for NQZ6 yet. Nothing sent.");
  engine.on_quote(quote("NQZ6.CME", "100.00", "100.25", "100.00"), kT0);
  // The quote is a minute old here. The message names the time of the last price, 14:30, not the
  // time of the check.
  auto later = plus_ns(kT0, 60 * kSecond);
  auto stale = engine.check_order(nq(Side::buy, OrderType::market), later);
  EXPECT_EQ(stale->checks.at(0).code, "stale_price");
  EXPECT_EQ(stale->checks.at(0).message, "No live price for NQZ6 since 14:30 New York time. Nothing sent.");
  // A stale market order is stored as rejected with that sentence.
  auto rejected = place(nq(Side::buy, OrderType::market), later);
  // check_order only reports, whereas placing keeps the refused order, so the trader finds it with
  // its reason in the list.
  EXPECT_EQ(rejected.status, OrderStatus::rejected);
  EXPECT_EQ(rejected.reason, "No live price for NQZ6 since 14:30 New York time. Nothing sent.");

  auto closed = engine.check_order(nq(Side::buy, OrderType::market), at("2026-12-19T15:00:00Z"));  // Saturday
  // The quote is also days old at this time, yet the closed market comes first, being the reason
  // the trader can plan with.
  EXPECT_EQ(closed->checks.at(0).code, "closed");
  EXPECT_EQ(closed->checks.at(0).message, "NQZ6 is closed. Opens Sun 18:00 New York time. Nothing sent.");

  auto ro = nq(Side::sell, OrderType::market);
  // With no position there is nothing to reduce, so the order could only open one.
  ro.reduce_only = true;
  EXPECT_EQ(engine.check_order(ro, kT0)->checks.at(0).message,
            "Reduce-only SELL on no position in NQZ6: it would add risk. Nothing sent.");

  auto stop = nq(Side::buy, OrderType::stop);
  // Equal to the last price of 100.00. A buy stop has to be above the market, so equality already
  // counts as through.
  stop.stop_price = px("100.00");
  EXPECT_EQ(engine.check_order(stop, kT0)->checks.at(0).message,
            "Buy stop 100.00 is at or below the market (100.00): it would fill at once. Use a limit.");

  auto bracket = nq(Side::buy, OrderType::market);
  bracket.bracket = core::Bracket{};
  // A target is measured against the price the buy would get, the ask of 100.25, whereas the stop
  // above was measured against the last price of 100.00.
  bracket.bracket->take_profit = px("100.25");
  auto b = engine.check_order(bracket, kT0);
  EXPECT_EQ(b->checks.at(0).message, "Target 100.25 is at or below the market (100.25): it would fill at once.");

  core::ContractSpec euro = future("FDAX.EUREX", "FDAX", "0.5", 25);
  // The contract differs from the others in its currency, which the account cannot trade; that
  // check stands first even if others fail too.
  euro.currency = core::Currency::kEur;
  engine.register_instrument(euro, true);
  engine.on_quote(quote("FDAX.EUREX", "100", "100.5"), kT0);
  auto eur = engine.check_order(request("FDAX.EUREX", Side::buy, "1"), kT0);
  ASSERT_FALSE(eur->checks.empty());
  EXPECT_EQ(eur->checks.at(0).code, "currency");

  // An instrument the engine was not told about is an error of the call, not an entry in the list
  // of checks, since there is nothing to check against.
  EXPECT_EQ(engine.check_order(request("NOPE.CME", Side::buy, "1"), kT0).error().message(), "no market data for NOPE.CME");
}

TEST_F(PaperEngineTest, AReducedOnlyExitNeverFlipsThePosition) {
  market_fill("NQZ6.CME", Side::buy, "2", "100.00");
  auto exit = request("NQZ6.CME", Side::sell, "5");
  exit.reduce_only = true;
  auto o = place(exit);
  // Of the 5 asked, 2 close the long. The remaining 3 would open a short, so they are cancelled,
  // and the order ends as cancelled with a filled quantity of 2.
  EXPECT_EQ(o.filled_qty, qty("2"));
  EXPECT_EQ(o.status, OrderStatus::cancelled);
  EXPECT_EQ(o.reason, "The position is closed.");
  EXPECT_TRUE(engine.positions(std::nullopt).empty());
}

TEST_F(PaperEngineTest, ARepeatedClientOrderIdGivesTheFirstOrder) {
  engine.on_quote(quote("NQZ6.CME", "100.00", "100.25"), kT0);
  auto r = request("NQZ6.CME", Side::buy, "1");
  r.client_order_id = "abc";
  auto first = place(r);
  // The request is the same, client order id included, so the first order is returned as it stands
  // and nothing is bought again: the position stays at 1.
  auto again = place(r);
  EXPECT_EQ(first.id, again.id);
  EXPECT_EQ(engine.positions(std::nullopt).at(0).qty, qty("1"));
}

TEST_F(PaperEngineTest, ModifyAndCancelRefusals) {
  engine.on_quote(quote("NQZ6.CME", "100.00", "100.25", "100.00"), kT0);
  auto stop = request("NQZ6.CME", Side::buy, "1", OrderType::stop);
  stop.stop_price = px("101.00");
  auto s = place(stop);
  // Fills at once at the ask, which gives the cases an order that can no longer be changed.
  auto mkt = place(request("NQZ6.CME", Side::buy, "1"));
  struct Case {
    core::OrderId id;
    OrderChanges changes;
    std::string message;
  };
  // The changes are given as quantity, limit price and stop price. The first three rows are wrong
  // for a working stop: no more than what is filled, a price the type does not have, and a level
  // at or below the last price of 100.00. The fourth would be a plain change if the order were not
  // already done.
  const Case cases[] = {
      {s.id, {qty("0"), {}, {}}, "The quantity must stay above the 0 already filled."},
      {s.id, {{}, px("100.50"), {}}, "A STP order has no limit price."},
      {s.id, {{}, {}, px("99.75")}, "Stop 99.75 is through the market (100.00): it would fill at once. Flatten instead."},
      {mkt.id, {{}, {}, px("99")}, "The order is already filled."},
  };
  for (const auto& c : cases) {
    auto r = engine.modify_order(c.id, c.changes, kT0);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_EQ(engine.cancel_order(mkt.id, kT0).error().message(), "The order is already filled.");
  // An unknown id turns into the broker's own not-found error, so callers can tell it from an
  // order that is merely finished.
  EXPECT_EQ(engine.cancel_order(core::OrderId("nope"), kT0).error().to_broker_error(),
            BrokerError::not_found("order nope"));
  // Still possible, because the refused changes left the stop as it was.
  auto cancelled = engine.cancel_order(s.id, kT0);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->first.reason, "Cancelled.");
}

TEST_F(PaperEngineTest, MovingAnUnfilledEntryMovesItsBracket) {
  engine.on_quote(quote("NQZ6.CME", "100.50", "100.75"), kT0);
  auto r = request("NQZ6.CME", Side::buy, "1", OrderType::limit);
  r.limit_price = px("100.00");
  r.bracket = core::Bracket{};
  r.bracket->stop_loss = px("98.00");
  r.bracket->take_profit = px("104.00");
  auto entry = place(r);
  // The limit goes down by 0.50, and the bracket's fixed prices go with it: 98.00 to 97.50 and
  // 104.00 to 103.50, so the distances to the entry stay the same.
  auto moved = engine.modify_order(entry.id, OrderChanges{{}, px("99.50"), {}}, kT0);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->first.request.bracket->stop_loss, px("97.50"));
  EXPECT_EQ(moved->first.request.bracket->take_profit, px("103.50"));
  // The legs are stored orders of their own, so they have to move together with the prices in the
  // entry's request; otherwise the two would disagree.
  for (const auto& o : engine.orders(core::AccountId("paper-main"))) {
    if (o.role == core::OrderRole::stop_loss) {
      EXPECT_EQ(o.request.stop_price, px("97.50"));
    }
    if (o.role == core::OrderRole::take_profit) {
      EXPECT_EQ(o.request.limit_price, px("103.50"));
    }
  }
}

TEST_F(PaperEngineTest, PaperStopsTrailOnPrints) {
  engine.on_quote(quote("NQZ6.CME", "99.75", "100.00"), kT0);
  auto r = request("NQZ6.CME", Side::buy, "1");
  r.bracket = core::Bracket{};
  r.bracket->stop_loss = px("98.00");
  // After 8 ticks of profit the stop goes to 1 tick beyond the entry. The entry fills at the ask
  // of 100.00, so the trigger is 100.00 + 2.00 = 102.00 and the new stop 100.25.
  r.bracket->breakeven = core::BreakevenRule{8, 1};
  place(r);
  core::Order stop;
  for (const auto& o : engine.orders(core::AccountId("paper-main")))
    if (o.role == core::OrderRole::stop_loss) stop = o;
  ASSERT_EQ(stop.status, OrderStatus::working);
  engine.on_market(print("NQZ6.CME", "101.75", "1"), kT0);
  // 101.75 is 7 ticks above the entry, one short of the trigger, so the stop stays put.
  EXPECT_EQ(engine.order(stop.id)->request.stop_price, px("98.00"));
  engine.on_market(print("NQZ6.CME", "102.00", "1"), kT0);
  EXPECT_EQ(engine.order(stop.id)->request.stop_price, px("100.25"));
}

TEST_F(PaperEngineTest, DayMarkWaitsForTheFirstQuote) {
  market_fill("NQZ6.CME", Side::buy, "1", "100.00");
  // A restart loses the quote; the position is still held.
  PaperEngine fresh_engine(EngineConfig{}, counting_ids());
  fresh_engine.register_instrument(future("NQZ6.CME", "NQ", "0.25", 20), true);
  // The account and position are carried over as a restart would load them, but this engine has no
  // price for NQZ6.
  fresh_engine.load_account(*engine.account(core::AccountId("paper-main")));
  fresh_engine.load_position(position("NQZ6.CME"));
  // A quote while no account waits for a mark; the day turn then makes one wait.
  fresh_engine.register_instrument(future("ESZ6.CME", "ES", "0.25", 50), true);
  fresh_engine.on_quote(quote("ESZ6.CME", "90.00", "90.25"), kT0);
  auto next_day = at("2026-12-16T15:00:00Z");
  // The day's starting value needs a price for the held position. As there is none, the account
  // turns its day and notes the instrument as awaiting its mark.
  fresh_engine.roll_days(next_day);
  const auto* acct = fresh_engine.account(core::AccountId("paper-main"));
  ASSERT_EQ(acct->awaiting_day_mark.size(), 1u);
  // Copied out as a value, since the next quote changes the account the pointer refers to.
  auto start = acct->day_start_net_liq.amount;
  fresh_engine.on_quote(quote("NQZ6.CME", "100.75", "101.25", std::nullopt, next_day), next_day);
  acct = fresh_engine.account(core::AccountId("paper-main"));
  EXPECT_TRUE(acct->awaiting_day_mark.empty());
  // The mark is the middle, 101.00: one contract bought at 100.00 is worth 1.00 x 20 = 20 more,
  // and that gain belongs to the day before, so it is added to the starting value.
  EXPECT_EQ(acct->day_start_net_liq.amount, *start.checked_add(ExactDecimal(20)));
}

// Each account's order list holds its own orders, in id order, through placements of
// other accounts, a day turn's pruning, a reload that moves an order and a client order
// id shared by two loaded orders; an account that comes after a day turn turns with the
// next one.
TEST_F(PaperEngineTest, EachAccountListsItsOwnOrders) {
  const core::AccountId main("paper-main"), second("paper-2");
  auto def = default_paper_accounts().front();
  def.id = second;
  def.starting_balance = ExactDecimal(1'000'000);
  engine.load_account(PaperAccount::open(def, "paper", kT0));
  engine.on_quote(quote("NQZ6.CME", "100.00", "100.25"), kT0);
  // Collects the ids in the engine's own order and checks the account of each order on the way, so
  // a foreign order fails even where the ids look right.
  auto ids_of = [&](const core::AccountId& a) {
    std::vector<std::string> out;
    for (const auto& o : engine.orders(a)) {
      EXPECT_EQ(o.request.account_id, a);
      out.push_back(o.id.text());
    }
    return out;
  };
  using Ids = std::vector<std::string>;
  // Placed in turn: main, second, main, second (filled at once), main; all but the
  // filled one rest (gtc).
  Ids placed;
  for (int i = 0; i < 5; ++i) {
    // Order 3 is the one market order. It fills at once, so it alone is finished when the day
    // turns.
    auto r = request("NQZ6.CME", Side::buy, "1", i == 3 ? OrderType::market : OrderType::limit);
    if (i != 3) r.limit_price = px("99.00");
    r.tif = core::TimeInForce::gtc;
    r.account_id = i % 2 ? second : main;
    placed.push_back(place(r).id.text());
  }
  EXPECT_EQ(ids_of(main), (Ids{placed[0], placed[2], placed[4]}));
  EXPECT_EQ(ids_of(second), (Ids{placed[1], placed[3]}));

  // Two loaded orders of the second account share a client order id: the first answers
  // it until the day turn prunes it, then the other.
  auto shared = *engine.order(core::OrderId(placed[3]));
  shared.request.client_order_id = "same";
  // Loading again under the same id replaces the order and has to record the client order id it
  // now carries.
  engine.load_order(shared);
  auto resting = *engine.order(core::OrderId(placed[1]));
  resting.request.client_order_id = "same";
  // A new id makes this a second order and not a replacement; it sorts after the counted ones,
  // which start from ord_0001.
  resting.id = core::OrderId("ord_9999");
  engine.load_order(resting);
  auto again = request("NQZ6.CME", Side::buy, "1");
  again.account_id = second;
  again.client_order_id = "same";
  EXPECT_EQ(place(again).id.text(), placed[3]);

  const auto next_day = at("2026-12-15T23:00:01Z");
  engine.roll_days(next_day);
  EXPECT_EQ(ids_of(main), (Ids{placed[0], placed[2], placed[4]}));
  EXPECT_EQ(ids_of(second), (Ids{placed[1], "ord_9999"})) << "the filled order of the day before is pruned";
  // The answer comes from the other order with that client id. Forgetting the id together with the
  // pruned order would have placed a duplicate instead.
  EXPECT_EQ(engine.place_order(again, std::nullopt, next_day)->first.id.text(), "ord_9999");

  // Reloaded under the other account, an order moves to its list.
  auto moved = *engine.order(core::OrderId(placed[2]));
  moved.request.account_id = second;
  engine.load_order(moved);
  // The order has to leave the old list as well as join the new one, where it takes its place by
  // id between the two already there.
  EXPECT_EQ(ids_of(main), (Ids{placed[0], placed[4]}));
  EXPECT_EQ(ids_of(second), (Ids{placed[1], placed[2], "ord_9999"}));

  // An account opened on the day before, loaded once every account has turned, turns at
  // the next call.
  def.id = core::AccountId("paper-3");
  // Opened at kT0, so its day is still the 15th while the other accounts are on the 16th. The
  // engine may not skip the roll just because it has done one for this day.
  engine.load_account(PaperAccount::open(def, "paper", kT0));
  auto changes = engine.roll_days(plus_ns(next_day, kSecond));
  EXPECT_EQ(changes.accounts, (std::vector<core::AccountId>{core::AccountId("paper-3")}));
  EXPECT_EQ(engine.account(core::AccountId("paper-3"))->day, core::CalendarDate(2026, 12, 16));
}

TEST(PaperAccountTest, DayOperationsAndJson) {
  auto a = PaperAccount::open(default_paper_accounts().front(), "paper", kT0);
  EXPECT_EQ(a.day, core::CalendarDate(2026, 12, 15));
  auto nq = *core::InstrumentId::from_str("NQZ6.CME");
  // The same instrument twice, which shows that mark_day takes off one entry for each call.
  a.awaiting_day_mark = {nq, nq};
  // Same trading day: the call reports no turn and leaves the waiting marks as they are.
  EXPECT_FALSE(a.roll_day(kT0, a.balance, {}));
  EXPECT_EQ(a.awaiting_day_mark.size(), 2u);
  EXPECT_TRUE(a.mark_day(nq, ExactDecimal(5)));
  EXPECT_EQ(a.awaiting_day_mark.size(), 1u);
  // Nothing is waiting for this instrument, so no mark is taken and the result is false.
  EXPECT_FALSE(a.mark_day(*core::InstrumentId::from_str("ESZ6.CME"), ExactDecimal(5)));
  a.book_fill(ExactDecimal(20), dec("2.87"));
  // 100,000 + 20 - 2.87 = 100,017.13; the fee is passed as a positive amount and taken off.
  EXPECT_EQ(a.balance.amount, dec("100017.13"));
  // A new day replaces the waiting list with what is passed in, here nothing, so the mark left
  // over from the old day is dropped.
  EXPECT_TRUE(a.roll_day(at("2026-12-16T15:00:00Z"), a.balance, {}));
  EXPECT_TRUE(a.awaiting_day_mark.empty());
  auto text = core::json::to_text(a);
  // The account has to be the first key in the text, so the order of the written fields is part of
  // what is tested.
  EXPECT_EQ(text.find(R"({"account":)"), 0u) << text;
  EXPECT_NE(text.find(R"("day":"2026-12-16")"), std::string::npos) << text;
  auto back = core::json::from_text<PaperAccount>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, a);
}

TEST(StopRuleStepTest, BreakevenAndTrail) {
  auto spec = future("NQZ6.CME", "NQ", "0.25", 20);
  core::StopRules be{core::BreakevenRule{8, 1}, std::nullopt, px("100.00"), std::nullopt, false};
  // The arguments after the spec are whether the position is long, the print and the present stop.
  // 101.75 is 7 ticks above the entry of 100.00, one short of the 8 needed.
  EXPECT_EQ(protect::apply_stop_rules(be, spec, true, px("101.75"), px("98.00")), std::nullopt);
  EXPECT_EQ(protect::apply_stop_rules(be, spec, true, px("102.00"), px("98.00")), px("100.25"));
  EXPECT_TRUE(be.breakeven_done);

  core::StopRules tight{core::BreakevenRule{8, 1}, std::nullopt, px("100.00"), std::nullopt, false};
  // The present stop of 100.50 is already better than the 100.25 of the rule, and a stop is not
  // moved back. The rule still counts as done, so the later call with a stop of 100.00 does
  // nothing either, even at 110.00.
  EXPECT_EQ(protect::apply_stop_rules(tight, spec, true, px("102.00"), px("100.50")), std::nullopt);
  EXPECT_TRUE(tight.breakeven_done);
  EXPECT_EQ(protect::apply_stop_rules(tight, spec, true, px("110.00"), px("100.00")), std::nullopt);

  core::StopRules trail{std::nullopt, core::TrailRule{4, 0, 2}, px("100.00"), std::nullopt, false};
  // A short trails from above: 99.25 + 4 x 0.25 = 100.25. With a step of 2 ticks, 0.50, the stop
  // comes down from 101.00 to 100.50 and not the whole way.
  EXPECT_EQ(protect::apply_stop_rules(trail, spec, false, px("99.25"), px("101.00")), px("100.50"));

  // Trails from the best price seen, not the print: raw 105.00 - 1.00 = 104.00 is above
  // the print, so nothing; 12 ticks behind (102.00) is below it.
  core::StopRules best{std::nullopt, core::TrailRule{4, 0, 1}, px("100.00"), px("105.00"), false};
  EXPECT_EQ(protect::apply_stop_rules(best, spec, true, px("103.00"), px("100.00")), std::nullopt);
  best.trail->distance_ticks = 12;
  // 105.00 - 12 x 0.25 = 102.00, which is below the print of 103.00 and above the present stop, so
  // it can be used.
  EXPECT_EQ(protect::apply_stop_rules(best, spec, true, px("103.00"), px("100.00")), px("102.00"));
  // A print of 103.00 is worse than the best price already seen, so that stays at 105.00.
  EXPECT_EQ(best.best_price, px("105.00"));

  core::StopRules both{core::BreakevenRule{4, 0}, core::TrailRule{4, 0, 1}, px("100.00"), std::nullopt, false};
  // Breakeven would give 100.00 and the trail 103.00 - 1.00 = 102.00; the one that protects more
  // wins.
  EXPECT_EQ(protect::apply_stop_rules(both, spec, true, px("103.00"), px("98.00")), px("102.00"));

  // The entry price is not set. Neither rule has anything to measure from, so the stop stays and
  // no best price is recorded.
  core::StopRules none{std::nullopt, core::TrailRule{4, 0, 1}, std::nullopt, std::nullopt, false};
  EXPECT_EQ(protect::apply_stop_rules(none, spec, true, px("103.00"), px("98.00")), std::nullopt);
  EXPECT_EQ(none.best_price, std::nullopt);
}

TEST(WordsTest, PricesMoneyQuantities) {
  auto spec = future("NQZ6.CME", "NQ", "0.25", 20);
  EXPECT_EQ(format_price(spec, dec("20600.5")), "20,600.50");
  // Negative prices use the true minus sign, U+2212, and not a hyphen.
  EXPECT_EQ(format_price(spec, dec("-1234.5")), "\u22121,234.50");
  // An exact half goes to the even digit: 0.125 becomes 0.12 and 0.135 becomes 0.14. The money
  // amounts below follow the same rule.
  EXPECT_EQ(format_price(spec, dec("0.125")), "0.12");
  EXPECT_EQ(format_price(spec, dec("0.135")), "0.14");
  struct Money {
    std::string_view amount, text;
  };
  // Whole dollars are written without cents, other amounts with two, and the minus stands before
  // the dollar sign.
  for (auto c : {Money{"1000000", "$1,000,000"}, Money{"12.345", "$12.34"}, Money{"12.355", "$12.36"},
                 Money{"-0.5", "\u2212$0.50"}, Money{"500", "$500"}, Money{"0.07", "$0.07"}, Money{"-25", "\u2212$25"}})
    EXPECT_EQ(format_money(dec(c.amount)), c.text);
  // The number decides, not its text: 1.00 is singular.
  EXPECT_EQ(contract_words(dec("1.00")), "1 contract");
  EXPECT_EQ(contract_words(dec("1.50")), "1.5 contracts");
  EXPECT_EQ(format_quantity(dec("1200")), "1,200");
  EXPECT_EQ(format_quantity(dec("-3")), "\u22123");
  // A fraction keeps its plain hyphen, unlike the whole quantity above, which gets the true minus
  // sign.
  EXPECT_EQ(format_quantity(dec("-1.25")), "-1.25");
  // The side is not set, so the word "Buy" comes from the request's default.
  core::OrderRequest r;
  r.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  r.qty = qty("2");
  r.order_type = OrderType::limit;
  r.limit_price = px("20600");
  EXPECT_EQ(describe_request(r, &spec), "Buy 2 NQZ6 limit 20,600.00");
  EXPECT_EQ(describe_request(r, nullptr), "Buy 2 NQZ6 limit 20600");
}

TEST(PaperMarginChecksTest, Table) {
  // Equity is 25,000, with 10,000 of margin in use and 40,000 once the order is added. The order
  // needs 40,000 - 10,000 = 30,000, and 25,000 - 10,000 = 15,000 is free.
  PaperMarginFacts f{"ES", qty("1"), qty("1"), dec("25000"), dec("10000"), dec("40000"), qty("100"), MarginFigure::known};
  auto checks = paper_margin_checks(f, "Nothing sent.");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].message, "1 ES needs $30,000 of margin; the account has $15,000 of buying power. Nothing sent.");
  // Now 35,000 is free against the 30,000 needed, so the check passes.
  f.equity = dec("45000");
  EXPECT_TRUE(paper_margin_checks(f, "").empty());
  // An order that opens nothing passes even with no equity, which keeps exits possible.
  f.opening_qty = qty("0");
  f.equity = dec("0");
  EXPECT_TRUE(paper_margin_checks(f, "").empty());
  // Money is plentiful here, so the size limit is the one thing to fail: 501 is one over the 500.
  // The symbol is looked up without regard to blanks or case.
  PaperMarginFacts big{"MES", qty("501"), qty("501"), dec("1e9"), dec("0"), dec("1"), paper_max_order_qty(" mes "),
                       MarginFigure::known};
  checks = paper_margin_checks(big, "Nothing sent.");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].message, "501 MES in one order: paper takes at most 500 MES an order. Nothing sent.");
  // No margin figure is known for this one, so the message cannot name what the order needs.
  // Equity equals the margin in use, which leaves $0, and that is reason enough to refuse new
  // positions.
  PaperMarginFacts none{"SPY", qty("1"), qty("1"), dec("100"), dec("100"), dec("100"), std::nullopt,
                        MarginFigure::missing};
  EXPECT_EQ(paper_margin_checks(none, "x").at(0).message,
            "The account has no buying power ($0): no new positions. Exits work. x");
}

}  // namespace
}  // namespace corvane::broker::paper
