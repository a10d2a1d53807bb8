// The broker's topics as a new subscriber sees them, and the targets the order tools give
// the invoker (which account, and whether the call can only lower risk).
#include <gtest/gtest.h>

#include <algorithm>

#include <boost/asio/io_context.hpp>

#include "broker/copy/mirror/mirror.hpp"
#include "broker/copying_orders.hpp"
#include "broker/drive.hpp"
#include "broker/fake_connection.hpp"
#include "broker/orders/tools.hpp"
#include "broker/paper/market.hpp"
#include "broker/router.hpp"
#include "broker/topics.hpp"
#include "host/invoker.hpp"

namespace corvane::broker {
namespace {

using broker::testing::drive;
using core::json::Value;

// Drives the broker's topics and its tool registry over two fake connections behind one router:
// snapshots go through the topics, targets and runs through the registry. A fresh fixture for each
// test seeds account A1 on the first connection and B1 on the second, and error texts list the
// accounts in that order. The helpers run each operation to its end on the fixture's io_context,
// so the test bodies read as plain calls. Time comes from a fake clock that starts at kT0, so
// results that depend on the trading day do not vary with the real date.
const core::Timestamp kT0 = *core::Timestamp::parse("2026-12-15T19:30:00Z");

// Builds a reduce-only sell stop for 2 NQZ6 at 20550; callers choose the id, account and status.
// The side and price matter to the target cases: for a sell stop, a higher price is tighter and a
// lower one further away.
core::Order order(std::string id, std::string account, core::OrderStatus status) {
  core::Order o;
  o.id = core::OrderId(std::move(id));
  o.request.account_id = core::AccountId(std::move(account));
  o.request.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  o.request.side = core::Side::sell;
  o.request.qty = core::Qty(core::ExactDecimal(2));
  o.request.order_type = core::OrderType::stop;
  o.request.stop_price = core::Price(*core::parse_decimal_text("20550.00"));
  o.request.reduce_only = true;
  o.status = status;
  return o;
}

// The fixture keeps its own pointers to both connections, so a test can add orders, fills or
// positions, or make a read fail, after the router has taken them.
class BrokerToolsTest : public ::testing::Test {
 protected:
  BrokerToolsTest()
      : one(std::make_shared<testing::FakeConnection>("one")), two(std::make_shared<testing::FakeConnection>("two")) {
    one->add_account("A1", core::Environment::paper);
    two->add_account("B1", core::Environment::eval);
    one->put_order(order("o-working", "A1", core::OrderStatus::working));
    one->put_order(order("o-filled", "A1", core::OrderStatus::filled));
    two->put_order(order("o-held", "B1", core::OrderStatus::held));
    router = BrokerRouter::create(io.get_executor());
    EXPECT_TRUE(router->add(one));
    EXPECT_TRUE(router->add(two));
    // Topics and tools are both built from this one service, so a snapshot and a portfolio read
    // describe the same orders. The market is created in place and not kept, so the tests have no
    // handle to feed it prices.
    service = broker::make_copying_orders(std::make_shared<GuardedBroker>(router), clock,
                                                     std::make_shared<paper::ScriptedMarket>()).service;
    // Keyed by each topic's own name, which is what snapshot() looks up; at() throws for a name
    // that is not there.
    for (auto& t : broker_topics(service)) topics[t->name()] = t;
    EXPECT_TRUE(orders::register_order_tools(registry, service));
  }
  host::SnapshotResult snapshot(std::string_view topic, Value params) {
    return drive(io, topics.at(std::string(topic))->snapshot(std::move(params)));
  }
  // There are two layers: a refusal is an error and fails the test here, while a success may still
  // hold no target. Both come back as nullopt, so a case that expects a refusal has to call the
  // registry itself.
  std::optional<host::ToolTarget> target(std::string_view tool, std::string_view input) {
    host::ToolContext ctx;
    auto t = drive(io, registry.get(tool)->target(*core::json::parse(input), ctx));
    EXPECT_TRUE(t) << t.error().message;
    return t ? *t : std::nullopt;
  }
  // Runs the tool straight from the registry, without the invoker and so without any approval
  // step.
  host::ToolResult<host::ToolReply> run(std::string_view tool, std::string_view input) {
    host::ToolContext ctx;
    return drive(io, registry.get(tool)->run(*core::json::parse(input), ctx));
  }
  // The ids of a read's list, in the order given.
  std::vector<std::string> ids(std::string_view tool, std::string_view input, std::string_view list) {
    // list must be the key under which the tool puts its array, such as orders or fills, and each
    // element must carry a text id. A failed read fails the test and gives an empty list.
    auto reply = run(tool, input);
    EXPECT_TRUE(reply) << tool << " " << input << ": " << reply.error().message;
    std::vector<std::string> out;
    if (!reply) return out;
    for (const auto& item : reply->output.as_object().find(list)->as_array())
      out.push_back(item.as_object().find("id")->as_string());
    return out;
  }

  // Members are destroyed in reverse order, so declaring the io_context first keeps it alive until
  // the router, service, topics and registry below are gone.
  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>(kT0);
  std::shared_ptr<testing::FakeConnection> one, two;
  std::shared_ptr<BrokerRouter> router;
  std::shared_ptr<orders::OrderService> service;
  std::map<std::string, std::shared_ptr<host::Topic>> topics;
  host::ToolRegistry registry;
};

TEST_F(BrokerToolsTest, AnOrdersSnapshotHoldsOnlyOpenOrdersOfTheAccountsInScope) {
  auto all = snapshot("orders", Value());
  ASSERT_TRUE(all);
  // Three orders were seeded. The filled one is finished and drops out, which leaves A1's working
  // order and then B1's held one.
  ASSERT_EQ(all->events.size(), 2u);
  EXPECT_NE(all->events[0].find("o-working"), std::string::npos);
  EXPECT_NE(all->events[1].find("o-held"), std::string::npos);

  auto named = snapshot("orders", *core::json::parse(R"({"accountId":"B1"})"));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->events.size(), 1u);
  // With nothing to protect, the snapshot succeeds and holds no events; it is not an error.
  EXPECT_EQ(snapshot("protection", Value())->events.size(), 0u);
}

TEST_F(BrokerToolsTest, SnapshotRefusals) {
  auto unknown = snapshot("positions", *core::json::parse(R"({"accountId":"nope"})"));
  ASSERT_FALSE(unknown);
  // The JSON-RPC code for invalid params: the caller named an account that does not exist.
  EXPECT_EQ(unknown.error().code, -32602);
  EXPECT_EQ(unknown.error().message, "no account nope; accounts: A1, B1");
  // A1 is a real account, but a bare text is not the object the topic expects, so the params are
  // refused for their shape.
  auto text = snapshot("positions", Value("A1"));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().code, -32602);
  EXPECT_EQ(text.error().message.rfind("invalid params: ", 0), 0u) << text.error().message;

  // One connection cannot be read: left out when not named, an error when named.
  two->fail_orders = true;
  auto rest = snapshot("orders", Value());
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->events.size(), 1u);
  auto failed = snapshot("orders", *core::json::parse(R"({"accountId":"B1"})"));
  ASSERT_FALSE(failed);
  // The JSON-RPC code for an internal error, unlike the refusals above: B1 exists and the params
  // are valid, but reading its connection failed.
  EXPECT_EQ(failed.error().code, -32603);
}

// Whether a change can only lower risk decides whether the user's own call runs at once.
TEST_F(BrokerToolsTest, OrderTargetsSayWhetherTheCallOnlyLowersRisk) {
  struct Case {
    const char* tool;
    const char* input;
    // The expected run_direct of the target.
    bool exit;
  } cases[] = {
      {"orders.modify", R"({"accountId":"A1","orderId":"o-working","stopPrice":20540})", false},  // away
      {"orders.modify", R"({"accountId":"A1","orderId":"o-working","stopPrice":20560})", true},   // tighter
      {"orders.modify", R"({"accountId":"A1","orderId":"o-working","qty":3})", false},
      {"orders.modify", R"({"accountId":"A1","orderId":"unknown","qty":1})", false},
      {"orders.cancel", R"({"accountId":"A1","orderId":"o-working"})", true},
      {"orders.cancel_all", R"({"accountId":"A1"})", true},
      {"orders.flatten", R"({"accountId":"A1","instrument":"NQZ6.CME"})", true},
      {"orders.merge_brackets", R"({"accountId":"A1","instrument":"NQZ6.CME"})", true},
      {"orders.breakeven", R"({"accountId":"A1","instrument":"NQZ6.CME"})", true},
      {"orders.reverse", R"({"accountId":"A1","instrument":"NQZ6.CME"})", false},
      {"orders.submit",
       R"({"accountId":"B1","instrument":"NQZ6.CME","side":"sell","qty":1,"orderType":"market","reduceOnly":true})",
       true},
      {"orders.submit", R"({"accountId":"B1","instrument":"NQZ6.CME","side":"buy","qty":1,"orderType":"market"})",
       false},
  };
  // The order is a sell stop for 2 at 20550. Moving it to 20560 exits sooner, moving it to 20540
  // allows a larger loss, and qty 3 is more than it has now. An order that cannot be found cannot
  // be shown to lower risk, so its modify is false. A reverse ends in a new position, and a submit
  // counts as an exit through reduceOnly.
  for (const auto& c : cases) {
    auto t = target(c.tool, c.input);
    ASSERT_TRUE(t) << c.tool << " " << c.input;
    EXPECT_EQ(t->run_direct, c.exit) << c.tool << " " << c.input;
  }
  auto t = target("orders.submit", R"({"accountId":"B1","instrument":"NQZ6.CME","side":"buy","qty":1,"orderType":"market"})");
  // The environment comes from the account, since the input names none: B1 was added as eval.
  EXPECT_EQ(t->environment, core::Environment::eval);
  EXPECT_EQ(t->instrument, "NQZ6.CME");
  // A modify names no instrument, so the target takes it from the order. With an unknown order the
  // field stays empty, yet the target is still given and not refused.
  EXPECT_EQ(target("orders.modify", R"({"accountId":"A1","orderId":"unknown","qty":1})")->instrument, std::nullopt);
}

// An account the broker does not list, and ids past their length, are refused by the
// target: the invoker then makes no approval or draft of the call.
TEST_F(BrokerToolsTest, TargetsRefuseUnknownAccountsAndOverlongIds) {
  // 44 bytes over the limit of 256, and used below as an account id, an order id and a client
  // order id.
  const std::string long_id(300, 'x');
  struct Case {
    std::string tool;
    std::string input;
    host::ToolErrorCode code;
    std::string message;  // its start
  } cases[] = {
      {"orders.modify", R"({"accountId":"nope","orderId":"o-working","qty":1})", host::ToolErrorCode::not_found,
       "no account nope; accounts: A1, B1"},
      {"orders.cancel", R"({"accountId":"nope","orderId":"o-working"})", host::ToolErrorCode::not_found,
       "no account nope"},
      {"orders.submit", R"({"accountId":"nope","instrument":"NQZ6.CME","side":"buy","qty":1,"orderType":"market"})",
       host::ToolErrorCode::not_found, "no account nope"},
      {"orders.flatten", R"({"accountId":"nope"})", host::ToolErrorCode::not_found, "no account nope"},
      {"orders.modify", R"({"accountId":")" + long_id + R"(","orderId":"o-working","qty":1})",
       host::ToolErrorCode::invalid_input, "invalid input: invalid value: a text of 300 bytes, expected at most 256"},
      {"orders.cancel", R"({"accountId":"A1","orderId":")" + long_id + R"("})", host::ToolErrorCode::invalid_input,
       "invalid input: invalid value: a text of 300 bytes"},
      {"orders.submit",
       R"({"accountId":"A1","instrument":"NQZ6.CME","side":"buy","qty":1,"orderType":"market","clientOrderId":")" +
           long_id + R"("})",
       host::ToolErrorCode::invalid_input, "invalid input: invalid value: a text of 300 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.input.substr(0, 80));
    host::ToolContext ctx;
    // Calls the registry directly because the fixture's target() counts an error as a test
    // failure.
    auto t = drive(io, registry.get(c.tool)->target(*core::json::parse(c.input), ctx));
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().code, c.code);
    // Only the start is compared, so a case may leave out the list of accounts or the limit.
    EXPECT_TRUE(t.error().message.starts_with(c.message)) << t.error().message;
  }
}

// The portfolio reads over two connections (A1 first, then B1): one list for every account,
// oldest first with ties broken by id; fills from the open of the trading day unless asked.
TEST_F(BrokerToolsTest, PortfolioReads) {
  const auto at = [](std::string_view t) { return *core::Timestamp::parse(t); };
  auto placed = [&](std::string id, std::string account, core::OrderStatus status, std::string_view t) {
    auto o = order(std::move(id), std::move(account), status);
    o.created_at = at(t);
    return o;
  };
  // These ids were already stored by the fixture. Putting them again replaces the orders, so each
  // shows up once below, now with a creation time.
  one->put_order(placed("o-working", "A1", core::OrderStatus::working, "2026-12-15T15:00:00Z"));
  one->put_order(placed("o-filled", "A1", core::OrderStatus::filled, "2026-12-15T14:00:00Z"));
  two->put_order(placed("o-held", "B1", core::OrderStatus::held, "2026-12-15T14:00:00Z"));
  two->put_order(placed("b-cancelled", "B1", core::OrderStatus::cancelled, "2026-12-15T14:00:00Z"));
  two->put_order(placed("z-rejected", "B1", core::OrderStatus::rejected, "2026-12-15T13:00:00Z"));
  // Equal times by the bytes of the ids: a10 before a9.
  one->put_order(placed("a9", "A1", core::OrderStatus::filled, "2026-12-15T12:00:00Z"));
  one->put_order(placed("a10", "A1", core::OrderStatus::filled, "2026-12-15T12:00:00Z"));
  using Ids = std::vector<std::string>;
  // The sort runs over the joined list, not one connection at a time. 12:00 gives a10 and a9,
  // 13:00 gives z-rejected, 14:00 gives b-cancelled, o-filled and o-held from both connections by
  // id, and 15:00 gives o-working.
  EXPECT_EQ(ids("portfolio.get_orders", "{}", "orders"),
            (Ids{"a10", "a9", "z-rejected", "b-cancelled", "o-filled", "o-held", "o-working"}));
  // Held counts as open along with working; filled, cancelled and rejected do not.
  EXPECT_EQ(ids("portfolio.get_orders", R"({"openOnly":true})", "orders"), (Ids{"o-held", "o-working"}));
  EXPECT_EQ(ids("portfolio.get_orders", R"({"accountId":"B1","openOnly":false})", "orders"),
            (Ids{"z-rejected", "b-cancelled", "o-held"}));

  // kT0 is 14:30 New York on a Tuesday: the trading day opened at 18:00 on Monday.
  auto fill = [&](std::string id, std::string account, std::string_view t) {
    // An account other than A1 is stored on the second connection, so each fill lands where its
    // account lives.
    core::Fill f;
    f.id = core::FillId(std::move(id));
    f.account_id = core::AccountId(account);
    f.instrument = *core::InstrumentId::from_str("NQZ6.CME");
    f.qty = core::Qty(core::ExactDecimal(1));
    f.ts = at(t);
    (account == "A1" ? one : two)->put_fill(std::move(f));
  };
  // New York is five hours behind UTC in December, so Monday 18:00 is 23:00Z. This fill is one
  // second too early, and the next one sits exactly on the start, which is included.
  fill("f-before", "A1", "2026-12-14T22:59:59Z");
  fill("f-open", "A1", "2026-12-14T23:00:00Z");
  fill("f-b", "A1", "2026-12-15T15:00:00Z");
  fill("f-a", "B1", "2026-12-15T15:00:00Z");
  EXPECT_EQ(ids("portfolio.get_fills", "{}", "fills"), (Ids{"f-open", "f-a", "f-b"}));
  EXPECT_EQ(run("portfolio.get_fills", "{}")->summary, "3 fills");
  // A bare date is accepted too, and it reaches back far enough to take in the fill from just
  // before the open.
  EXPECT_EQ(ids("portfolio.get_fills", R"({"since":"2026-12-14"})", "fills"), (Ids{"f-before", "f-open", "f-a", "f-b"}));
  EXPECT_EQ(ids("portfolio.get_fills", R"({"accountId":"B1"})", "fills"), (Ids{"f-a"}));
  EXPECT_EQ(run("portfolio.get_fills", R"({"accountId":"B1"})")->summary, "1 fills");
  // On a Saturday no trading day runs: the fills start at the call itself.
  clock->advance(std::chrono::hours(4 * 24));
  // Four days after Tuesday the 15th is Saturday the 19th, and the stored fills are all older than
  // that.
  EXPECT_EQ(ids("portfolio.get_fills", "{}", "fills"), Ids{});
  EXPECT_EQ(run("portfolio.get_fills", "{}")->summary, "0 fills");

  // A short position is reported as a negative quantity, not as a size with a side.
  one->set_position("A1", "NQZ6.CME", -2);
  auto positions = run("portfolio.get_positions", "{}");
  ASSERT_TRUE(positions);
  EXPECT_NE(core::json::print(positions->output).find(R"("qty":-2)"), std::string::npos)
      << core::json::print(positions->output);
  EXPECT_EQ(positions->summary, std::nullopt);
  // A paper account without limits or firm rules: both keys, both null.
  auto status = run("portfolio.get_risk_status", R"({"accountId":"A1"})");
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(core::json::print(status->output), R"({"limits":null,"risk":null})");

  // An account no connection lists: refused before anything is read.
  for (const char* tool : {"portfolio.get_positions", "portfolio.get_orders", "portfolio.get_fills",
                           "portfolio.get_risk_status"}) {
    auto unknown = run(tool, R"({"accountId":"nope"})");
    ASSERT_FALSE(unknown) << tool;
    EXPECT_EQ(unknown.error().code, host::ToolErrorCode::not_found) << tool;
    EXPECT_EQ(unknown.error().message, "no account nope; accounts: A1, B1") << tool;
  }
}

TEST_F(BrokerToolsTest, TheCatalogueInOrder) {
  // The whole list is compared, so a tool added, removed or moved needs the same change here.
  const auto& names = registry.registration_order();
  const std::vector<std::string> want{"orders.contract_for",     "orders.preview",          "orders.submit",        "orders.create_draft",
                                      "orders.modify",           "orders.cancel",        "orders.cancel_all",
                                      "orders.flatten",          "orders.merge_brackets", "orders.breakeven",
                                      "orders.reverse",          "portfolio.get_accounts",
                                      "portfolio.get_positions", "portfolio.get_orders", "portfolio.get_fills",
                                      "portfolio.get_risk_status", "risk.get_limits"};
  EXPECT_EQ(names, want);
  // A draft is always confirmed. Submit leaves the flag off, so its target's run_direct can still
  // tell an exit from an entry.
  EXPECT_TRUE(registry.get("orders.create_draft")->spec().always_confirm);
  EXPECT_FALSE(registry.get("orders.submit")->spec().always_confirm);
  EXPECT_FALSE(registry.get("orders.preview")->spec().idempotent);
  // The shared paragraphs, in their order; the merge is never copied.
  const auto& submit = registry.get("orders.submit")->spec().description;
  // The offset at which each paragraph starts. find gives npos, the largest value, for a paragraph
  // that is absent.
  const std::vector<std::size_t> at{submit.find("The contract is named by"), submit.find("A position's bracket follows"),
                                    submit.find("From an agent or MCP client"),
                                    submit.find("On an account leading a copy group")};
  // An absent paragraph is caught either way: npos before a real offset breaks the ascending
  // order, and npos in the last place is tested by itself.
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << submit;
  const auto& merge = registry.get("orders.merge_brackets")->spec().description;
  // The text must end with the limits sentence, so no copy group paragraph can follow it.
  EXPECT_TRUE(merge.ends_with("under the trader's limits.")) << merge;
  EXPECT_TRUE(registry.get("orders.reverse")->spec().description.ends_with("opens the leader's new side at its own size."));
}

}  // namespace
}  // namespace corvane::broker
