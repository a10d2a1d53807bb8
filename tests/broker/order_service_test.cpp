// The order service's submission over the paper broker (in memory): the ticket, the
// trader's limit checks with working orders counted at their worst, the rate guard,
// and the answer after the send.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "broker/copy/mirror/mirror.hpp"
#include "broker/drive.hpp"
#include "broker/quotes.hpp"
#include "broker/fake_connection.hpp"
#include "broker/market_access.hpp"
#include "broker/copying_orders.hpp"
#include "broker/orders/service.hpp"
#include "broker/orders/tools.hpp"
#include "broker/paper/broker.hpp"
#include "broker/router.hpp"
#include "core/futures_roots.hpp"
#include "market/replay/replays.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::broker::orders {
namespace {

using broker::testing::drive;
using core::ExactDecimal;
using core::OrderType;
using core::Side;
using core::Timestamp;

// Dereferenced unchecked, for literals that are known to parse. Prices keep their written zeros,
// which the expected messages rely on, as in "LMT 19990.00".
ExactDecimal dec(std::string_view t) { return *core::parse_decimal_text(t); }
const Timestamp kT0 = *Timestamp::parse("2026-12-15T19:30:00Z");  // Tuesday 14:30 New York

// Builds the whole path of an order in memory: service, guarded broker, router, paper broker and a
// scripted market. No limit is set at the start, so a test sees a limit check only after it calls
// set_limits.
class OrderServiceTest : public ::testing::Test {
 protected:
  OrderServiceTest()
      : clock(std::make_shared<async::FakeClock>(kT0)), market(std::make_shared<paper::ScriptedMarket>()) {
    paper::PaperBroker::Options o;
    o.executor = io.get_executor();
    o.clock = clock;
    o.market = market;
    // No store and no pool are given here, so the broker has nothing to close at the end and the
    // fixture needs no destructor.
    paper = *drive(io, paper::PaperBroker::open(std::move(o)));
    router = BrokerRouter::create(io.get_executor());
    EXPECT_TRUE(router->add(paper));
    service = broker::make_copying_orders(std::make_shared<GuardedBroker>(router), clock, market).service;
    // Both the full and the micro contract get a price. An NQ tick of 0.25 is worth $5, so a point
    // is $20; the dollar amounts in the risk tests follow from that.
    quote("NQZ6.CME", "20000.00", "20000.25");
    quote("MNQZ6.CME", "20000.00", "20000.25");
  }

  void quote(std::string_view instrument, std::string_view bid, std::string_view ask) {
    market->push_quote(broker::testing::quote_of(instrument, clock->utc_now(), bid, ask));
  }
  // Fills in a day order for one account, at the market unless told otherwise. A limit type
  // without a price is allowed here, because one test needs just that incomplete order.
  static io::OrderInput input(Side side, std::string_view qty, OrderType type = OrderType::market,
                              std::optional<std::string_view> limit = {}, std::string_view instrument = "NQZ6.CME") {
    io::OrderInput in;
    in.account_id = "paper-main";
    in.instrument = std::string(instrument);
    in.side = side;
    in.qty = core::Qty(dec(qty));
    in.order_type = type;
    if (limit) in.limit_price = core::Price(dec(*limit));
    return in;
  }
  // Takes the order by value and replaces its whole bracket with a lone stop, so the caller's
  // order is untouched and a target set earlier would be lost.
  static io::OrderInput with_stop_ticks(io::OrderInput in, std::uint32_t ticks) {
    core::Bracket b;
    b.stop_ticks = ticks;
    in.bracket = b;
    return in;
  }
  std::expected<io::SubmitOutput, host::ToolErrorInfo> submit(io::OrderInput in) {
    return drive(io, service->submit(std::move(in), std::nullopt, std::nullopt));
  }
  // The limits are put in every and replace the earlier setting completely. A test that tightens
  // one limit changes its own copy and passes all of it again.
  void set_limits(core::RiskLimits limits) {
    core::LimitsSetting s;
    s.every = limits;
    service->set_limits(s);
  }
  // Makes the ticket and weighs it, the two steps before a send, and stops there. The checks can
  // be read without an order reaching the broker, so it may be called again and again on the same
  // position.
  std::vector<core::PreTradeCheck> preview_checks(io::OrderInput in) {
    auto ticket = drive(io, service->order_ticket(std::move(in), std::nullopt));
    EXPECT_TRUE(ticket) << ticket.error().message;
    auto p = drive(io, service->assess(ticket->request));
    EXPECT_TRUE(p) << p.error().message;
    return p ? p->checks : std::vector<core::PreTradeCheck>{};
  }

  // Declared first so that it is destroyed after the broker and router, which hold its executor.
  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock;
  std::shared_ptr<paper::ScriptedMarket> market;
  std::shared_ptr<paper::PaperBroker> paper;
  std::shared_ptr<BrokerRouter> router;
  std::shared_ptr<OrderService> service;
};

TEST_F(OrderServiceTest, APaperLimitOrderWorks) {
  // The ask is 20000.25, so a buy at 19990.00 cannot fill and stays working.
  auto out = submit(input(Side::buy, "1", OrderType::limit, "19990.00"));
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->order.status, core::OrderStatus::working);
  EXPECT_EQ(submit_summary(*out), "BUY 1 NQZ6 LMT · Working");
  // A filled market order, and one with a bracket.
  auto filled = submit(with_stop_ticks(input(Side::buy, "1"), 8));
  ASSERT_TRUE(filled) << filled.error().message;
  EXPECT_EQ(submit_summary(*filled), "BUY 1 NQZ6 MKT · filled at 20000.25 · bracket");
}

TEST_F(OrderServiceTest, TheTicketRefusesWhatCannotBeSent) {
  struct Case {
    io::OrderInput in;
    host::ToolErrorCode code;
    std::string_view message;
  };
  // 20000.10 lies between the ticks at 20000.00 and 20000.25. It is refused and not rounded to
  // either.
  auto off_tick = input(Side::buy, "1", OrderType::limit, "20000.10");
  auto no_price = input(Side::buy, "1", OrderType::limit);
  auto exit_with_bracket = with_stop_ticks(input(Side::sell, "1"), 8);
  exit_with_bracket.reduce_only = true;
  auto empty_bracket = input(Side::sell, "1");
  empty_bracket.reduce_only = true;
  empty_bracket.bracket = core::Bracket{};
  auto unknown = input(Side::buy, "1");
  unknown.instrument = "ZZZZ";
  auto venue = input(Side::buy, "1");
  // The venue decides the answer: "ZZZZ" without one is an unknown instrument, while a symbol at a
  // venue that no connection covers says that nobody serves it now.
  venue.instrument = "ZZZZ9.XYZ";
  const Case cases[] = {
      {off_tick, host::ToolErrorCode::invalid_input,
       "Paper (Corvane Paper): BUY 1 NQZ6 LMT 20000.10 DAY: price 20000.10 is not a multiple of tick 0.25"},
      {no_price, host::ToolErrorCode::invalid_input,
       "Paper (Corvane Paper): BUY 1 NQZ6 LMT DAY: LMT order requires a limit price"},
      {exit_with_bracket, host::ToolErrorCode::invalid_input,
       "Paper (Corvane Paper): a reduce-only order closes a position: it takes no bracket"},
      // An empty bracket is no bracket: the exit passes the ticket, and the paper check
      // finds no position to reduce.
      {empty_bracket, host::ToolErrorCode::rejected,
       "Paper (Corvane Paper): Reduce-only SELL on no position in NQZ6: it would add risk. Nothing sent."},
      {unknown, host::ToolErrorCode::not_found,
       "Paper (Corvane Paper): unknown instrument ZZZZ; try market.search_instruments"},
      {venue, host::ToolErrorCode::not_found, "Paper (Corvane Paper): no connection serves ZZZZ9 now"},
  };
  for (const auto& c : cases) {
    auto out = submit(c.in);
    ASSERT_FALSE(out) << c.message;
    EXPECT_EQ(out.error().message, c.message);
    EXPECT_EQ(out.error().code, c.code) << c.message;
  }
  auto nobody = input(Side::buy, "1");
  nobody.account_id = "nobody";
  // An unknown account has no title to put before the message, so this refusal lists the accounts
  // that exist.
  EXPECT_EQ(submit(nobody).error().message, "no account nobody; accounts: paper-main");
}

// Buy 1 NQ at 20,000.25 with a stop 16, 20 and 21 ticks away against a $100 a trade.
TEST_F(OrderServiceTest, RiskPerTradeIsMeasuredAtTheStop) {
  core::RiskLimits limits;
  limits.max_risk_per_trade = 100.0;
  set_limits(limits);
  struct Case {
    std::optional<std::uint32_t> ticks;
    core::CheckSeverity severity;
    std::string_view message;
  };
  // At $5 a tick, 16 ticks risk $80, 20 risk $100 and 21 risk $105. Meeting the limit exactly is
  // still a warning; one tick more blocks. With no stop there is nothing to measure, and that
  // blocks as well.
  const Case cases[] = {
      {16, core::CheckSeverity::warn, "This stop risks $80 of your $100 a trade."},
      {20, core::CheckSeverity::warn, "This stop risks $100 of your $100 a trade."},
      {21, core::CheckSeverity::block, "This stop risks $105: over your $100 a trade."},
      {std::nullopt, core::CheckSeverity::block, "No stop: your $100 a trade is measured at the stop. Add one."},
  };
  for (const auto& c : cases) {
    auto in = c.ticks ? with_stop_ticks(input(Side::buy, "1"), *c.ticks) : input(Side::buy, "1");
    auto checks = preview_checks(in);
    ASSERT_FALSE(checks.empty()) << c.message;
    // The check of the limit is read from the end of the list, where the service puts its own
    // checks after the others.
    EXPECT_EQ(checks.back().message, c.message);
    EXPECT_EQ(checks.back().severity, c.severity) << c.message;
  }
  auto refused = submit(with_stop_ticks(input(Side::buy, "1"), 21));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Paper (Corvane Paper): This stop risks $105: over your $100 a trade.");
  // The message is for the trader; the code in the details is the stable name by which a caller
  // can tell which limit refused the order.
  EXPECT_EQ(refused.error().details->as_object().find("code")->as_string(), "limit_risk_per_trade");
  EXPECT_TRUE(drive(io, paper->orders(core::AccountId("paper-main")))->empty());  // nothing sent
  // A warning does not stop an order: the stop at 16 ticks warned about $80 in the preview above,
  // and the submit goes through.
  EXPECT_TRUE(submit(with_stop_ticks(input(Side::buy, "1"), 16)));
}

TEST_F(OrderServiceTest, ThePositionLimitCountsWorkingOrdersAtTheirWorst) {
  ASSERT_TRUE(submit(input(Side::buy, "2", OrderType::market, {}, "MNQZ6.CME")));  // long 2
  core::RiskLimits limits;
  limits.max_position_qty = 3;
  set_limits(limits);
  // Long 2 plus 2 more makes 4, over the limit of 3. What is measured is the position after the
  // fill, not the size of the order.
  EXPECT_EQ(submit(input(Side::buy, "2", OrderType::market, {}, "MNQZ6.CME")).error().message,
            "Paper (Corvane Paper): That holds 4 contracts: over your 3 contracts.");
  EXPECT_TRUE(preview_checks(input(Side::sell, "2", OrderType::market, {}, "MNQZ6.CME")).empty());  // an exit: no checks at all
  EXPECT_TRUE(preview_checks(input(Side::sell, "5", OrderType::market, {}, "MNQZ6.CME")).empty());  // opens 3: within the limit

  // Stacked entries: each alone stays within the limit, together they would not.
  auto stacked = submit(input(Side::buy, "1", OrderType::limit, "19990.00", "MNQZ6.CME"));
  ASSERT_TRUE(stacked);
  EXPECT_EQ(submit(input(Side::buy, "1", OrderType::limit, "19980.00", "MNQZ6.CME")).error().message,
            "Paper (Corvane Paper): That holds 4 contracts: over your 3 contracts.");

  // Two sells that each only close the long would together turn it short.
  ASSERT_TRUE(drive(io, service->guarded()->cancel_guarded(core::AccountId("paper-main"), stacked->order.id)));
  limits.max_position_qty = 1;
  set_limits(limits);
  // The long of 2 is already over the new limit of 1, yet the sell is accepted because it brings
  // the position down to zero.
  ASSERT_TRUE(submit(input(Side::sell, "2", OrderType::limit, "20100.00", "MNQZ6.CME")));
  // If both sells fill, 2 less 2 less 2 leaves a short of 2. The first sell has to be counted as
  // filled, otherwise this second one would look like a plain exit.
  EXPECT_EQ(submit(input(Side::sell, "2", OrderType::limit, "20110.00", "MNQZ6.CME")).error().message,
            "Paper (Corvane Paper): That holds 2 contracts: over your 1 contract.");
}

TEST_F(OrderServiceTest, TheRateGuardCountsOnlyOpeningOrders) {
  // The fake clock stands still, so all the orders fall at the same instant and share one second.
  // Six are accepted and the next one trips the guard.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(submit(input(Side::buy, "1", OrderType::limit, "19990.00", "MNQZ6.CME"))) << i;
  auto paused = submit(input(Side::buy, "1", OrderType::limit, "19990.00", "MNQZ6.CME"));
  ASSERT_FALSE(paused);
  // The pause runs from the refused order: 14:30:00 plus ten seconds gives the 14:30:10 in the
  // text.
  EXPECT_EQ(paused.error().message,
            "Paper (Corvane Paper): Too many orders: more than 6 in a second. New entries pause for 10 s, until "
            "14:30:10. Exits, stops, targets and cancels still go. Nothing sent.");
}

TEST_F(OrderServiceTest, ModifyAndCancel) {
  const core::AccountId main("paper-main");
  auto limit = submit(input(Side::buy, "1", OrderType::limit, "19990.00"));
  ASSERT_TRUE(limit);
  // The last three fields are quantity, limit price and stop price. With all of them empty the
  // call is refused before it can become a change that does nothing.
  io::ModifyOrderInput nothing{"paper-main", limit->order.id, {}, {}, {}};
  EXPECT_EQ(drive(io, service->modify(nothing)).error().message,
            "Paper (Corvane Paper): nothing to change: give qty, limitPrice or stopPrice");
  io::ModifyOrderInput missing{"paper-main", core::OrderId("ord_none"), {}, {}, {}};
  EXPECT_EQ(drive(io, service->modify(missing)).error().message,
            "Paper (Corvane Paper): order ord_none not found on paper-main");
  io::ModifyOrderInput move{"paper-main", limit->order.id, {}, core::Price(dec("19995.00")), {}};
  auto moved = drive(io, service->modify(move));
  ASSERT_TRUE(moved) << moved.error().message;
  // The price comes back from the order after the move, with both decimals, so the change has
  // reached the broker's copy and not just the request.
  EXPECT_EQ(moved->request.limit_price->to_string(), "19995.00");

  auto cancelled = drive(io, service->cancel(io::CancelOrderInput{"paper-main", limit->order.id}));
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, core::OrderStatus::cancelled);
  auto again = drive(io, service->cancel(io::CancelOrderInput{"paper-main", limit->order.id}));
  EXPECT_EQ(again.error().message, "Paper (Corvane Paper): The order is already cancelled.");
  EXPECT_EQ(again.error().code, host::ToolErrorCode::conflict);
}

// With a $100 a trade: a larger entry, an entry moved away from a stop that stays (it has
// filled in part), and a protective stop moved away are weighed; a tighter stop is not.
TEST_F(OrderServiceTest, ChangesThatAddRiskAreWeighed) {
  const core::AccountId main("paper-main");
  core::RiskLimits limits;
  limits.max_risk_per_trade = 100.0;
  set_limits(limits);
  auto entry = submit(with_stop_ticks(input(Side::buy, "1", OrderType::limit, "19990.00"), 16));  // risks $80
  ASSERT_TRUE(entry) << entry.error().message;
  // Two contracts at the same 16 ticks risk twice $80. The change is weighed as the whole order
  // after it, not as the one contract added.
  io::ModifyOrderInput larger{"paper-main", entry->order.id, core::Qty(dec("2")), {}, {}};
  EXPECT_EQ(drive(io, service->modify(larger)).error().message,
            "Paper (Corvane Paper): This stop risks $160: over your $100 a trade.");
  // Unfilled, the leg moves with the entry: the same risk, not refused.
  io::ModifyOrderInput lower{"paper-main", entry->order.id, {}, core::Price(dec("19980.00")), {}};
  EXPECT_TRUE(drive(io, service->modify(lower)));

  // A filled long with its stop 4 points down ($80): moved 2 points farther, $120.
  auto filled = submit(with_stop_ticks(input(Side::buy, "1"), 16));
  ASSERT_TRUE(filled);
  ASSERT_EQ(filled->bracket.size(), 1u);
  const auto& stop = filled->bracket.front();
  // 19994.25 is 6 points below the entry, and 6 times $20 is $120. The refusal also tells where
  // the stop remains, so the trader knows that protection is still in place.
  io::ModifyOrderInput away{"paper-main", stop.id, {}, {}, core::Price(dec("19994.25"))};
  EXPECT_EQ(drive(io, service->modify(away)).error().message,
            "Paper (Corvane Paper): The stop there risks $120 from your entry: over your $100 a trade. The stop "
            "stays at 19,996.25.");
  // 19998.25 leaves 2 points or $40 of risk. The refused move before it has not blocked the stop
  // from being changed.
  io::ModifyOrderInput tighter{"paper-main", stop.id, {}, {}, core::Price(dec("19998.25"))};
  EXPECT_TRUE(drive(io, service->modify(tighter)));
}

TEST_F(OrderServiceTest, APreviewSendsNothingAndShowsTheLimitsAfterTheBrokersChecks) {
  auto ticket = drive(io, service->order_ticket(input(Side::buy, "2", OrderType::limit, "19990.00"), std::nullopt));
  ASSERT_TRUE(ticket);
  // Asks the router directly, past the service, for the broker's own checks. They are the
  // baseline: without limits the service must add nothing to them.
  auto broker_only = drive(io, router->preview(ticket->request));
  ASSERT_TRUE(broker_only);
  auto plain = drive(io, service->preview(input(Side::buy, "2", OrderType::limit, "19990.00")));
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->checks, broker_only->checks);

  core::RiskLimits limits;
  limits.max_order_qty = 1;
  set_limits(limits);
  auto refused = drive(io, service->preview(input(Side::buy, "2", OrderType::limit, "19990.00")));
  ASSERT_TRUE(refused) << refused.error().message;
  // Exactly one more check than the broker gave, and it is the last. A refusal by a limit is still
  // a successful preview, with the block shown among its checks.
  ASSERT_EQ(refused->checks.size(), broker_only->checks.size() + 1);
  EXPECT_EQ(refused->checks.back().code, "limit_order_qty");
  EXPECT_EQ(refused->checks.back().severity, core::CheckSeverity::block);
  auto orders = drive(io, router->orders(core::AccountId("paper-main")));
  ASSERT_TRUE(orders);
  EXPECT_TRUE(orders->empty());

  // What a submit refuses before sending, the preview refuses the same way.
  auto bad = with_stop_ticks(input(Side::sell, "1"), 8);
  bad.reduce_only = true;
  auto unknown = input(Side::buy, "1");
  unknown.account_id = "nope";
  for (const auto& in : {bad, unknown}) {
    auto p = drive(io, service->preview(in));
    auto s = submit(in);
    ASSERT_FALSE(p);
    ASSERT_FALSE(s);
    EXPECT_EQ(p.error().code, s.error().code);
    EXPECT_EQ(p.error().message, s.error().message);
  }
  EXPECT_EQ(drive(io, service->preview(unknown)).error().code, host::ToolErrorCode::not_found);
}

// A fat-fingered price (a sell limit at -100 would fill at the market) is stopped before
// the broker or the limits see it: the preview holds it as its one failed check, the draft
// and the submit are refused, a move to it is refused, and nothing is sent.
TEST_F(OrderServiceTest, APriceNoMarketCanMeanStopsEveryRoad) {
  struct Case {
    io::OrderInput in;
    std::string_view why;
  };
  // Builds a sell stop and sets its price by hand, since the input helper takes just a limit
  // price.
  auto stop_at = [](std::string_view price) {
    auto in = input(Side::sell, "1", OrderType::stop);
    in.stop_price = core::Price(dec(price));
    return in;
  };
  // The entry itself has a good price, so what gets refused is the stop inside the bracket.
  auto stop_loss_at = [](std::string_view price) {
    auto in = input(Side::buy, "1", OrderType::limit, "19990.00");
    core::Bracket b;
    b.stop_loss = core::Price(dec(price));
    in.bracket = b;
    return in;
  };
  const Case cases[] = {
      {input(Side::sell, "1", OrderType::limit, "-100"), "SELL 1 NQZ6 LMT -100 DAY: limit price must be above zero, got -100"},
      {input(Side::buy, "1", OrderType::limit, "0"), "BUY 1 NQZ6 LMT 0 DAY: limit price must be above zero, got 0"},
      {input(Side::buy, "1", OrderType::limit, "19990.10"),
       "BUY 1 NQZ6 LMT 19990.10 DAY: price 19990.10 is not a multiple of tick 0.25"},
      {stop_at("-5"), "SELL 1 NQZ6 STP -5 DAY: stop price must be above zero, got -5"},
      {stop_loss_at("0"), "BUY 1 NQZ6 LMT 19990.00 DAY: stop loss price must be above zero, got 0"},
  };
  for (const auto& c : cases) {
    // By default a bad price does not make the preview fail: it answers with a ticket that carries
    // one blocking check, so the form can still show the order.
    auto shown = drive(io, service->preview(c.in));
    ASSERT_TRUE(shown) << c.why << ": " << shown.error().message;
    ASSERT_EQ(shown->checks.size(), 1u) << c.why;
    EXPECT_EQ(shown->checks[0].code, "invalid_price");
    EXPECT_EQ(shown->checks[0].severity, core::CheckSeverity::block);
    // The expected text is split at its first ": ". The front, such as "SELL 1 NQZ6 LMT -100 DAY",
    // is the restatement, and the rest is the check's message with ". Nothing sent." added.
    EXPECT_EQ(shown->checks[0].message, std::string(c.why.substr(c.why.find(": ") + 2)) + ". Nothing sent.");
    EXPECT_EQ(shown->restatement, c.why.substr(0, c.why.find(": ")));
    EXPECT_EQ(shown->est_price, std::nullopt) << "nothing was weighed";

    const std::string refusal = "Paper (Corvane Paper): " + std::string(c.why);
    // With BadPrices::refused the same call fails instead, with the very message a submit gives,
    // and leaves no ticket behind for a draft.
    auto drafted = drive(io, service->preview(c.in, OrderService::BadPrices::refused));
    ASSERT_FALSE(drafted) << c.why;
    EXPECT_EQ(drafted.error().message, refusal);
    auto sent = submit(c.in);
    ASSERT_FALSE(sent) << c.why;
    EXPECT_EQ(sent.error().code, host::ToolErrorCode::invalid_input);
    EXPECT_EQ(sent.error().message, refusal);
  }

  // One good order is needed as the target of the moves below. It is also the order that must be
  // left alone at the end.
  auto working = submit(input(Side::buy, "1", OrderType::limit, "19990.00"));
  ASSERT_TRUE(working) << working.error().message;
  // Each message restates the order as it would be after the move. A stop price given to a limit
  // order is shown before the limit and refused for its own value.
  const struct {
    std::optional<std::string_view> limit, stop;
    std::string_view why;
  } moves[] = {
      {"-5", {}, "Paper (Corvane Paper): BUY 1 NQZ6 LMT -5 DAY: limit price must be above zero, got -5"},
      {"0", {}, "Paper (Corvane Paper): BUY 1 NQZ6 LMT 0 DAY: limit price must be above zero, got 0"},
      {"19990.30", {}, "Paper (Corvane Paper): BUY 1 NQZ6 LMT 19990.30 DAY: price 19990.30 is not a multiple of tick 0.25"},
      {{}, "-1", "Paper (Corvane Paper): BUY 1 NQZ6 LMT -1 19990.00 DAY: stop price must be above zero, got -1"},
  };
  for (const auto& m : moves) {
    io::ModifyOrderInput change{"paper-main", working->order.id, {}, {}, {}};
    if (m.limit) change.limit_price = core::Price(dec(*m.limit));
    if (m.stop) change.stop_price = core::Price(dec(*m.stop));
    auto moved = drive(io, service->modify(change));
    ASSERT_FALSE(moved) << m.why;
    EXPECT_EQ(moved.error().message, m.why);
    EXPECT_EQ(moved.error().code, host::ToolErrorCode::invalid_input);
  }
  auto orders = drive(io, router->orders(core::AccountId("paper-main")));
  ASSERT_TRUE(orders);
  ASSERT_EQ(orders->size(), 1u) << "only the good order went out";
  // None of the refused moves changed anything: the order still has the price it was sent with.
  EXPECT_EQ(orders->front().request.limit_price->to_string(), "19990.00");
}

TEST_F(OrderServiceTest, TheContractAnAccountTrades) {
  auto month = core::ContractMonth::parse("2026-12");
  // The fields are account, instrument, exchange, root and month. An instrument with a root means
  // the contract of that root in the same month; without an instrument the exchange, root and
  // month are needed together.
  struct Case {
    io::ContractForInput in;
    std::optional<std::string> instrument;  // none: refused
  } cases[] = {
      {{"paper-main", "NQZ6.CME", {}, {}, {}}, "NQZ6.CME"},
      {{"paper-main", "nqz6.cme", {}, "MNQ", {}}, "MNQZ6.CME"},
      {{"paper-main", {}, "CME", "NQ", month}, "NQZ6.CME"},
      {{"paper-main", "ZZZ9.CME", {}, {}, {}}, std::nullopt},
      {{"paper-main", {}, "CME", "NQ", {}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto out = drive(io, service->contract_for(c.in));
    // A contract that cannot be named is an answer with refused filled in, not a failed call.
    // Errors are kept for input that asks for nothing and for unknown accounts, as the last two
    // expectations show.
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->account, "Paper (Corvane Paper)");
    if (c.instrument) {
      ASSERT_TRUE(out->instrument) << out->refused.value_or("");
      EXPECT_EQ(out->instrument->id.str(), *c.instrument);
      EXPECT_TRUE(out->spec);
      EXPECT_FALSE(out->refused);
    } else {
      EXPECT_FALSE(out->instrument);
      ASSERT_TRUE(out->refused);
      // Searching backwards from position 0 can match just at the start, so this tests that the
      // refusal begins with the account's title.
      EXPECT_EQ(out->refused->rfind("Paper (Corvane Paper)", 0), 0u) << *out->refused;
    }
  }
  EXPECT_EQ(drive(io, service->contract_for({"paper-main", {}, {}, {}, {}})).error().code,
            host::ToolErrorCode::invalid_input);
  EXPECT_EQ(drive(io, service->contract_for({"nope", "NQZ6.CME", {}, {}, {}})).error().code,
            host::ToolErrorCode::not_found);
}

// A market-data connection that names contracts by ids of its own, as a Rithmic login
// does: NQ's front month NQZ6, the expired NQZ5, and MNQ's December.
std::shared_ptr<corvane::testing::ScriptedMarketProvider> rithmic_like_market() {
  auto fake = std::make_shared<corvane::testing::ScriptedMarketProvider>("rithmic-fake");
  // What a user may type and the id it leads to. NQH7 is listed as a contract below but not
  // reachable from here, until a test points "NQ" at it to play the roll.
  fake->typed = {{"NQ", "NQZ6.CME-RITHMIC"},   {"NQZ6", "NQZ6.CME-RITHMIC"}, {"NQZ6.CME", "NQZ6.CME-RITHMIC"},
                 {"NQZ5", "NQZ5.CME-RITHMIC"}, {"MNQ", "MNQZ6.CME-RITHMIC"}};
  const std::pair<std::string, core::CalendarDate> listed[] = {{"NQZ6", {2026, 12, 18}},
                                                                {"NQZ5", {2025, 12, 19}},
                                                                {"MNQZ6", {2026, 12, 18}},
                                                                {"NQH7", {2027, 3, 19}}};
  for (const auto& [symbol, expiry] : listed) {
    // Tick size and value come from the built-in table under the plain exchange id. The id and the
    // expiry are then replaced, so the contract trades like the real one under the connection's
    // own name.
    auto spec = *core::spec_from_root_table(*core::InstrumentId::from_str(symbol + ".CME"));
    spec.instrument = *core::InstrumentId::from_str(symbol + ".CME-RITHMIC");
    spec.expiry = expiry;
    fake->contracts.emplace(spec.instrument.str(), spec);
  }
  // The capture copies the contracts as they are now. A test that changes fake->contracts later
  // would not change these answers.
  fake->instrument_answer = [listed = fake->contracts](core::InstrumentId id) -> market::MarketResult<core::Instrument> {
    auto it = listed.find(id.str());
    if (it == listed.end()) return std::unexpected(market::MarketError::unknown_instrument(id.str()));
    core::Instrument i;
    i.id = id;
    i.symbol = std::string(id.symbol());
    i.exchange = "CME";
    i.root = it->second.root;
    i.asset_class = core::AssetClass::future;
    i.expiry = it->second.expiry;
    // Set even for the expired NQZ5, so a test that sees it turned down knows that the expiry date
    // decided and not this flag.
    i.tradable = true;
    return i;
  };
  return fake;
}

// Every form of a contract is the one instrument the connection names, on paper and on a
// Rithmic account alike; what names none is refused once, clearly.
TEST_F(OrderServiceTest, EveryFormOfAContractIsOneInstrument) {
  // A second connection beside paper, with an account of its own, so the same spellings can be
  // tried on both.
  auto rithmic = std::make_shared<testing::FakeConnection>("rtest", "Rithmic Test", core::Environment::sim);
  rithmic->add_account("rtest-a", core::Environment::sim);
  ASSERT_TRUE(router->add(rithmic));
  auto markets = std::make_shared<market::MarketRouter>();
  auto fake = rithmic_like_market();
  markets->add_provider(fake);
  // From here on names are resolved through the market connection, and the ids gain its ending.
  // Without it the service would go by the paper market alone.
  service->set_market_router(markets);

  struct Case {
    std::string typed;
    std::string want;  // the instrument, or the end of the refusal
    bool refused = false;
  } cases[] = {
      {"NQ", "NQZ6.CME-RITHMIC"},
      {"nq", "NQZ6.CME-RITHMIC"},
      {"NQZ6", "NQZ6.CME-RITHMIC"},
      {"NQZ6.CME", "NQZ6.CME-RITHMIC"},
      {"NQZ6.CME-RITHMIC", "NQZ6.CME-RITHMIC"},
      {" nqz6.cme-rithmic ", "NQZ6.CME-RITHMIC"},
      {"ZQ", "unknown instrument ZQ; try market.search_instruments", true},
      {"NQZ6.XYZ", "no connection serves NQZ6 now", true},
      {"NQZ5", "NQZ5 expired on 2025-12-19: it takes no new orders. Nothing sent.", true},
  };
  for (const std::string account : {"paper-main", "rtest-a"}) {
    for (const auto& c : cases) {
      auto in = input(Side::buy, "1", OrderType::limit, "19990.00", c.typed);
      in.account_id = account;
      auto ticket = drive(io, service->order_ticket(in, std::nullopt));
      if (!c.refused) {
        ASSERT_TRUE(ticket) << account << " " << c.typed << ": " << ticket.error().message;
        EXPECT_EQ(ticket->request.instrument.str(), c.want) << account << " " << c.typed;
        continue;
      }
      ASSERT_FALSE(ticket) << account << " " << c.typed;
      // Once, naming the account.
      const auto title = drive(io, service->accounts().account_title(core::AccountId(account)));
      EXPECT_EQ(ticket.error().message, title + ": " + c.want) << account;
    }
  }
  // What contract_for answers, submit takes.
  auto named = drive(io, service->contract_for({"rtest-a", "NQ", {}, {}, {}}));
  ASSERT_TRUE(named && named->instrument) << (named ? named->refused.value_or("") : named.error().message);
  EXPECT_EQ(named->instrument->id.str(), "NQZ6.CME-RITHMIC");
  // wanted is the contract as the exchange knows it, without the connection's ending, so it can be
  // matched across connections.
  EXPECT_EQ(named->wanted->to_string(), core::ExchangeContract::make("CME", "NQ", core::ContractMonth::parse("2026-12")).to_string());
  auto in = input(Side::buy, "1", OrderType::limit, "19990.00", named->instrument->id.str());
  in.account_id = "rtest-a";
  EXPECT_TRUE(drive(io, service->order_ticket(in, std::nullopt)));
  // The family sibling of the front month, as the connection names it.
  auto micro = drive(io, service->contract_for({"paper-main", "NQ", {}, "MNQ", {}}));
  ASSERT_TRUE(micro && micro->instrument) << (micro ? micro->refused.value_or("") : micro.error().message);
  EXPECT_EQ(micro->instrument->id.str(), "MNQZ6.CME-RITHMIC");

  // The front month is asked afresh every time: it moves on at the roll.
  fake->typed["NQ"] = "NQH7.CME-RITHMIC";
  EXPECT_EQ(drive(io, service->contract_for({"paper-main", "NQ", {}, {}, {}}))->instrument->id.str(),
            "NQH7.CME-RITHMIC");
  // A connection that cannot answer yet is no proof that the contract does not exist. The reason
  // is passed on, and "unknown instrument" would be wrong here.
  fake->resolve_error = market::MarketError::unavailable("rithmic-fake is logging in");
  EXPECT_EQ(drive(io, service->contract_for({"paper-main", "ES", {}, {}, {}}))->refused,
            "Paper (Corvane Paper) cannot name ES now: rithmic-fake is logging in");
}

// A replay instrument is refused before anything asks the account or a broker, by
// submit and preview alike; a live instrument still goes through.
TEST_F(OrderServiceTest, AReplayInstrumentTakesNoOrders) {
  auto markets = std::make_shared<market::MarketRouter>();
  // The scripted provider is added before the replay one, so live contracts and replays are served
  // side by side, as the last submit needs.
  markets->add_provider(rithmic_like_market());
  auto replays = std::make_shared<market::Replays>(nullptr, nullptr, clock, nullptr);
  market::install_replay_provider(*markets, replays);
  service->set_market_router(markets);
  auto day = std::make_shared<market::ReplayDay>();
  day->contract = "NQZ6.CME";
  // The first replay of NQZ6.CME goes by the name NQZ6-R1.CME, which is the instrument the orders
  // below try to trade.
  ASSERT_TRUE(replays->create(day, 0, 1, false));

  // The unknown account gets the same refusal as the good one and not "no account", which shows
  // that the instrument is looked at first.
  for (const std::string account : {"paper-main", "no-such-account"}) {
    auto in = input(Side::buy, "1", OrderType::market, {}, " nqz6-r1.cme ");
    in.account_id = account;
    auto sent = submit(in);
    ASSERT_FALSE(sent) << account;
    EXPECT_EQ(sent.error().code, host::ToolErrorCode::rejected);
    EXPECT_EQ(sent.error().message, "NQZ6-R1.CME replays a saved day: it takes no orders");
    EXPECT_EQ(drive(io, service->preview(in)).error().message, sent.error().message);
  }
  EXPECT_TRUE(drive(io, paper->orders(core::AccountId("paper-main")))->empty());
  // NQZ6.CME becomes NQZ6.CME-RITHMIC on its way in, so the price has to stand under that id. The
  // fixture's own quotes are for the plain one.
  quote("NQZ6.CME-RITHMIC", "20000.00", "20000.25");
  EXPECT_TRUE(submit(input(Side::buy, "1", OrderType::market, {}, "NQZ6.CME")));
}

// One position whatever the spelling: a flatten by any form closes it.
TEST_F(OrderServiceTest, AFlattenBySpellingClosesTheOnePosition) {
  auto markets = std::make_shared<market::MarketRouter>();
  markets->add_provider(rithmic_like_market());
  service->set_market_router(markets);
  quote("NQZ6.CME-RITHMIC", "20000.00", "20000.25");
  // The buy is always spelled "nq" and the flatten differently each time. If either stayed under
  // its own spelling, the position would not be found and would remain open.
  for (const std::string spelling : {"NQZ6.CME", "NQZ6", "NQ", "NQZ6.CME-RITHMIC"}) {
    auto bought = submit(input(Side::buy, "1", OrderType::market, {}, "nq"));
    ASSERT_TRUE(bought) << bought.error().message;
    // Checked before the flatten, because an order that was not filled would leave no position and
    // the final check would pass without proving anything.
    ASSERT_EQ(bought->order.status, core::OrderStatus::filled) << spelling;
    io::AccountScopeInput scope;
    scope.account_id = "paper-main";
    scope.instrument = spelling;
    auto flat = drive(io, service->flatten(scope));
    ASSERT_TRUE(flat) << spelling << ": " << flat.error().message;
    EXPECT_TRUE(drive(io, paper->positions(core::AccountId("paper-main")))->empty()) << spelling;
  }
}

// The paper broker's market in a running runtime: the serving connection's contracts,
// quotes and prints, through follow streams; the development market only for what no
// connection serves.
TEST_F(OrderServiceTest, TheMarketAccessReadsTheServingConnection) {
  auto markets = std::make_shared<market::MarketRouter>();
  auto fake = rithmic_like_market();
  // The last argument is the development market, the fallback for contracts that no connection
  // serves. It goes quiet as soon as the provider below serves them.
  auto access = MarketAccess::create(io.get_executor(), markets, clock, market);
  const auto nqz6 = *core::InstrumentId::from_str("NQZ6.CME-RITHMIC");
  // No connection yet: the development market answers.
  auto dev = drive(io, access->contract(*core::InstrumentId::from_str("NQZ6.CME")));
  ASSERT_TRUE(dev) << dev.error().text;
  EXPECT_EQ(access->price_problem(*core::InstrumentId::from_str("NQZ6.CME")), std::nullopt);

  markets->add_provider(fake);
  auto current = drive(io, access->contract(nqz6));
  ASSERT_TRUE(current) << current.error().text;
  EXPECT_TRUE(current->tradable);
  EXPECT_EQ(current->spec.expiry, (core::CalendarDate{2026, 12, 18}));
  // The clock stands at December 2026 and NQZ5 expired in December 2025. The contract is still
  // described, so an old position can be understood, but it is not tradable.
  auto expired = drive(io, access->contract(*core::InstrumentId::from_str("NQZ5.CME-RITHMIC")));
  ASSERT_TRUE(expired);
  EXPECT_FALSE(expired->tradable);
  // Served now: the development market no longer stands in front of the connection.
  EXPECT_EQ(drive(io, access->contract(*core::InstrumentId::from_str("NQZ6.CME"))).error().kind,
            market::MarketError::Kind::unknown_instrument);

  auto quotes = access->quote_stream(nqz6);
  auto prints = access->print_stream(nqz6);
  ASSERT_TRUE(quotes && prints);
  // Opening the streams brings no price by itself: until the connection sends one, the current
  // quote is empty and not zero.
  EXPECT_EQ(access->current_quote(nqz6), std::nullopt);
  auto q = broker::testing::quote_of("NQZ6.CME-RITHMIC", clock->utc_now(), "21000.00", "21000.25");
  // push_quote reports whether a feed is open to take it. The pump subscribes on the loop, so the
  // push is tried again until it is accepted.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return fake->push_quote(nqz6.str(), q); }));
  std::optional<core::Quote> got;
  ASSERT_TRUE(corvane::testing::run_until(io, [&] {
    // The stream can carry other items than quotes. Those are passed over, and the loop goes on
    // until a real quote has arrived.
    if (auto r = quotes->try_recv(); r && std::holds_alternative<core::Quote>(*r)) got = std::get<core::Quote>(*r);
    return got.has_value();
  }));
  EXPECT_EQ(got->ask, q.ask);
  EXPECT_EQ(access->current_quote(nqz6)->ask, q.ask);
  EXPECT_EQ(access->last_data_time(nqz6), q.ts);

  // One nanosecond after the quote, so the print is the newer of the two and last_data_time has to
  // move from the quote's time to this one.
  core::Print print = corvane::testing::print_at(clock->utc_now().ns + 1, 20999);
  print.instrument = nqz6.str();
  ASSERT_TRUE(fake->push_print(nqz6.str(), print));
  std::optional<paper::MarketPrint> traded;
  ASSERT_TRUE(corvane::testing::run_until(io, [&] {
    if (auto r = prints->try_recv(); r && std::holds_alternative<paper::MarketPrint>(*r))
      traded = std::get<paper::MarketPrint>(*r);
    return traded.has_value();
  }));
  EXPECT_EQ(traded->instrument, nqz6);
  EXPECT_EQ(traded->price, print.price);
  EXPECT_EQ(access->last_data_time(nqz6), (core::Timestamp{print.time}));

  // A dropped feed, then a login that went away: not live.
  ASSERT_TRUE(fake->push_print(nqz6.str(), market::FeedDisconnected{}));
  // The disconnect travels through the pump, so the problem appears after some turns of the loop
  // and not right after the push.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return access->price_problem(nqz6).has_value(); }));
  fake->set_logged_in(false, *markets);
  // The logged-out connection is reported in place of the dropped feed, as it is the cause a
  // trader can do something about.
  EXPECT_EQ(access->price_problem(nqz6), "The connection that serves NQZ6 is not logged in.");

  // Dropped, the access stops its pumps.
  { auto gone = std::move(*quotes); }
  { auto gone = std::move(*prints); }
  access.reset();
  // Gives the loop a turn after the reset so that the stopped pumps can finish while the provider
  // and the clock they used still exist.
  corvane::testing::run_ready(io);
}

// A preview asked of an instrument nobody follows yet keeps its quote pump running: the
// connection holds the quote from then on, so asking again does not subscribe anew and wait
// for a first quote every time.
TEST_F(OrderServiceTest, AskingTheLatestQuoteKeepsTheInstrumentsQuotesComing) {
  auto markets = std::make_shared<market::MarketRouter>();
  auto fake = rithmic_like_market();
  markets->add_provider(fake);
  auto access = MarketAccess::create(io.get_executor(), markets, clock, market);
  const auto nqz6 = *core::InstrumentId::from_str("NQZ6.CME-RITHMIC");
  // A refused push means that nobody has subscribed. It fixes the starting point, so the accepted
  // push below can be put down to the ask alone.
  ASSERT_FALSE(fake->push_quote(nqz6.str(), core::Quote{})) << "no quote feed before anyone asks";

  auto first = drive(io, access->latest_quote(nqz6));
  ASSERT_TRUE(first.has_value());
  auto q = broker::testing::quote_of("NQZ6.CME-RITHMIC", clock->utc_now(), "21000.00", "21000.25");
  // Pushed once and without waiting: the ask is over and no stream is held here, so the feed is
  // open just because the access kept it.
  ASSERT_TRUE(fake->push_quote(nqz6.str(), q)) << "the quote feed the ask opened is still open";
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return access->current_quote(nqz6).has_value(); }));
  EXPECT_EQ(access->current_quote(nqz6)->ask, q.ask);

  access.reset();
  corvane::testing::run_ready(io);
}

// Long 1 with its stop leg; an entry working on another instrument; a buy limit on NQ.
TEST_F(OrderServiceTest, CancelAllKeepsProtectionAndFlattenCloses) {
  const core::AccountId main("paper-main");
  // Fills at once, so its stop is live protection and no longer waits for an entry. That is the
  // order cancel_all has to leave alone.
  auto filled = submit(with_stop_ticks(input(Side::buy, "1"), 16));
  ASSERT_TRUE(filled);
  ASSERT_EQ(filled->bracket.size(), 1u);
  auto add = submit(input(Side::buy, "1", OrderType::limit, "19990.00"));
  auto other = submit(input(Side::buy, "1", OrderType::limit, "19990.00", "MNQZ6.CME"));
  ASSERT_TRUE(add && other);

  // The empty instrument means the whole account, and the last field asks to keep protective
  // orders. Both entries go, on either contract, listed in the order they were placed.
  io::CancelAllInput keep{"paper-main", std::nullopt, true};
  auto kept = drive(io, service->cancel_all(keep));
  ASSERT_TRUE(kept) << kept.error().message;
  ASSERT_EQ(kept->cancelled.size(), 2u);
  EXPECT_EQ(kept->cancelled[0].id, add->order.id);
  EXPECT_EQ(kept->cancelled[1].id, other->order.id);
  EXPECT_EQ(paper->order(filled->bracket.front().id)->status, core::OrderStatus::working);

  // Flatten has a different aim: it closes the position itself, with one reduce-only order, so it
  // cannot turn the account to the other side.
  auto flat = drive(io, service->flatten(io::AccountScopeInput{"paper-main", std::nullopt}));
  ASSERT_TRUE(flat) << flat.error().message;
  EXPECT_TRUE(flat->flat);
  ASSERT_EQ(flat->closing.size(), 1u);
  EXPECT_EQ(flat->closing[0].status, core::OrderStatus::filled);
  EXPECT_TRUE(flat->closing[0].request.reduce_only);
  EXPECT_TRUE(drive(io, paper->positions(main))->empty());
  // Nothing left: an empty flatten is flat at once.
  auto again = drive(io, service->flatten(io::AccountScopeInput{"paper-main", std::nullopt}));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->closing.empty());
}

// A contract nobody knows, in an account that holds nothing under it: not flat, unknown.
TEST_F(OrderServiceTest, FlattenAndCancelAllOfAnUnknownInstrumentAreNotFound) {
  // The first pass resolves names without a market router and the second with one. The router
  // stays set in the service, so the order of the two matters.
  for (const bool routed : {false, true}) {
    if (routed) {
      auto markets = std::make_shared<market::MarketRouter>();
      markets->add_provider(rithmic_like_market());
      service->set_market_router(markets);
    }
    auto flat = drive(io, service->flatten(io::AccountScopeInput{"paper-main", std::string("XYZ")}));
    ASSERT_FALSE(flat) << routed;
    EXPECT_EQ(flat.error().code, host::ToolErrorCode::not_found) << routed;
    EXPECT_EQ(flat.error().message, "Paper (Corvane Paper): unknown instrument XYZ; try market.search_instruments") << routed;
    // Answering with an empty list would read as "nothing left to cancel" although the name was
    // perhaps mistyped, so this is an error as well.
    auto cancelled = drive(io, service->cancel_all(io::CancelAllInput{"paper-main", std::string("XYZ"), std::nullopt}));
    ASSERT_FALSE(cancelled) << routed;
    EXPECT_EQ(cancelled.error().code, host::ToolErrorCode::not_found) << routed;
  }
}

TEST_F(OrderServiceTest, ReverseClosesThenOpensTheOtherSide) {
  const core::AccountId main("paper-main");
  io::ReverseInput none{"paper-main", "NQZ6.CME", std::nullopt};
  auto nothing = drive(io, service->reverse(none));
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message, "Paper (Corvane Paper): No NQZ6 position to reverse. Nothing sent.");

  // A long of 2 with a stop. The stop belongs to the old side and has to go, or it could later
  // sell on top of the new short.
  auto long2 = submit(with_stop_ticks(input(Side::buy, "2", OrderType::market, {}, "MNQZ6.CME"), 16));
  ASSERT_TRUE(long2) << long2.error().message;
  io::ReverseInput in{"paper-main", "MNQZ6.CME", std::nullopt};
  auto out = drive(io, service->reverse(in));
  ASSERT_TRUE(out) << out.error().message;
  // Both sells fill at the bid of 20,000.00. The price shown is the one the new side was opened
  // at.
  EXPECT_EQ(out->summary, "Reversed long 2 MNQZ6 to short 2 at 20,000.00");
  ASSERT_EQ(out->cancelled.size(), 1u);  // the old side's stop
  // The reverse is two orders of 2 and not one of 4. The first may just close and the second
  // opens, so the position goes from 2 to 0 to -2.
  EXPECT_TRUE(out->closing.request.reduce_only);
  EXPECT_EQ(out->closing.request.side, Side::sell);
  EXPECT_EQ(out->closing.request.qty, core::Qty(dec("2")));
  EXPECT_FALSE(out->entry.request.reduce_only);
  EXPECT_EQ(out->entry.request.side, Side::sell);
  EXPECT_EQ(out->entry.request.qty, core::Qty(dec("2")));
  auto positions = *drive(io, paper->positions(main));
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0].qty, core::Qty(dec("-2")));
}

// The close went and filled; the new side's answer never came: it may be working, so the
// refusal must not say it was not sent.
TEST(OrderServiceReverse, AnUnknownNewSideIsNotCalledUnsent) {
  boost::asio::io_context io;
  auto fake = std::make_shared<broker::testing::FakeConnection>("paper");
  fake->add_account("A1", core::Environment::paper);
  fake->set_position("A1", "NQZ6.CME", 2);
  // The first submit, the close, succeeds and the second, the new short, fails. The fake still
  // records the failed one, which is why two are counted at the end.
  fake->fail_submits_after = 1;
  auto router = BrokerRouter::create(io.get_executor());
  ASSERT_TRUE(router->add(fake));
  auto made = broker::make_copying_orders(std::make_shared<GuardedBroker>(router),
                                              std::make_shared<async::FakeClock>(kT0),
                                              std::make_shared<paper::ScriptedMarket>()).service;
  auto& service = *made;
  auto out = drive(io, service.reverse(io::ReverseInput{"A1", "NQZ6.CME", std::nullopt}));
  ASSERT_FALSE(out);
  // outcome_unknown tells the caller to look before sending again: a plain failure would invite a
  // second short on top of one that may be working.
  EXPECT_EQ(out.error().code, host::ToolErrorCode::outcome_unknown);
  EXPECT_EQ(out.error().message.find("was not sent"), std::string::npos) << out.error().message;
  EXPECT_NE(out.error().message.find("Flat NQZ6, but whether the short went out is not known"), std::string::npos)
      << out.error().message;
  EXPECT_EQ(fake->submitted().size(), 2u);
}

// An entry that has filled in part leaves its stop leg where it is: moving the rest of
// the entry away from that stop adds risk and is weighed; moving it closer is not.
TEST(OrderServiceModify, APartFilledEntryMovedAwayFromItsStopIsWeighed) {
  boost::asio::io_context io;
  auto fake = std::make_shared<broker::testing::FakeConnection>("paper");
  fake->add_account("A1", core::Environment::paper);
  // Built by hand and placed in the fake, because the test needs an order caught halfway: 2
  // ordered, 1 filled and 1 still to come.
  core::Order entry;
  entry.id = core::OrderId("e1");
  entry.request.account_id = core::AccountId("A1");
  entry.request.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  entry.request.side = Side::buy;
  entry.request.qty = core::Qty(dec("2"));
  entry.request.order_type = OrderType::limit;
  entry.request.limit_price = core::Price(dec("19990.00"));
  entry.status = core::OrderStatus::partially_filled;
  entry.filled_qty = core::Qty(dec("1"));
  core::Order leg;
  leg.id = core::OrderId("s1");
  // Starts as a copy of the entry, so account, instrument and quantity agree. The copied limit
  // price must then be removed, or the stop would carry both prices.
  leg.request = entry.request;
  leg.request.side = Side::sell;
  leg.request.order_type = OrderType::stop;
  leg.request.limit_price.reset();
  leg.request.stop_price = core::Price(dec("19986.00"));
  leg.request.reduce_only = true;
  leg.role = core::OrderRole::stop_loss;
  // The link to the entry is what lets the service find this stop and measure the remaining
  // contract against it.
  leg.parent_id = entry.id;
  leg.status = core::OrderStatus::working;
  fake->put_order(entry);
  fake->put_order(leg);
  // One contract held, matching the filled part of the entry, so position and orders tell the same
  // story.
  fake->set_position("A1", "NQZ6.CME", 1);
  auto router = BrokerRouter::create(io.get_executor());
  ASSERT_TRUE(router->add(fake));
  auto made = broker::make_copying_orders(std::make_shared<GuardedBroker>(router),
                                              std::make_shared<async::FakeClock>(kT0),
                                              std::make_shared<paper::ScriptedMarket>()).service;
  auto& service = *made;
  core::LimitsSetting s;
  s.every.max_risk_per_trade = 100.0;
  service.set_limits(s);

  // The one contract left: 4 points ($80) from its stop now, 6 points ($120) at 19,992.
  io::ModifyOrderInput away{"A1", entry.id, {}, core::Price(dec("19992.00")), {}};
  auto refused = drive(io, service.modify(away));
  ASSERT_FALSE(refused);
  // The risk is taken from 19992.00 to the stop at 19986.00: 6 points times $20 for the one
  // contract left. Counting both contracts would have given $240.
  EXPECT_EQ(refused.error().message, "A1 name (Corvane Paper): This stop risks $120: over your $100 a trade.");
  // The refusal has to come before the broker is asked, so the fake must not have seen a change at
  // all.
  EXPECT_TRUE(fake->modified().empty());
  // At 19988.00 the stop is 2 points away, $40, less than the $80 it risks now. This one does
  // reach the broker.
  io::ModifyOrderInput closer{"A1", entry.id, {}, core::Price(dec("19988.00")), {}};
  EXPECT_TRUE(drive(io, service.modify(closer)));
  EXPECT_EQ(fake->modified().size(), 1u);
}

// The order went out; reading its legs afterwards failed: the call still answers the
// order, with an empty bracket.
TEST(OrderServicePlace, AFailedReadAfterTheSendStillAnswersTheOrder) {
  boost::asio::io_context io;
  auto fake = std::make_shared<broker::testing::FakeConnection>("paper");
  fake->add_account("A1", core::Environment::paper);
  // The market order stays open instead of filling at once, so the answer cannot lean on a fill
  // and has to come from the order itself.
  fake->fill_market_at_once = false;
  auto router = BrokerRouter::create(io.get_executor());
  ASSERT_TRUE(router->add(fake));
  auto made = broker::make_copying_orders(std::make_shared<GuardedBroker>(router),
                                              std::make_shared<async::FakeClock>(kT0),
                                              std::make_shared<paper::ScriptedMarket>()).service;
  auto& service = *made;
  core::OrderRequest r;
  r.account_id = core::AccountId("A1");
  r.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  r.qty = core::Qty(dec("1"));
  // Set after the setup and just before the call: the send works, and the reading of orders that
  // follows it fails.
  fake->fail_orders = true;
  // place takes a finished request, so none of the ticket's checks stand between this call and the
  // send.
  auto out = drive(io, service.place(r, std::nullopt));
  // Reporting an error here would be dangerous: the caller would take the order for unsent and
  // might send it again. The count of one submit below confirms that it really went out, and once.
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_TRUE(out->bracket.empty());
  EXPECT_EQ(fake->submitted().size(), 1u);
}

}  // namespace
}  // namespace corvane::broker::orders
