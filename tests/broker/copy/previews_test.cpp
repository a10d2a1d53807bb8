// The copy summary of a leader action's preview: the unpaused followers' names and the
// words at the end of the restatement, the followers kept under the action's key for
// the approval (an empty list too), and the previews of the order tools that carry it.
#include <algorithm>

#include <gtest/gtest.h>

#include "broker/copy/copy_fixture.hpp"
#include "broker/orders/tools.hpp"
#include "core/json/json.hpp"
#include "host/invoker.hpp"
#include "host/tool_registry.hpp"

namespace corvane::broker::copy {
namespace {

namespace json = core::json;

// The tests go through these helpers in one order: input builds the call's JSON, preview has the
// copy summary written for it, and kept reads back what was stored. The same tool name and JSON
// must go to both preview and kept, because the two together make the key.
class CopyPreviewsTest : public testing::CopyFixture {
 protected:
  // The quantity is text and can be varied alone, which is enough to get a different key from
  // otherwise equal input.
  json::Value input(std::string account, std::string qty = "2") {
    return json::Value(json::Object{{"accountId", json::Value(std::move(account))},
                                    {"instrument", json::Value("NQZ6.CME")},
                                    {"qty", json::Value(std::move(qty))}});
  }
  // The restatement is fixed whatever the input says, so an assertion on it shows just what the
  // copy step appended. preview_copies changes p in place, and drive runs it to its end before p
  // is returned.
  json::Value preview(std::string_view tool, const json::Value& in) {
    json::Value p(json::Object{{"restatement", json::Value("BUY 2 NQZ6.CME MKT DAY")}});
    testing::drive(io, copy_mirror->preview_copies(tool, in, p));
    return p;
  }
  // Turns the kept followers into plain account ids. A key with nothing kept gives the single
  // entry "none", so it can't be mistaken for an empty list that was kept on purpose.
  std::vector<std::string> kept(std::string_view tool, const json::Value& in) {
    std::vector<std::string> out;
    auto k = copy_mirror->kept_preview(copy_preview_key(tool, in));
    if (!k) return {"none"};
    for (const auto& a : *k) out.push_back(a.text());
    return out;
  }
};

TEST_F(CopyPreviewsTest, APreviewOnALeaderNamesItsUnpausedFollowers) {
  // The paused follower sits between two active ones, so the result shows it is skipped without
  // ending the walk: of P2, P3 and P4, two remain, in their group order.
  auto paused = testing::follower("P3");
  paused.paused = true;
  set_groups({testing::group("cg1", "P1", {testing::follower("P2"), paused, testing::follower("P4")}, true)});
  const auto in = input("P1");
  const auto p = preview("orders.submit", in);
  // The words go on the end of the text already there, after one space, and count followers rather
  // than quantity.
  EXPECT_EQ(p.find("restatement")->as_string(), "BUY 2 NQZ6.CME MKT DAY and 2 accounts by copy");
  const auto* copies = p.find("copies");
  ASSERT_TRUE(copies);
  // Comparing the whole text also pins the set of fields and their order, so adding a field to the
  // summary means changing this string.
  EXPECT_EQ(json::to_text(*copies),
            R"({"accounts":["P2 name","P4 name"],"groupId":"cg1","groupName":"Group cg1",)"
            R"("words":"and 2 accounts by copy"})");
  // The summary shows display names such as "P2 name", while the list kept for the approval holds
  // the account ids.
  EXPECT_EQ(kept("orders.submit", in), (std::vector<std::string>{"P2", "P4"}));
  // Another quantity is another key: nothing is kept for it.
  EXPECT_EQ(kept("orders.submit", input("P1", "3")), std::vector<std::string>{"none"});

  // One follower left: the singular words; the newest preview of the key counts.
  set_groups({testing::group("cg1", "P1", {testing::follower("P2")}, true)});
  // The input is the same as in the first preview, so the key is too. The kept list must shrink
  // from P2 and P4 to P2 alone: a new preview replaces the earlier list and does not add to it.
  const auto again = preview("orders.submit", in);
  EXPECT_EQ(again.find("copies")->find("words")->as_string(), "and 1 account by copy");
  EXPECT_EQ(kept("orders.submit", in), std::vector<std::string>{"P2"});
}

TEST_F(CopyPreviewsTest, WithoutCopiesThePreviewStaysAndAnEmptyListIsKept) {
  // The last argument switches the group off. P2 is not paused, so the group's own switch is what
  // leaves the preview without copies.
  set_groups({testing::group("cg1", "P1", {testing::follower("P2")}, false)});  // off
  const auto in = input("P1");
  const auto p = preview("orders.modify", in);
  EXPECT_EQ(p.find("restatement")->as_string(), "BUY 2 NQZ6.CME MKT DAY");
  EXPECT_FALSE(p.find("copies"));
  // An empty vector is expected here, not "none": the preview was made and found no followers,
  // which is a different answer from no preview at all.
  EXPECT_EQ(kept("orders.modify", in), std::vector<std::string>{});
  // A preview that is not an object gets nothing, but its followers are kept.
  set_groups({testing::group("cg1", "P1", {testing::follower("P2")}, true)});
  // A bare string has no fields to extend, so it must come back unchanged.
  json::Value text("a preview");
  testing::drive(io, copy_mirror->preview_copies("orders.cancel", in, text));
  EXPECT_EQ(text.as_string(), "a preview");
  EXPECT_EQ(kept("orders.cancel", in), std::vector<std::string>{"P2"});
}

TEST_F(CopyPreviewsTest, TheOrderToolsPreviewsCarryTheCopiesButOrdersPreviewDoesNot) {
  set_groups({testing::group("cg1", "P1", {testing::follower("P2"), testing::follower("P3")}, true)});
  // The order below has quantity 1, so the contract is given a minimum and a step of 1, which that
  // quantity meets exactly.
  auto spec = nq();
  spec.min_qty = core::Qty(testing::dec("1"));
  spec.qty_step = core::Qty(testing::dec("1"));
  market->set_contract(spec);
  host::ToolRegistry registry;
  ASSERT_TRUE(orders::register_order_tools(registry, service));
  // One order serves all three tools, so any difference between their results comes from the tool
  // and not from the input.
  const json::Value order(json::Object{{"accountId", json::Value("P1")},
                                       {"instrument", json::Value("NQZ6.CME")},
                                       {"side", json::Value("buy")},
                                       {"qty", json::Value(1)},
                                       {"orderType", json::Value("limit")},
                                       {"limitPrice", json::Value(20000)}});
  host::ToolContext ctx;
  // Both tools are asked through preview, the path that adds the copies; orders.preview further
  // down is called through run, since there the preview is the tool's result.
  for (const char* tool : {"orders.submit", "orders.create_draft"}) {
    SCOPED_TRACE(tool);
    auto p = testing::drive(io, registry.get(tool)->preview(order, ctx));
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_TRUE(p->find("copies")) << json::to_text(*p);
    // The ending alone is checked, so the wording of the order itself can change without breaking
    // this test.
    EXPECT_TRUE(p->find("restatement")->as_string().ends_with(" and 2 accounts by copy")) << json::to_text(*p);
  }
  // The plain preview tool says nothing of copies.
  auto plain = testing::drive(io, registry.get("orders.preview")->run(order, ctx));
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_FALSE(plain->output.find("copies"));
  EXPECT_FALSE(plain->output.find("restatement")->as_string().ends_with("by copy"));
}

// A modify or a cancel previews as the order in words with what changes, the order it
// touches and the account; a leader's preview ends with its copies.
TEST_F(CopyPreviewsTest, ModifyAndCancelRestateTheOrderWithItsCopies) {
  set_groups({testing::group("cg1", "P1", {testing::follower("P2"), testing::follower("P3")}, true)});
  put("o1", "P1");
  host::ToolRegistry registry;
  ASSERT_TRUE(orders::register_order_tools(registry, service));
  const auto ref = [](const char* order) {
    return json::Object{{"accountId", json::Value("P1")}, {"orderId", json::Value(order)}};
  };
  // The fields are added as limit, quantity, stop, yet the expected sentence says stop, limit,
  // quantity: the order of the words does not follow the order of the input.
  auto moved = ref("o1");
  moved.insert_or_assign("limitPrice", json::Value(20590.5));
  moved.insert_or_assign("qty", json::Value(3));
  moved.insert_or_assign("stopPrice", json::Value(20500));
  struct Case {
    const char* tool;
    json::Object input;
    const char* restatement;  // none: the order is not known
  };
  // The second case names no change, so nothing stands between the colon and the copy words and
  // the expected text has two spaces there. The new prices read as given (20590.5), while the
  // order's own price is formatted (20,600.00).
  const Case cases[] = {
      {"orders.modify", moved,
       "Move Buy 2 NQZ6 limit 20,600.00: stop to 20500, limit to 20590.5, quantity to 3 and 2 accounts by copy"},
      {"orders.modify", ref("o1"), "Move Buy 2 NQZ6 limit 20,600.00:  and 2 accounts by copy"},
      {"orders.cancel", ref("o1"), "Cancel Buy 2 NQZ6 limit 20,600.00 and 2 accounts by copy"},
      {"orders.modify", ref("o9"), nullptr},
      {"orders.cancel", ref("o9"), nullptr},
  };
  host::ToolContext ctx;
  for (const auto& c : cases) {
    SCOPED_TRACE(json::to_text(json::Value(c.input)));
    const json::Value in(c.input);
    auto p = testing::drive(io, registry.get(c.tool)->preview(in, ctx));
    // An unknown order must fail the preview itself, with the id in the message, before any field
    // of a preview is looked at.
    if (!c.restatement) {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().code, host::ToolErrorCode::not_found);
      EXPECT_EQ(p.error().message, "order o9 not found");
      continue;
    }
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->find("restatement")->as_string(), c.restatement);
    EXPECT_EQ(p->find("accountId")->as_string(), "P1");
    EXPECT_TRUE(p->find("environment"));
    EXPECT_TRUE(p->find("createdAt"));
    // The size is asserted first because the next line indexes element 0.
    ASSERT_EQ(p->find("orders")->as_array().size(), 1u);
    EXPECT_EQ(p->find("orders")->as_array()[0].find("id")->as_string(), "o1");
    EXPECT_TRUE(p->find("positions")->as_array().empty());
    EXPECT_EQ(p->find("copies")->find("words")->as_string(), "and 2 accounts by copy");
    // Kept under the key of the input as the call reads it.
    const auto typed = std::string_view(c.tool) == "orders.modify"
                           ? json::to_value(*json::from_value<orders::io::ModifyOrderInput>(in))
                           : json::to_value(*json::from_value<orders::io::CancelOrderInput>(in));
    // typed is the input read into the tool's own struct and written back to JSON. The key has to
    // be built from that form, since the JSON as sent may differ from it in text.
    EXPECT_EQ(kept(c.tool, typed), (std::vector<std::string>{"P2", "P3"}));
  }
}

// Cancel all and flatten restate their scope: the orders they would cancel, the
// protection kept, the positions closed at market, "nothing open".
TEST_F(CopyPreviewsTest, CancelAllAndFlattenRestateTheirScope) {
  set_groups({testing::group("cg1", "P1", {testing::follower("P2")}, true)});
  put("o1", "P1");
  auto stop = put("s1", "P1", core::OrderRole::stop_loss);
  // put hands back an order whose side is changed here to sell, the side that closes a long
  // position. The change is to the local object, so the order has to be put again to take effect.
  stop.request.side = core::Side::sell;
  paper->put_order(stop);
  paper->set_position("P1", "NQZ6.CME", 2);
  host::ToolRegistry registry;
  ASSERT_TRUE(orders::register_order_tools(registry, service));
  const auto on = [](const char* account) { return json::Object{{"accountId", json::Value(account)}}; };
  // This scope names an instrument and keeps protection: of o1 and the stop s1, only o1 is to be
  // cancelled, hence 1 order against 2 for the plain scope.
  auto keeping = on("P1");
  keeping.insert_or_assign("instrument", json::Value("NQZ6.CME"));
  keeping.insert_or_assign("keepProtection", json::Value(true));
  struct Case {
    const char* tool;
    json::Object input;
    const char* restatement;
    std::size_t orders;
  };
  // P3 has no orders or position and leads no group, so its flatten says "nothing open" and
  // carries no copy words. For P1 the long 2 becomes "sell 2".
  const Case cases[] = {
      {"orders.cancel_all", on("P1"), "Cancel 2 orders on P1 name and 1 account by copy", 2},
      {"orders.cancel_all", keeping,
       "Cancel 1 NQZ6.CME order on P1 name, keeping the position's stop or target and 1 account by copy", 1},
      {"orders.flatten", on("P1"), "Flatten everything on P1 name: cancel 2 orders, sell 2 NQZ6 at market and 1 account by copy", 2},
      {"orders.flatten", on("P3"), "Flatten everything on P3 name: nothing open", 0},
  };
  host::ToolContext ctx;
  for (const auto& c : cases) {
    SCOPED_TRACE(json::to_text(json::Value(c.input)));
    auto p = testing::drive(io, registry.get(c.tool)->preview(json::Value(c.input), ctx));
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->find("restatement")->as_string(), c.restatement);
    EXPECT_EQ(p->find("orders")->as_array().size(), c.orders);
  }
}

// Breakeven and reverse restate their plan: the stops moved or the stop placed, the
// orders cancelled before the close, the new side and its bracket; a refused plan is the
// preview's refusal.
TEST_F(CopyPreviewsTest, BreakevenAndReverseRestateTheirPlan) {
  set_groups({testing::group("cg1", "P1", {testing::follower("P2")}, true)});
  service->set_protection(std::make_shared<protect::ProtectionState>(clock));
  auto spec = nq();
  spec.min_qty = core::Qty(testing::dec("1"));
  spec.qty_step = core::Qty(testing::dec("1"));
  market->set_contract(spec);
  const auto nq_id = *core::InstrumentId::from_str("NQZ6.CME");
  core::Quote quote;
  quote.instrument = nq_id;
  // The market stands 50 points above the entry of 20600 set below, so a sell stop at breakeven
  // lies under the current price, where a stop for a long belongs.
  quote.bid = core::Price(testing::dec("20650"));
  quote.ask = core::Price(testing::dec("20650.25"));
  quote.last = core::Price(testing::dec("20650"));
  market->push_quote(quote);
  paper->set_position("P1", "NQZ6.CME", 2, core::Price(testing::dec("20600")));
  // Builds a working sell stop for the full long 2 at 20500, which is below the entry, so
  // breakeven is a real move. The loop sets the status to cancelled for the ids a case does not
  // want.
  const auto stop = [&](const char* id) {
    core::Order o;
    o.id = core::OrderId(id);
    o.request.account_id = core::AccountId("P1");
    o.request.instrument = nq_id;
    o.request.side = core::Side::sell;
    o.request.qty = core::Qty(testing::dec("2"));
    o.request.order_type = core::OrderType::stop;
    o.request.stop_price = core::Price(testing::dec("20500"));
    o.request.reduce_only = true;
    o.role = core::OrderRole::stop_loss;
    o.status = core::OrderStatus::working;
    return o;
  };
  host::ToolRegistry registry;
  ASSERT_TRUE(orders::register_order_tools(registry, service));
  host::ToolContext ctx;
  const auto on = [](const char* account) {
    return json::Object{{"accountId", json::Value(account)}, {"instrument", json::Value("NQZ6.CME")}};
  };
  // The bracket belongs to the new short, so its stop of 20700 lies above the market at 20650. The
  // stop is a price and the target a distance in ticks, which the restatement words differently.
  auto bracketed = on("P1");
  bracketed.insert_or_assign(
      "bracket", json::Value(json::Object{{"stopLoss", json::Value(20700)}, {"targetTicks", json::Value(8)}}));
  struct Case {
    const char* tool;
    json::Object input;
    std::vector<const char*> stops;  // working on P1 before the preview
    const char* restatement;         // none: refused
    std::vector<const char*> orders;
  };
  // A reverse sells twice: 2 to bring the long 2 to zero, then 2 more to end short 2. With two
  // stops working, breakeven moves both to the one average entry and says so.
  const Case cases[] = {
      {"orders.breakeven", on("P1"), {},
       "Place a stop for the long 2 NQZ6 on P1 name at breakeven: 20,600.00 (the entry) and 1 account by copy", {}},
      {"orders.breakeven", on("P1"), {"s1"},
       "Move the NQZ6 stop on P1 name to breakeven: 20,600.00 (the entry) and 1 account by copy", {"s1"}},
      {"orders.breakeven", on("P1"), {"s1", "s2"},
       "Move the 2 NQZ6 stops on P1 name to breakeven: 20,600.00 (the entry): every entry's stop to the "
       "position's average entry and 1 account by copy",
       {"s1", "s2"}},
      {"orders.breakeven", on("P3"), {}, nullptr, {}},
      {"orders.reverse", on("P1"), {},
       "Reverse the long 2 NQZ6 on P1 name: sell 2 at market to close, then sell 2 at market, no stop and 1 "
       "account by copy",
       {}},
      {"orders.reverse", bracketed, {"s1"},
       "Reverse the long 2 NQZ6 on P1 name: cancel 1 order, sell 2 at market to close, then sell 2 at market with "
       "stop 20,700.00 and target 8 ticks from the fill and 1 account by copy",
       {"s1"}},
      {"orders.reverse", on("P3"), {}, nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::to_text(json::Value(c.input)));
    // The paper broker keeps its orders from case to case, so both ids are written afresh each
    // time. Without that, the two stops of the third case would still be working in the reverse
    // that expects none.
    for (const char* id : {"s1", "s2"}) {  // only the case's stops work
      auto o = stop(id);
      if (std::find_if(c.stops.begin(), c.stops.end(), [&](const char* s) { return std::string_view(s) == id; }) ==
          c.stops.end())
        o.status = core::OrderStatus::cancelled;
      paper->put_order(o);
    }
    auto p = testing::drive(io, registry.get(c.tool)->preview(json::Value(c.input), ctx));
    if (!c.restatement) {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().code, host::ToolErrorCode::rejected);
      // P3 holds no position, so there is nothing to protect or reverse. The refusal opens with
      // the account's display name.
      EXPECT_TRUE(p.error().message.starts_with("P3 name")) << p.error().message;
      continue;
    }
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->find("restatement")->as_string(), c.restatement);
    // The ids are compared in sequence, so the preview must list s1 before s2.
    std::vector<std::string> orders;
    for (const auto& o : p->find("orders")->as_array()) orders.push_back(o.find("id")->as_string());
    EXPECT_EQ(orders, std::vector<std::string>(c.orders.begin(), c.orders.end()));
    const auto& positions = p->find("positions")->as_array();
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(json::to_text(*positions[0].find("qty")), "2");
    EXPECT_EQ(p->find("copies")->find("accounts")->as_array().size(), 1u);
  }
  // Checked once after the loop, so it covers every case, the refused ones included. The setup
  // puts its orders and position straight into the paper broker, which does not count as sending.
  EXPECT_TRUE(paper->submitted().empty());  // a preview sends nothing
  EXPECT_TRUE(paper->modified().empty());
  EXPECT_EQ(paper->cancels(), 0u);
}

}  // namespace
}  // namespace corvane::broker::copy
