// The layout service over a throw-away database: the edit cycle and the unsaved rule,
// start-up with its default layout and waiting charts, layout.save's refusals, and
// charts following the chosen market data under a scripted routing.
#include "support/layout_fixture.hpp"

namespace corvane::runtime::layout {
namespace {

// Adds nothing to LayoutFixture; it gives the suite its own name and FollowMarketDataTest a base.
class LayoutServiceTest : public LayoutFixture {};

// Follows one layout through its revisions. start() stores the default as 1 with no charts and
// keeps the wanted ones as a waiting list in a setting. Each call of place_waiting_charts places
// those whose root resolves by then and shortens the list, giving revisions 2 and 3.
TEST_F(LayoutServiceTest, AFirstStartStoresTheDefaultLayoutAndItsWaitingChartsAndARestartMakesNothing) {
  auto s = start();
  auto d = s->get_layout(std::nullopt);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "Day · NQ/ES");
  EXPECT_EQ(d->revision, 1u);
  EXPECT_TRUE(d->charts.empty());
  EXPECT_EQ(json::to_text(*setting_row("layout.pendingCharts")),
            R"([{"root":"NQ","tile":"chart-1"},{"root":"ES","tile":"chart-2"}])");
  EXPECT_TRUE(events().empty());  // stored without an event

  // NQ resolves, ES not yet: chart-1 is placed and focused, chart-2 keeps waiting.
  market_->resolves.emplace("NQ", iid("NQZ6.CME"));
  testing::run_task(io_, s->place_waiting_charts());
  auto placed = s->get_layout(std::nullopt);
  ASSERT_EQ(placed->charts.size(), 1u);
  EXPECT_EQ(placed->charts.at("chart-1").title, "Chart 1");
  EXPECT_EQ(placed->charts.at("chart-1").timeframe, (core::Timeframe{1, core::TimeUnit::minutes}));
  EXPECT_EQ(placed->active_chart_id, "chart-1");
  // Filling a waiting tile does not count as a change against the saved state, though it makes a
  // revision and an event. That event carries the user as origin, even though no user call was
  // made.
  EXPECT_FALSE(placed->unsaved);
  EXPECT_EQ(json::to_text(*setting_row("layout.pendingCharts")), R"([{"root":"ES","tile":"chart-2"}])");
  auto seen = events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].reason, "layout.save");
  EXPECT_TRUE(seen[0].origin.is_user());
  EXPECT_EQ(seen[0].revision, 2u);

  market_->resolves.emplace("ES", iid("ESZ6.CME"));
  testing::run_task(io_, s->place_waiting_charts());
  EXPECT_EQ(s->get_layout(std::nullopt)->charts.at("chart-2").title, "Chart 2");
  EXPECT_EQ(setting_row("layout.pendingCharts"), std::nullopt);  // no waiting chart leaves no row

  // The first service is released before another starts on the same database, so what the second
  // one knows comes from the stored rows.
  s.reset();
  auto again = start();
  // Still 3: the default was 1 and the two placed charts made 2 and 3. A restart that stored the
  // layout again or placed a chart twice would show here.
  EXPECT_EQ(again->get_layout(std::nullopt)->revision, 3u);
  EXPECT_TRUE(again->waiting_charts().empty());
}

// The body must survive writing, reading and writing again with the same text. unsaved must not
// appear in it, so a stored row never claims to differ from its saved state.
TEST_F(LayoutServiceTest, TheStoredDefaultBodyReadsAndWritesBackUnchanged) {
  auto s = start();
  const Layout shown = *s->get_layout(std::nullopt);
  const std::string body = json::to_text_exact(shown);  // the row's body, as the service writes it
  EXPECT_EQ(body.find("unsaved"), std::string::npos);
  auto read = json::from_text<Layout>(body);
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(json::to_text_exact(*read), body);
  auto stored = store::LayoutsRepo(*db_).get<Layout>("default");
  // The repository answers with a result that holds an optional: the first test says the read
  // worked, the second that a row exists. Both must pass before the double dereference.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, shown);
}

TEST_F(LayoutServiceTest, AStoredDefaultThatDoesNotReadIsKeptAndNotRebuilt) {
  // The row goes in before start(). Its body is valid JSON but has text where the revision number
  // belongs, so it cannot be read as a Layout.
  ASSERT_TRUE(store::LayoutsRepo(*db_).put({"default", "Day", 7, 1, R"({"id":"default","revision":"seven"})"},
                                           std::nullopt));
  auto s = start();
  // The unreadable layout is absent from the service, and no default is built in its place, so
  // there are no waiting charts either. Building one would overwrite the user's row.
  EXPECT_FALSE(s->get_layout(std::nullopt));
  EXPECT_TRUE(s->waiting_charts().empty());
  // The string_view overload reads the body as plain JSON, which works where the typed read fails,
  // so the kept text can be compared.
  auto kept = store::LayoutsRepo(*db_).get(std::string_view("default"));
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ(json::to_text(**kept), R"({"id":"default","revision":"seven"})");
}

// chart-2 is waiting for ES when the user puts a CL chart there. Once ES resolves, the tile is
// found taken: the user's chart stays and the ES entry leaves the list. NQ still does not resolve,
// so its entry remains.
TEST_F(LayoutServiceTest, AUserChartInAWaitingTileIsKeptAndTheWaitingChartDropped) {
  auto s = start();
  ASSERT_TRUE(edit(*s, put_chart(chart("chart-2", "CLF7.NYMEX"))));
  market_->resolves.emplace("ES", iid("ESZ6.CME"));
  testing::run_task(io_, s->place_waiting_charts());
  EXPECT_EQ(s->get_layout(std::nullopt)->charts.at("chart-2").instrument.str(), "CLF7.NYMEX");
  EXPECT_TRUE(logged("the tile was filled meanwhile"));
  EXPECT_EQ(json::to_text(*setting_row("layout.pendingCharts")), R"([{"root":"NQ","tile":"chart-1"}])");
}

TEST_F(LayoutServiceTest, BackToTheSavedStateClearsUnsavedAndTheSavedColumn) {
  auto s = start();
  // The same change is applied to the baseline, the saved state that unsaved is judged against.
  // Without that the new chart would itself count as unsaved, and the later return to one minute
  // would not clear the flag.
  ASSERT_TRUE(edit(*s, put_chart(chart("chart-1", "NQZ6.CME")), "default", same_change_on_baseline(put_chart(chart("chart-1", "NQZ6.CME")))));
  EXPECT_FALSE(s->get_layout(std::nullopt)->unsaved);

  auto changed = edit(*s, set_minutes("chart-1", 5));
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->unsaved);
  // The saved column is filled while the layout differs from its saved state and is emptied again
  // once they match.
  EXPECT_TRUE(saved_column("default"));

  auto back = edit(*s, set_minutes("chart-1", 1));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->unsaved);
  // The default is 1, the chart 2, five minutes 3 and one minute again 4. Going back restores the
  // content, not the number.
  EXPECT_EQ(back->revision, 4u);  // each change a revision of its own
  EXPECT_FALSE(saved_column("default"));
}

// unsaved compares the layout with its baseline but leaves out the viewport, the sizes in the
// dock's grid, queued desk requests and the name. Each of these is still stored by an ordinary
// edit.
TEST_F(LayoutServiceTest, ViewportDockSizesAndARenameAreNotChanges) {
  auto s = start();
  ASSERT_TRUE(edit(*s, put_chart(chart("chart-1", "NQZ6.CME")), "default",
                   same_change_on_baseline(put_chart(chart("chart-1", "NQZ6.CME")))));
  // The second function gets the baseline and the edited layout and copies the dock across, so
  // both start from size 100. Otherwise the dock itself could be the difference found below.
  ASSERT_TRUE(edit(*s, [](Layout& l) -> Answer<void> {
                l.dock = js(R"({"grid":{"root":{"size":100,"data":[]}},"corvane":{"v":2}})");
                return {};
              },
                   "default", [](Layout& b, const Layout& w) { b.dock = w.dock; }));
  struct Case {
    const char* what;
    std::function<Answer<void>(Layout&)> change;
  };
  // The cases run on one layout without a reset, so the second starts with the viewport the first
  // one set. It changes the size from 100 to 240 and adds an item under "ops" in one step.
  const std::vector<Case> cases = {
      {"viewport",
       [](Layout& l) -> Answer<void> {
         protocol::Viewport v;
         v.from = core::Timestamp{1};
         v.to = core::Timestamp{2};
         l.charts.at("chart-1").viewport = v;
         return {};
       }},
      {"dock sizes and a desk request",
       [](Layout& l) -> Answer<void> {
         l.dock = push_namespaced_item(js(R"({"grid":{"root":{"size":240,"data":[]}},"corvane":{"v":2}})"), "ops",
                                       js(R"({"id":"op-9"})"));
         return {};
       }},
  };
  for (const auto& c : cases) {
    auto r = edit(*s, c.change);
    ASSERT_TRUE(r) << c.what;
    EXPECT_FALSE(r->unsaved) << c.what;
  }
  auto renamed = testing::run_task(io_, save_layout(s, *json::from_text<protocol::LayoutSaveInput>(R"({"name":"Night"})"),
                                                    core::Origin::user()));
  ASSERT_TRUE(renamed);
  EXPECT_FALSE(s->get_layout(std::nullopt)->unsaved);
  EXPECT_EQ(s->get_layout(std::nullopt)->name, "Night");
}

// An edit that was never saved leaves a saved copy in the store. The next start finds it and marks
// the layout recovered as well as unsaved.
TEST_F(LayoutServiceTest, LayoutsWithASavedCopyComeBackRecovered) {
  auto s = start();
  ASSERT_TRUE(edit(*s, put_chart(chart("chart-1", "NQZ6.CME"))));
  EXPECT_TRUE(s->get_layout(std::nullopt)->unsaved);
  s.reset();
  auto again = start();
  auto listed = again->list();
  ASSERT_EQ(listed.layouts.size(), 1u);
  EXPECT_TRUE(listed.layouts[0].recovered);
  EXPECT_TRUE(listed.layouts[0].unsaved);
  // Back to the saved copy: no longer recovered.
  ASSERT_TRUE(edit(*again, [](Layout& l) -> Answer<void> {
    // The saved copy is the default layout, which has no charts, so clearing them makes the two
    // equal again and ends the recovered state.
    l.charts.clear();
    return {};
  }));
  EXPECT_FALSE(again->list().layouts[0].recovered);
}

// Two edits are started together. The second must run on the result of the first, which its change
// checks by looking for chart-1, and revisions and events must come in the same order: a is 2, b
// is 3.
TEST_F(LayoutServiceTest, ConcurrentEditsAreNumberedInLockOrder) {
  auto s = start();
  (void)events();
  auto first = boost::asio::co_spawn(io_, s->edit(Edit{"default", "a", core::Origin::user(), std::nullopt,
                                                       put_chart(chart("chart-1", "NQZ6.CME")), {}}),
                                     boost::asio::use_future);
  // The change alters nothing and serves as a probe. Run on a layout without the first edit, it
  // returns an error, and b fails with "not seen".
  auto second = boost::asio::co_spawn(io_, s->edit(Edit{"default", "b", core::Origin::user(), std::nullopt,
                                                        [](Layout& l) -> Answer<void> {
                                                          // sees the first change
                                                          if (!l.charts.contains("chart-1"))
                                                            return std::unexpected(ToolErrorInfo(
                                                                host::ToolErrorCode::internal, "not seen"));
                                                          return {};
                                                        },
                                                        {}}),
                                      boost::asio::use_future);
  // Drives io_ until both futures are ready; the get() calls after it do not run io_ themselves.
  ASSERT_TRUE(testing::run_until(io_, [&] {
    return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
           second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a);
  ASSERT_TRUE(b) << b.error().message;
  EXPECT_EQ(a->revision, 2u);
  EXPECT_EQ(b->revision, 3u);
  auto seen = events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].reason, "a");
  EXPECT_EQ(seen[1].reason, "b");
}

// The edit must reach the store before it shows in memory or as an event. With the write refused,
// the whole layout, revision included, must equal the copy taken before.
TEST_F(LayoutServiceTest, AFailedWriteAnswersInternalPublishesNothingAndLeavesMemoryAsBefore) {
  auto s = start();
  ASSERT_TRUE(edit(*s, put_chart(chart("chart-1", "NQZ6.CME"))));
  const Layout before = *s->get_layout(std::nullopt);
  (void)events();
  fail_writes_ = true;
  auto r = edit(*s, set_minutes("chart-1", 5));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, host::ToolErrorCode::internal);
  EXPECT_EQ(r.error().message, "could not store layout: json: disk is full");
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(*s->get_layout(std::nullopt), before);
  // The next change is not blocked and starts from what was stored.
  fail_writes_ = false;
  auto next = edit(*s, set_minutes("chart-1", 15));
  ASSERT_TRUE(next);
  // The refused edit used up no number: before is at 2, so the next good edit gives 3. It also
  // shows that the failure did not leave the layout locked.
  EXPECT_EQ(next->revision, before.revision + 1);
}

TEST_F(LayoutServiceTest, SaveRefusals) {
  auto s = start();
  // A change that does nothing still makes a revision, so expecting 1 is now out of date.
  ASSERT_TRUE(edit(*s, [](Layout&) -> Answer<void> { return {}; }));  // revision 2
  // The instrument resolves, so the chart case has the mismatch of key and tileId as its reason to
  // be refused.
  market_->resolves.emplace("NQZ6.CME", iid("NQZ6.CME"));
  struct Case {
    const char* input;
    core::Origin origin;
    host::ToolErrorCode code;
    const char* message;
  };
  // Setting trade is refused for an agent and an external client alike, with the same message. The
  // inputs without an origin of that kind are sent by the user, so their refusals do not come from
  // permissions.
  const std::vector<Case> cases = {
      {R"({"expectedRevision":1})", core::Origin::user(), host::ToolErrorCode::conflict,
       "layout default is at revision 2, expected 1"},
      {R"({"charts":{"chart-1":{"tileId":"chart-2","title":"C","instrument":"NQZ6.CME","timeframe":"1m","layers":[],)"
       R"("annotations":[],"drawings":[],"drawingsFrom":[]}}})",
       core::Origin::user(), host::ToolErrorCode::invalid_input, "chart key chart-1 does not match tileId chart-2"},
      {R"({"trade":{"qty":1}})", core::Origin::agent(core::SessionId("s1"), "codex"),
       host::ToolErrorCode::permission_denied,
       "a workspace's trade setup (the account its tickets trade, the quantity, the entry and the OCO) is the user's "
       "alone: save the layout without `trade`"},
      {R"({"trade":{"qty":1}})", core::Origin::external("client-1"), host::ToolErrorCode::permission_denied,
       "a workspace's trade setup (the account its tickets trade, the quantity, the entry and the OCO) is the user's "
       "alone: save the layout without `trade`"},
      {R"({"activeChartId":"chart-9"})", core::Origin::user(), host::ToolErrorCode::invalid_input,
       "no chart tile chart-9"},
  };
  for (const auto& c : cases) {
    auto r = save(s, c.input, c.origin);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().code, c.code) << c.input;
    EXPECT_EQ(r.error().message, c.message) << c.input;
  }
  // The conflict also carries the current revision as data, so a caller can learn it without
  // parsing the message.
  auto stale = save(s, R"({"expectedRevision":1})");
  EXPECT_EQ(json::to_text(*stale.error().details), R"({"revision":2})");
  EXPECT_EQ(s->get_layout(std::nullopt)->revision, 2u);  // nothing changed
  // The same agent may save a name: the refusal above depends on the trade field, not on the
  // caller alone.
  EXPECT_TRUE(save(s, R"({"name":"x"})", core::Origin::agent(core::SessionId("s1"), "codex")));
}

// Saving under an unknown id creates the layout at revision 1. If that first write fails, no empty
// entry may stay in memory: night is not found, and the list still holds default and research.
TEST_F(LayoutServiceTest, SavingUnderANewIdCreatesItAndAFailedFirstSaveLeavesNothing) {
  auto s = start();
  auto made = save(s, R"({"layoutId":"research","name":"Research"})");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->revision, 1u);
  EXPECT_EQ(s->get_layout("research")->name, "Research");
  fail_writes_ = true;
  EXPECT_FALSE(save(s, R"({"layoutId":"night"})"));
  EXPECT_FALSE(s->get_layout("night"));
  EXPECT_EQ(s->list().layouts.size(), 2u);
}

TEST_F(LayoutServiceTest, TheTwoBackgroundEditsRefuseToOverwriteTheUser) {
  Layout l = default_layout(core::Timestamp{1});
  l.charts.emplace("chart-1", chart("chart-1", "ESZ6.CME"));
  // Called directly on the data, without a service. The third argument is the instrument the chart
  // is expected to show; the chart shows ESZ6.CME instead, so it is refused and left as it was.
  auto moved = retarget_chart(l.charts, "chart-1", iid("NQZ6.CME"), iid("NQZ6.CME-B"));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message, "the chart moved meanwhile");
  EXPECT_EQ(l.charts.at("chart-1").instrument.str(), "ESZ6.CME");
  auto filled = place_chart(l, chart("chart-1", "NQZ6.CME"));
  ASSERT_FALSE(filled);
  EXPECT_EQ(filled.error().message, "the tile was filled meanwhile");
  // With a chart already in focus, placing another does not take it. In the first-start test no
  // chart was active, and there the placed one became active.
  l.active_chart_id = "chart-1";
  ASSERT_TRUE(place_chart(l, chart("chart-2", "NQZ6.CME")));
  EXPECT_EQ(l.active_chart_id, "chart-1");  // the focus stays
}

class FollowMarketDataTest : public LayoutServiceTest {
 protected:
  // The desk uses connection b while the chart's contract is served by a. The move needs each step
  // scripted here: who serves the instrument, its contract record for the root NQ, and the
  // contract for that root on b, looked up as "b NQ".
  void script_two_connections() {
    market_->desk = ProviderIdentity{"b", "Connection B"};
    market_->serving.emplace("NQZ6.CME-A", ProviderIdentity{"a", "Connection A"});
    core::Instrument nq;
    nq.id = iid("NQZ6.CME-A");
    nq.exchange = "CME";
    nq.root = "NQ";
    nq.symbol = "NQZ6";
    market_->contracts.emplace("NQZ6.CME-A", nq);
    market_->on_connection.emplace("b NQ", std::optional<core::InstrumentId>(iid("NQZ6.CME-B")));
  }
  // Puts a chart served by a into the default layout. dr_1 and the annotation are on the chart's
  // own instrument, dr_2 on another, to show what moves along. The viewport is default but
  // present, so its removal can be seen. With saved the baseline gets the same chart; otherwise
  // the layout is left unsaved.
  std::shared_ptr<LayoutService> with_chart_on_a(bool saved) {
    auto s = start();
    auto c = chart("chart-1", "NQZ6.CME-A");
    protocol::Drawing d;
    d.id = "dr_1";
    d.instrument = iid("NQZ6.CME-A");
    protocol::Drawing other = d;
    other.id = "dr_2";
    other.instrument = iid("ESZ6.CME-A");
    c.drawings = {d, other};
    protocol::Annotation a;
    a.id = "a1";
    a.instrument = iid("NQZ6.CME-A");
    c.annotations = {a};
    protocol::Viewport v;
    c.viewport = v;
    auto change = put_chart(c);
    EXPECT_TRUE(edit(*s, change, "default", saved ? same_change_on_baseline(change) : nullptr));
    (void)events();
    return s;
  }
};

// Moving the chart rewrites the drawings and annotations that were on its old instrument and drops
// the viewport. The layout stays saved, so the move must reach the baseline too.
TEST_F(FollowMarketDataTest, AChartMovesWithItsDrawingsAndASavedWorkspaceStaysSaved) {
  script_two_connections();
  auto s = with_chart_on_a(/*saved=*/true);
  testing::run_task(io_, s->follow_market_data());
  const auto moved = s->get_layout(std::nullopt)->charts.at("chart-1");
  EXPECT_EQ(moved.instrument.str(), "NQZ6.CME-B");
  EXPECT_FALSE(moved.viewport);
  EXPECT_EQ(moved.drawings[0].instrument.str(), "NQZ6.CME-B");
  EXPECT_EQ(moved.drawings[1].instrument.str(), "ESZ6.CME-A");  // drawn on another instrument
  EXPECT_EQ(moved.annotations[0].instrument->str(), "NQZ6.CME-B");
  EXPECT_FALSE(s->get_layout(std::nullopt)->unsaved);
  auto seen = events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].reason, "chart.set_symbol");
  EXPECT_EQ(seen[0].tile_id, "chart-1");
  // The connection the charts now follow is recorded in memory and in a setting. The second call
  // finds it unchanged and reads no contract again, which the counter shows.
  EXPECT_EQ(s->charts_data_source(), "b");
  EXPECT_EQ(json::to_text(*setting_row("layout.chartsDataSource")), R"("b")");
  EXPECT_TRUE(logged("charts follow the chosen market data"));

  // Nothing changed in the routing: nothing is asked again.
  const int reads = market_->contract_reads;
  testing::run_task(io_, s->follow_market_data());
  EXPECT_EQ(market_->contract_reads, reads);
}

// One chart that cannot be checked does not hold back the others: chart-1 moves to b. The source
// is not recorded, though, neither in memory nor as a setting row, since chart-2 is still
// undecided.
TEST_F(FollowMarketDataTest, AnUnavailableInstrumentLeavesTheSignatureUnrecorded) {
  script_two_connections();
  auto s = with_chart_on_a(false);
  ASSERT_TRUE(edit(*s, put_chart(chart("chart-2", "CLF7.NYMEX-A"))));
  market_->serving.emplace("CLF7.NYMEX-A", std::unexpected(MarketError::unavailable("a is not connected")));
  testing::run_task(io_, s->follow_market_data());
  EXPECT_EQ(s->get_layout(std::nullopt)->charts.at("chart-1").instrument.str(), "NQZ6.CME-B");
  EXPECT_FALSE(s->charts_data_source());
  EXPECT_FALSE(setting_row("layout.chartsDataSource"));
}

// The chart's instrument is already served by b, so there is nothing to translate. No contract is
// read, and b is still recorded as the source.
TEST_F(FollowMarketDataTest, AChartOnTheDeskConnectionIsLeftWithoutAContractRead) {
  market_->desk = ProviderIdentity{"b", "Connection B"};
  market_->serving.emplace("NQZ6.CME-B", ProviderIdentity{"b", "Connection B"});
  auto s = start();
  ASSERT_TRUE(edit(*s, put_chart(chart("chart-1", "NQZ6.CME-B"))));
  testing::run_task(io_, s->follow_market_data());
  EXPECT_EQ(market_->contract_reads, 0);
  EXPECT_EQ(s->charts_data_source(), "b");
}

TEST_F(FollowMarketDataTest, AChartTheUserMovedMeanwhileIsSkippedWithoutAWarning) {
  script_two_connections();
  auto s = with_chart_on_a(false);
  // The move finds the chart elsewhere: the conflict is dropped silently.
  auto r = testing::run_task(io_, s->edit(Edit{"default", "chart.set_symbol", core::Origin::user(), "chart-1",
                                               [](Layout& l) {
                                                 // The expected instrument matches what the chart
                                                 // shows, so the retarget succeeds, unlike the one
                                                 // refused in the background edit test. The chart is
                                                 // on ESZ6.CME-A before follow_market_data runs.
                                                 return retarget_chart(l.charts, "chart-1", iid("NQZ6.CME-A"),
                                                                       iid("ESZ6.CME-A"));
                                               },
                                               {}}));
  ASSERT_TRUE(r);
  market_->serving.emplace("ESZ6.CME-A", ProviderIdentity{"a", "Connection A"});
  testing::run_task(io_, s->follow_market_data());
  EXPECT_FALSE(logged("could not move a chart"));
}

}  // namespace
}  // namespace corvane::runtime::layout
