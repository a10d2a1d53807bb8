// The Trade panel tools: the change builder's bounds (first failure wins, keys in sorted
// order), reading stored tickets and brackets, the restatement the approval shows, the
// account check (before the chart, skipped without a broker service), trade.set_panel
// queueing a desk request without touching `trade`, the summaries, and the snapshot of
// the `layout` topic.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "runtime/layout/trade_panel/trade_panel.hpp"
#include "runtime/layout/trade_panel/trade_panel_tools.hpp"
#include "runtime/layout/workspace_module.hpp"
#include "support/layout_fixture.hpp"

namespace corvane::runtime::layout {
namespace {

using host::ToolErrorCode;

// Text that does not parse records a failure and yields a default input, so the remaining rows of
// a table still run. `read.error()` is reached only on the failing branch of the conditional.
protocol::TradeSetPanelInput panel_input(std::string_view text) {
  auto read = json::from_text<protocol::TradeSetPanelInput>(text);
  EXPECT_TRUE(read) << text << ": " << (read ? "" : read.error().to_string());
  return read ? *read : protocol::TradeSetPanelInput{};
}

// Each row parses its input, builds the patch and compares one string, which is either the patch
// as JSON text or the refusal's message. A row that turns from accepted to refused, or back,
// therefore shows up as a plain text mismatch.
TEST(TradePanelPatch, BoundsAndKeys) {
  // This is the answer when there is nothing to change. `tileId` and `layoutId` only choose the
  // target, and an empty `oco` counts as no change, whereas `oco` with an empty `stop` inside it
  // is passed on as given.
  const std::string kListFields =
      "give the fields to change: accountId, qty, sizing, risk, stopLimitTicks, execute, bracketOpen, rulesOpen or oco";
  struct Case {
    std::string_view input;
    std::string_view patch_or_error;  // the patch as text, else the refusal
  };
  // Limits are tested on both sides: `qty` 1 and 1000 pass while 0 and 1001 are refused, and
  // `risk` may equal 10000000 but not exceed it. The two triggers differ at the low end, since
  // `trail.trigger` accepts 0 and `breakeven.trigger` starts at 1. The section flags change name
  // and type on the way: `bracketOpen` false becomes `"bracket":"closed"` and `rulesOpen` true
  // becomes `"rules":"open"`. `accountId` is trimmed before it is judged, so three spaces count as
  // no account.
  const Case cases[] = {
      {R"({"tileId":"chart-1","layoutId":"default"})", kListFields},
      {R"({"oco":{}})", kListFields},
      {R"({"qty":0})", "qty must be 1\u20131000, not 0"},
      {R"({"qty":1001})", "qty must be 1\u20131000, not 1001"},
      {R"({"qty":1})", R"({"qty":1})"},
      {R"({"qty":1000})", R"({"qty":1000})"},
      {R"({"risk":10000000})", R"({"risk":10000000.0})"},
      {R"({"risk":10000000.5})", "risk is the money at the stop, above 0"},
      {R"({"risk":0})", "risk is the money at the stop, above 0"},
      {R"({"risk":-3})", "risk is the money at the stop, above 0"},
      {R"({"stopLimitTicks":0})", R"({"stopLimitTicks":0})"},
      {R"({"stopLimitTicks":100})", "stopLimitTicks must be 0\u201399, not 100"},
      {R"({"accountId":"  A1  "})", R"({"accountId":"A1"})"},
      {R"({"accountId":"   "})", "accountId names an account (portfolio.get_accounts)"},
      {R"({"bracketOpen":false,"rulesOpen":true,"execute":"micro","sizing":"risk"})",
       R"({"bracket":"closed","execute":"micro","rules":"open","sizing":"risk"})"},
      {R"({"oco":{"stop":{}}})", R"({"oco":{"stop":{}}})"},
      {R"({"oco":{"stop":{"value":0}}})", "the stop's value must be above 0"},
      {R"({"oco":{"stop":{"value":-1},"target":{"value":-5}}})", "the stop's value must be above 0"},
      {R"({"oco":{"target":{"value":-5}}})", "the target's value must be above 0"},
      {R"({"oco":{"breakeven":{"offset":-100}}})", R"({"oco":{"breakeven":{"offset":-100}}})"},
      {R"({"oco":{"breakeven":{"offset":100,"trigger":1000}}})",
       R"({"oco":{"breakeven":{"offset":100,"trigger":1000}}})"},
      {R"({"oco":{"breakeven":{"offset":-101}}})", "breakeven.offset must be -100\u2013100, not -101"},
      {R"({"oco":{"breakeven":{"trigger":0}}})", "breakeven.trigger must be 1\u20131000, not 0"},
      {R"({"oco":{"trail":{"trigger":0,"ticks":4,"step":1}}})", R"({"oco":{"trail":{"step":1,"ticks":4,"trigger":0}}})"},
      {R"({"oco":{"trail":{"step":0}}})", "trail.step must be 1\u20131000, not 0"},
      {R"({"oco":{"trail":{"ticks":1001}}})", "trail.ticks must be 1\u20131000, not 1001"},
      {R"({"oco":{"trail":{"trigger":1001}}})", "trail.trigger must be 0\u20131000, not 1001"},
      // The first failure in the order of the fields is the one answered.
      {R"({"risk":0,"qty":0})", "qty must be 1\u20131000, not 0"},
      {R"({"accountId":"","qty":0})", "accountId names an account (portfolio.get_accounts)"},
  };
  for (const auto& c : cases) {
    auto patch = trade_panel_patch(panel_input(c.input));
    const std::string got = patch ? json::to_text(*patch) : patch.error().message;
    EXPECT_EQ(got, c.patch_or_error) << c.input;
    // Every refusal in the table carries the same code and is not retryable, because the same
    // input would fail the same bound again.
    if (!patch) {
      EXPECT_EQ(patch.error().code, ToolErrorCode::invalid_input) << c.input;
      EXPECT_FALSE(patch.error().retryable) << c.input;
    }
  }
}

// Each row asks for the ticket of `chart-1`, whatever charts the stored setup names, and compares
// the whole ticket as text, so a default that shifts in one field breaks many rows.
TEST(TradePanelTicket, StoredTicketsReadWithDefaults) {
  // The ticket read when the stored setup offers nothing usable for the chart. `own` is true only
  // in the row where `chart-1` has an entry of its own under `tickets`.
  const std::string kDefaults =
      R"({"accountId":null,"qty":1,"sizing":"qty","risk":250.0,"stopLimitTicks":2,"execute":"chart",)"
      R"("bracketOpen":true,"rulesOpen":false,"own":false})";
  struct Case {
    std::string_view trade;
    std::string_view ticket;
  };
  // In the second form a chart's own entry is read first, then `*`; the entry of another chart is
  // ignored. Numbers are repaired instead of refused: `qty` 3.9 is cut to 3, `stopLimitTicks` 2.6
  // rounds to 3, and 150 is brought down to 99. A negative `stopLimitTicks` falls back to the
  // default 2, not to 0. A stored `qty` of 5000 is kept, although the change builder would refuse
  // it. Values of the wrong type or unknown words, including `MICRO` in capitals, give the
  // default.
  const Case cases[] = {
      {"null", kDefaults},
      {R"("a text")", kDefaults},
      {R"({"v":2,"tickets":[]})", kDefaults},
      {R"({"v":2,"tickets":{"chart-2":{"qty":9}}})", kDefaults},
      {R"({"v":2,"tickets":{"*":{"qty":4,"sizing":"risk","risk":400}}})",
       R"({"accountId":null,"qty":4,"sizing":"risk","risk":400.0,"stopLimitTicks":2,"execute":"chart",)"
       R"("bracketOpen":true,"rulesOpen":false,"own":false})"},
      {R"({"v":2,"tickets":{"*":{"qty":4},"chart-1":{"accountId":"A1","qty":3.9,"stopLimitTicks":150,)"
       R"("execute":"full","bracket":"closed","rules":"open"}}})",
       R"({"accountId":"A1","qty":3,"sizing":"qty","risk":250.0,"stopLimitTicks":99,"execute":"full",)"
       R"("bracketOpen":false,"rulesOpen":true,"own":true})"},
      // 2.0 is not the second form: the whole setup is the one ticket.
      {R"({"v":2.0,"qty":5000,"accountId":"","tickets":{"chart-1":{"qty":7}}})",
       R"({"accountId":null,"qty":5000,"sizing":"qty","risk":250.0,"stopLimitTicks":2,"execute":"chart",)"
       R"("bracketOpen":true,"rulesOpen":false,"own":false})"},
      {R"({"qty":0.5,"risk":-3,"stopLimitTicks":250,"bracket":"open","rules":"closed","execute":"MICRO"})",
       R"({"accountId":null,"qty":1,"sizing":"qty","risk":250.0,"stopLimitTicks":99,"execute":"chart",)"
       R"("bracketOpen":true,"rulesOpen":false,"own":false})"},
      {R"({"sizing":"contracts","accountId":7})", kDefaults},
      {R"({"stopLimitTicks":-1,"qty":"3","risk":"300"})", kDefaults},
      {R"({"stopLimitTicks":2.6})",
       R"({"accountId":null,"qty":1,"sizing":"qty","risk":250.0,"stopLimitTicks":3,"execute":"chart",)"
       R"("bracketOpen":true,"rulesOpen":false,"own":false})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::to_text(ticket_of_chart(js(c.trade), "chart-1")), c.ticket) << c.trade;
  }
  // Halves round away from zero.
  EXPECT_EQ(ticket_of_chart(js(R"({"stopLimitTicks":2.5})"), "chart-1").stop_limit_ticks, 3u);
}

// The stored `oco` object is flattened from account, then root, into one entry per pair, and each
// bracket is handed on without being checked or filled in.
TEST(TradePanelTicket, BracketsPerAccountAndRootAsStored) {
  // Only the account level is filtered: `A2` holds a text instead of an object and is dropped,
  // while the 7 stored under `A3` and `ES` comes through as it is. That leaves two entries for
  // `A1` and one for `A3`.
  const auto trade = js(R"({"v":2,"oco":{"A1":{"MNQ":{"on":false},"NQ":{"stop":{"value":12}}},"A2":"junk",)"
                        R"("A3":{"ES":7}}})");
  const auto brackets = stored_brackets(trade);
  // This has to be an ASSERT, since the lines below index the first three entries and would read
  // past the end of a shorter list.
  ASSERT_EQ(brackets.size(), 3u);
  EXPECT_EQ(json::to_text(brackets[0]), R"({"accountId":"A1","root":"MNQ","oco":{"on":false}})");
  EXPECT_EQ(json::to_text(brackets[1]), R"({"accountId":"A1","root":"NQ","oco":{"stop":{"value":12}}})");
  EXPECT_EQ(json::to_text(brackets[2]), R"({"accountId":"A3","root":"ES","oco":7})");
  EXPECT_TRUE(stored_brackets(js(R"({"oco":[1]})")).empty());
  EXPECT_TRUE(stored_brackets(js("null")).empty());
}

// The line follows a fixed order of parts, whatever the order of the keys in the input, and names
// only what the input sets.
TEST(TradePanelRestatement, PartsInThePanelsOrder) {
  struct Case {
    std::string_view input;
    // A name replaces the account id in the line. Without one the trimmed id is shown, so " A1 "
    // reads as "account A1".
    std::optional<std::string> account_name;
    std::string_view line;
  };
  // The unit decides the wording of a value: 12 ticks, $150.5, or 2% of the balance. A value
  // without a unit is a bare number, as in "target 3", and a unit without a value reads "stop in
  // points". On or off is added only when the input carries `on`, and a breakeven offset keeps its
  // sign even at zero, giving "+0".
  const Case cases[] = {
      {R"({"qty":1,"sizing":"risk","risk":300,"execute":"micro"})", std::nullopt,
       "Trade panel of Chart 1 (NQZ6): 1 contract, size by risk, $300 at risk, trade the micro"},
      {R"({"qty":2,"sizing":"qty","oco":{"on":true,"stop":{"value":12,"unit":"ticks","on":true},)"
       R"("breakeven":{"on":true,"trigger":8,"offset":1}}})",
       std::nullopt,
       "Trade panel of Chart 1 (NQZ6): 2 contracts, size by contracts, bracket on, stop 12 ticks on, breakeven at 8 "
       "ticks +1 on"},
      {R"({"oco":{"stop":{"unit":"points"}}})", std::nullopt, "Trade panel of Chart 1 (NQZ6): stop in points"},
      {R"({"oco":{"target":{"value":2,"unit":"pct","on":true}}})", std::nullopt,
       "Trade panel of Chart 1 (NQZ6): target 2% of the balance on"},
      {R"({"oco":{"on":false,"stop":{"value":150.5,"unit":"usd"},"target":{"value":3},)"
       R"("breakeven":{"offset":0},"trail":{"ticks":6,"trigger":0,"step":2,"on":false}}})",
       std::nullopt,
       "Trade panel of Chart 1 (NQZ6): bracket off, stop $150.5, target 3, breakeven +0, trailing 6 ticks from +0 by 2 "
       "off"},
      {R"({"accountId":" A1 ","risk":250.5,"stopLimitTicks":4,"execute":"chart","bracketOpen":true,)"
       R"("rulesOpen":false})",
       std::nullopt,
       "Trade panel of Chart 1 (NQZ6): account A1, $250.5 at risk, stop limit 4 ticks past its stop, trade the charted "
       "contract, bracket section open, rules closed"},
      {R"({"accountId":"A1","execute":"full"})", "Eval 50K",
       "Trade panel of Chart 1 (NQZ6): account Eval 50K, trade the full size"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trade_panel_restatement(panel_input(c.input), "Chart 1", "NQZ6", c.account_name), c.line) << c.input;
}

// Tests here run against a real layout service with two charts, and the account listing is the
// only part they replace. `listings_` lets them prove whether and when the accounts were asked
// for.
class TradePanelTools : public LayoutFixture {
 protected:
  // The base SetUp must come first because `start()` builds on it. The events caused by preparing
  // the layout are drained at the end, so a test sees only the events of its own calls.
  void SetUp() override {
    LayoutFixture::SetUp();
    s_ = start();
    ASSERT_TRUE(edit(*s_, [](Layout& l) -> Answer<void> {
      l.charts.insert_or_assign("chart-1", new_tile("chart-1", "Chart 1", iid("NQZ6"), 5, {}));
      l.charts.insert_or_assign("chart-2", new_tile("chart-2", "Chart 2", iid("ESZ6.CME"), 5, {}));
      l.active_chart_id = "chart-1";
      // Only `chart-2` gets a ticket of its own. The active `chart-1` has none, which lets the
      // tests tell a chart's own ticket from the defaults.
      l.trade = js(R"({"v":2,"tickets":{"chart-2":{"sizing":"risk","qty":7}}})");
      return {};
    }));
    (void)events();
  }
  // Runs a coroutine to its result on the fixture's `io_`, so the tests can stay ordinary
  // functions.
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return testing::run_task(io_, std::move(task));
  }
  // A broker that lists A1 and counts its listings.
  PanelAccounts listing() {
    // The coroutine reaches `this` through the closure, so both the closure and the fixture must
    // live until the listing has finished.
    return [this]() -> boost::asio::awaitable<Answer<std::vector<PanelAccount>>> {
      // An Asio awaitable starts its body only when awaited, so this counts listings that really
      // ran, not calls that merely created one.
      ++listings_;
      co_return std::vector<PanelAccount>{{"A1", "Eval 50K"}};
    };
  }
  // Leaving `accounts` out stands for a session without a broker service, in which case the
  // account id is not checked.
  Answer<protocol::WorkspaceDockOutput> set(std::string_view in, PanelAccounts accounts = {}) {
    return run(trade_set_panel(s_, std::move(accounts), kAgent, panel_input(in)));
  }
  // Returns a copy, so a layout taken before a call stays as it was and can be compared with one
  // taken after it.
  Layout current() { return *s_->get_layout(std::nullopt); }

  std::shared_ptr<LayoutService> s_;
  int listings_ = 0;
};

TEST_F(TradePanelTools, SetPanelQueuesRequestsAndLeavesTheTradeSetup) {
  const Layout before = current();
  const auto r = before.revision;
  // No tile is named, so the request goes to the active chart, which SetUp made `chart-1`.
  auto first = set(R"({"qty":2})");
  auto second = set(R"({"tileId":"chart-2","oco":{"on":true}})");
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(second) << second.error().message;
  // A request takes its number from the revision it creates, and each queued request raises the
  // revision by one. Starting at revision 5, the two calls give op-6 and op-7 and leave the layout
  // at 7.
  EXPECT_EQ(first->request.id, fmt::format("op-{}", r + 1));
  EXPECT_EQ(second->request.id, fmt::format("op-{}", r + 2));
  // The doubled braces are literal braces to `fmt::format`; only the single pair in the id is
  // filled in. The patch travels in `settings`.
  EXPECT_EQ(json::to_text(first->request),
            fmt::format(R"({{"id":"op-{}","op":"trade","tileId":"chart-1","kind":"chart","preset":null,"settings":{{"qty":2}},"place":null}})",
                        r + 1));
  const Layout after = current();
  // The stored setup stays equal because the change only waits in the dock. The revision moves,
  // yet `unsaved` does not.
  EXPECT_EQ(after.trade, before.trade);
  EXPECT_EQ(after.revision, r + 2);
  EXPECT_EQ(after.unsaved, before.unsaved);
  // Requests wait under `corvane` and then `ops` in the dock. Either lookup may find nothing, so
  // the pointer is asserted before it is used.
  const auto* ops = after.dock.find("corvane") ? after.dock.find("corvane")->find("ops") : nullptr;
  ASSERT_TRUE(ops && ops->is_array());
  EXPECT_EQ(ops->as_array().size(), 2u);
  auto seen = events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].reason, "trade.set_panel");
  // The event names no tile, even though the request itself does.
  EXPECT_FALSE(seen[0].tile_id);
  EXPECT_EQ(seen[0].origin, kAgent);
}

TEST_F(TradePanelTools, RefusalsQueueNothing) {
  struct Case {
    std::string_view input;
    bool with_broker;
    ToolErrorCode code;
    std::string_view message;
    // The expected number of listings shows how far the call got: 0 means it stopped before the
    // accounts or had no broker, 1 means the account check ran.
    int listings;
  };
  // The third row repeats the unknown account without a broker, so the call gets past it and fails
  // on the layout. In the last row `A1` is listed, so the refusal comes from the chart, after one
  // listing.
  const Case cases[] = {
      // The account is checked before the chart: the unknown layout is never reached.
      {R"({"accountId":" B9 ","layoutId":"nowhere"})", true, ToolErrorCode::not_found,
       "no account B9 (portfolio.get_accounts lists them)", 1},
      // The bounds are checked before the accounts are listed.
      {R"({"accountId":"B9","qty":0})", true, ToolErrorCode::invalid_input, "qty must be 1\u20131000, not 0", 0},
      {R"({"accountId":"B9","layoutId":"nowhere"})", false, ToolErrorCode::not_found, "layout nowhere not found", 0},
      {R"({"accountId":"A1","tileId":"chart-9"})", true, ToolErrorCode::not_found, "no chart tile chart-9", 1},
  };
  // Taken once before the loop, so the check at the end covers all rows together: a single queued
  // request would raise it.
  const auto revision = current().revision;
  for (const auto& c : cases) {
    listings_ = 0;
    auto out = set(c.input, c.with_broker ? listing() : PanelAccounts{});
    ASSERT_FALSE(out) << c.input;
    EXPECT_EQ(out.error().code, c.code) << c.input;
    EXPECT_EQ(out.error().message, c.message) << c.input;
    EXPECT_EQ(listings_, c.listings) << c.input;
  }
  EXPECT_EQ(current().revision, revision);
  EXPECT_TRUE(events().empty());
}

// Covers the three states of the account source: absent, listing the account, and failing. A
// failing source refuses the change instead of letting the account through unchecked.
TEST_F(TradePanelTools, AccountCheckOnlyWithABrokerService) {
  // Without a broker service any account id passes.
  auto free = set(R"({"accountId":"anything"})");
  ASSERT_TRUE(free) << free.error().message;
  EXPECT_EQ(json::to_text(*free->request.settings), R"({"accountId":"anything"})");
  auto known = set(R"({"accountId":"A1"})", listing());
  ASSERT_TRUE(known) << known.error().message;
  // A listing that fails is answered as it failed.
  PanelAccounts failing = []() -> boost::asio::awaitable<Answer<std::vector<PanelAccount>>> {
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::unavailable, "no connection lists accounts"));
  };
  auto down = set(R"({"accountId":"A1"})", failing);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().code, ToolErrorCode::unavailable);
  EXPECT_EQ(down.error().message, "no connection lists accounts");
}

TEST_F(TradePanelTools, PreviewShowsChartInstrumentAndRestatementAndChangesNothing) {
  const auto revision = current().revision;
  // The listing serves two purposes here: it confirms that `A1` exists and supplies the name "Eval
  // 50K", which the restatement shows in place of the id.
  auto preview = run(trade_panel_preview(s_, listing(), panel_input(R"({"accountId":"A1","qty":1,"sizing":"risk",)"
                                                                    R"("risk":300,"execute":"micro"})")));
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(json::to_text(*preview),
            R"({"chart":"chart-1","instrument":"NQZ6","restatement":"Trade panel of Chart 1 (NQZ6): account Eval )"
            R"(50K, 1 contract, size by risk, $300 at risk, trade the micro"})");
  // The preview refuses an input that changes nothing, just as the change builder does, so no
  // approval text is produced for it.
  auto refused = run(trade_panel_preview(s_, {}, panel_input(R"({"tileId":"chart-1"})")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ToolErrorCode::invalid_input);
  EXPECT_EQ(current().revision, revision);
  EXPECT_TRUE(events().empty());
}

TEST_F(TradePanelTools, GetPanelReadsTheChartsTicket) {
  // With neither tile nor layout given, the active chart of the `default` layout is read. It has
  // no stored ticket, hence `own` is false.
  auto active = run(trade_get_panel(s_, {}));
  ASSERT_TRUE(active) << active.error().message;
  EXPECT_EQ(active->tile_id, "chart-1");
  EXPECT_EQ(active->layout_id, "default");
  EXPECT_EQ(active->instrument.str(), "NQZ6");
  EXPECT_FALSE(active->ticket.own);
  EXPECT_TRUE(active->brackets.empty());
  // The two members are the tile and then the layout; an empty layout means the active one.
  auto own = run(trade_get_panel(s_, {"chart-2", std::nullopt}));
  ASSERT_TRUE(own) << own.error().message;
  EXPECT_TRUE(own->ticket.own);
  EXPECT_EQ(own->ticket.sizing, protocol::TicketSizing::risk);
  auto missing = run(trade_get_panel(s_, {std::nullopt, "nowhere"}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "layout nowhere not found");
}

TEST(TradePanelSummaries, OneLinePerCall) {
  // The service is null, so a summary may use nothing but the output it is given.
  TradeGetPanelHandler get(nullptr);
  protocol::TradePanelOutput panel;
  panel.tile_id = "chart-1";
  panel.ticket.qty = 3;
  panel.ticket.risk = 250;
  // `sizing` picks the figure shown. `qty` is 3 here too, but sizing by risk leaves it out of the
  // line.
  panel.ticket.sizing = protocol::TicketSizing::risk;
  EXPECT_EQ(get.summary(panel), "chart-1 \u00b7 $250 at risk");
  panel.ticket.risk = 12.5;
  EXPECT_EQ(get.summary(panel), "chart-1 \u00b7 $12.5 at risk");
  panel.ticket.sizing = protocol::TicketSizing::qty;
  panel.ticket.qty = 1;
  EXPECT_EQ(get.summary(panel), "chart-1 \u00b7 1 contracts");

  TradeSetPanelHandler set(nullptr, {});
  protocol::WorkspaceDockOutput dock;
  dock.layout_id = "L";
  dock.request.op = protocol::DockOp::trade;
  dock.request.kind = protocol::OpenTileKind::chart;
  // No tile is set in the request yet, so the summary speaks of the active chart; once `tile_id`
  // is filled in, it names the tile.
  EXPECT_EQ(set.summary(dock), "Trade panel of the active chart \u00b7 L");
  dock.request.tile_id = "chart-1";
  EXPECT_EQ(set.summary(dock), "Trade panel of chart-1 \u00b7 L");
}

TEST_F(TradePanelTools, LayoutTopicSnapshot) {
  LayoutTopic topic(s_);
  // Null params are accepted and mean the active layout.
  auto active = run(topic.snapshot(json::Value()));
  ASSERT_TRUE(active);
  ASSERT_EQ(active->events.size(), 1u);
  // The snapshot delivers its events as JSON text, so the event is parsed back before its fields
  // are compared. It carries the whole layout, not just a change.
  auto event = json::from_text<protocol::LayoutEvent>(active->events[0]);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->reason, "snapshot");
  EXPECT_EQ(event->layout_id, "default");
  EXPECT_EQ(event->revision, current().revision);
  EXPECT_EQ(event->origin, core::Origin::user());
  EXPECT_FALSE(event->tile_id);
  EXPECT_EQ(event->layout, current());

  struct Case {
    std::string_view params;
    int code;
    std::string_view message;  // empty: only the code is checked
  };
  // Params other than null must be an object. The bare text "default" is refused although a layout
  // has that id. -32602 is the JSON-RPC code for invalid params.
  const Case refusals[] = {
      {R"({"layoutId":"ws-x"})", -32004, "layout ws-x not found"},
      {"7", -32602, ""},
      {R"("default")", -32602, ""},
  };
  for (const auto& c : refusals) {
    auto refused = run(topic.snapshot(js(c.params)));
    ASSERT_FALSE(refused) << c.params;
    EXPECT_EQ(refused.error().code, c.code) << c.params;
    // For malformed params only the fixed start of the message is checked, leaving the detail
    // after it free to change.
    if (!c.message.empty()) EXPECT_EQ(refused.error().message, c.message) << c.params;
    else EXPECT_TRUE(refused.error().message.starts_with("invalid params: ")) << refused.error().message;
  }
}

}  // namespace
}  // namespace corvane::runtime::layout
