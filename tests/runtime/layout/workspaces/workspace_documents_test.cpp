// Workspaces as documents over the layout service: save and revert against the saved
// version (a layer added then dropped, a clean layout, the event of each), deleting a
// layout (the active one refused first, an unknown one touching nothing), showing a
// workspace through the settings (trimmed, case counts, `previous`), and layout.save's
// preview refusing an agent's trade setup; new workspace ids and workspace.duplicate
// (names, ids in one millisecond, the copied dock, showing it or not).
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "host/admission.hpp"
#include "support/layout_fixture.hpp"
#include "runtime/layout/workspaces/workspace_creation.hpp"
#include "runtime/layout/workspaces/workspace_documents.hpp"
#include "runtime/layout/workspace_module.hpp"

namespace corvane::runtime::layout {
namespace {

using host::ToolErrorCode;

// Each test starts from a clean, saved `default` layout holding chart-1, with the setup's own
// events already drained, so the events a test counts are its own.
class WorkspaceDocumentsTest : public LayoutFixture {
 protected:
  void SetUp() override {
    LayoutFixture::SetUp();
    s_ = start();
    // A saved workspace with one chart.
    ASSERT_TRUE(edit(*s_, put_chart(chart("chart-1", "NQZ6.CME"))));
    // Saving clears `unsaved` and gives revert a version to return to; without it the chart added
    // above would still count as unsaved work.
    ASSERT_TRUE(run(save_workspace(s_, kUser, {})));
    (void)events();
  }
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return testing::run_task(io_, std::move(task));
  }
  // Returns a copy of the active layout, so a value taken before an edit keeps its old content and
  // can be compared afterwards.
  Layout current() { return *s_->get_layout(std::nullopt); }

  std::shared_ptr<LayoutService> s_;
};

TEST_F(WorkspaceDocumentsTest, RevertBringsTheSavedVersionBack) {
  const Layout saved = current();
  ASSERT_FALSE(saved.unsaved);
  // The layer and the dock change in a single edit, which costs one revision, and revert has to
  // undo both.
  ASSERT_TRUE(edit(*s_, [](Layout& l) -> Answer<void> {
    protocol::ChartLayer layer;
    layer.id = "ema-1";
    layer.kind = "ema";
    l.charts.at("chart-1").layers.push_back(layer);
    l.dock = js(R"({"panels":{"chart-1":{"contentComponent":"chart"}}})");
    return {};
  }));
  ASSERT_TRUE(current().unsaved);
  (void)events();

  auto reverted = run(revert_workspace(s_, kAgent, {}));
  ASSERT_TRUE(reverted) << reverted.error().message;
  const Layout back = current();
  EXPECT_FALSE(back.unsaved);
  // Revert brings the content back but not the old number. From revision r the edit makes r+1 and
  // the revert r+2, so a client holding r+1 still sees the revert as newer.
  EXPECT_EQ(back.revision, saved.revision + 2);
  EXPECT_EQ(reverted->revision, back.revision);
  EXPECT_TRUE(back.charts.at("chart-1").layers.empty());
  EXPECT_EQ(back.dock, saved.dock);
  const auto published = events();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].reason, "workspace.revert");
  // No tile is named, because the whole layout was replaced and not a single chart.
  EXPECT_EQ(published[0].tile_id, std::nullopt);
  EXPECT_TRUE(published[0].layout.charts.at("chart-1").layers.empty());

  // Reverting a clean layout changes only its revision and updatedAt.
  clock_->advance(std::chrono::seconds(5));
  auto again = run(revert_workspace(s_, kUser, {}));
  ASSERT_TRUE(again);
  Layout after = current();
  EXPECT_EQ(after.revision, back.revision + 1);
  EXPECT_NE(after.updated_at, back.updated_at);
  // With the two fields known to differ copied over, the full comparison proves that nothing else
  // moved.
  after.revision = back.revision;
  after.updated_at = back.updated_at;
  EXPECT_EQ(after, back);
}

TEST_F(WorkspaceDocumentsTest, SaveMakesTheWorkingCopyTheSavedOne) {
  ASSERT_TRUE(edit(*s_, set_minutes("chart-1", 5)));
  ASSERT_TRUE(current().unsaved);
  auto saved = run(save_workspace(s_, kAgent, {}));
  ASSERT_TRUE(saved);
  EXPECT_FALSE(current().unsaved);
  EXPECT_EQ(current().charts.at("chart-1").timeframe.count, 5u);
  EXPECT_EQ(saved_column("default"), std::nullopt);  // no saved copy kept beside a clean one
  auto twice = run(save_workspace(s_, kAgent, {}));
  ASSERT_TRUE(twice);
  // Saving a clean layout is accepted and still takes a revision.
  EXPECT_EQ(twice->revision, saved->revision + 1);
  // Reverting now goes back to the 5-minute chart.
  ASSERT_TRUE(edit(*s_, set_minutes("chart-1", 15)));
  // The second save moved the point of return, so 15 minutes goes back to 5 and not to the
  // timeframe the fixture began with.
  ASSERT_TRUE(run(revert_workspace(s_, kUser, {})));
  EXPECT_EQ(current().charts.at("chart-1").timeframe.count, 5u);
  auto unknown = run(save_workspace(s_, kUser, protocol::WorkspaceDocumentInput{"night"}));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "layout night not found");
}

TEST_F(WorkspaceDocumentsTest, DeletingALayout) {
  // Looks in the database directly and not through the service, so a row left behind is noticed
  // even when the service has already forgotten the layout.
  const auto stored = [&](std::string_view id) {
    return store::LayoutsRepo(*db_).get<Layout>(id).value().has_value();
  };
  auto active = run(s_->delete_layout("default"));
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error().code, ToolErrorCode::invalid_input);
  EXPECT_EQ(active.error().message, "layout default is the default; make another layout the default first");
  // The refused deletion left the layout in place: the service still knows it and accepts it as
  // the active one.
  ASSERT_TRUE(s_->set_active_if_known("default"));
  auto unknown = run(s_->delete_layout("night"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, ToolErrorCode::not_found);
  EXPECT_EQ(unknown.error().message, "layout night not found");

  // A second layout that is not the active one, and so may be deleted. The event queue is emptied
  // after this save, so the later check for no events concerns the deletion alone.
  ASSERT_TRUE(save(s_, R"({"layoutId":"night","name":"Night"})"));
  ASSERT_TRUE(stored("night"));
  (void)events();
  ASSERT_TRUE(run(s_->delete_layout("night")));
  EXPECT_FALSE(stored("night"));
  // Gone from the service as well as from the table, and without an event.
  EXPECT_FALSE(s_->get_layout("night"));
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(stored("default"));
}

TEST_F(WorkspaceDocumentsTest, ShowingAWorkspace) {
  auto settings = settings::Settings::load(*db_, clock_, pool_);
  ASSERT_TRUE(settings) << settings.error().to_string();
  ASSERT_TRUE(save(s_, R"({"layoutId":"L","name":"Evening"})"));
  auto show = [&](std::string id) {
    return run(show_workspace(s_, *settings, kUser, protocol::UiShowWorkspaceInput{std::move(id)}));
  };
  auto first = show(" L ");
  ASSERT_TRUE(first) << first.error().message;
  // `previous` is taken from the ui.workspace setting and not from the active layout: it is null
  // on the first call although `default` is active, and L on the next. The id is trimmed before it
  // is looked up, answered and stored.
  EXPECT_EQ(json::to_text(*first), R"({"layoutId":"L","previous":null})");
  EXPECT_EQ((*settings)->get_string("ui.workspace"), "L");
  // Showing a workspace also brings the desk area forward.
  EXPECT_EQ((*settings)->get_string("ui.area"), "desk");
  auto back = show("default");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->previous, "L");
  // Ids match by exact case, so `l` does not find L. Blank ids are trimmed to nothing before the
  // lookup, which is why their messages have two spaces in a row.
  const std::pair<std::string, std::string> refusals[] = {
      {"l", "no workspace l (layout.list lists them)"},
      {"", "no workspace  (layout.list lists them)"},
      {"   ", "no workspace  (layout.list lists them)"},
  };
  for (const auto& [id, message] : refusals) {
    auto refused = show(id);
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error().code, ToolErrorCode::not_found);
    EXPECT_EQ(refused.error().message, message);
  }
  // The refusals left the setting at the last workspace that was really shown.
  EXPECT_EQ((*settings)->get_string("ui.workspace"), "default");
}

TEST_F(WorkspaceDocumentsTest, LayoutSavePreviewRefusesAnAgentsTradeSetup) {
  // The handler is called directly with a context that carries just an origin, so the refusal seen
  // here comes from the preview itself and not from admission.
  LayoutSaveHandler handler(s_);
  auto preview = [&](std::string_view in, core::Origin origin) {
    host::ToolContext ctx;
    ctx.origin = origin;
    auto input = json::from_text<protocol::LayoutSaveInput>(in);
    EXPECT_TRUE(input);
    return run(handler.preview(std::move(*input), ctx));
  };
  auto agent = preview(R"({"trade":{"v":2}})", kAgent);
  ASSERT_FALSE(agent);
  EXPECT_EQ(agent.error().code, ToolErrorCode::permission_denied);
  EXPECT_EQ(agent.error().message,
            "a workspace's trade setup (the account its tickets trade, the quantity, the entry and the OCO) is the "
            "user's alone: save the layout without `trade`");
  // The refusal needs both halves: an agent may save a layout without `trade`, and the user may
  // save one with it.
  EXPECT_TRUE(preview(R"({"name":"x"})", kAgent));
  EXPECT_TRUE(preview(R"({"trade":{"v":2}})", kUser));
  EXPECT_EQ(handler.summary(protocol::LayoutSaveOutput{"L", 7}), "L \u2192 rev 7");
  LayoutGetHandler get(s_);
  // The revision is read from the layout and not written out, since every edit and save in the
  // fixture raises it.
  EXPECT_EQ(get.summary(current()), fmt::format("Day · NQ/ES · rev {} · 1 charts", current().revision));
}

// Reverting drops work the user may want: an agent whose mode runs changes at once is
// still asked, while its save runs.
TEST(WorkspaceDocumentAdmission, RevertAsksAnAgentThatChangesAtOnce) {
  for (const auto mode : {host::SessionMode::auto_modify, host::SessionMode::full_access}) {
    host::OriginPolicy policy;
    policy.mode = mode;
    const host::AdmissionDecision revert = host::decide(workspace_revert_spec(), kAgent, policy, {}, std::nullopt);
    const host::AdmissionDecision save = host::decide(workspace_save_spec(), kAgent, policy, {}, std::nullopt);
    // Whole decisions are compared, so a change in the value AdmitApprove carries would fail here
    // too.
    EXPECT_EQ(revert, host::AdmissionDecision(host::AdmitApprove{false}));
    EXPECT_EQ(save, host::AdmissionDecision(host::AdmitRun{}));
  }
}

TEST(NewWorkspaceId, CountsUpInBaseThirtySix) {
  struct Case {
    std::int64_t start;
    std::vector<std::string> existing;
    std::string id;
  };
  // The start is written in base 36 and raised until the id is free: 35 is `z`, 36 is `10`, and a
  // negative start counts as 0. With ws-5 and ws-6 taken, 5 steps twice to ws-7. Ids are compared
  // by case, so WS-5 does not block ws-5.
  const Case cases[] = {
      {0, {}, "ws-0"},
      {35, {}, "ws-z"},
      {36, {}, "ws-10"},
      {-7, {}, "ws-0"},
      {1'700'000'000'000, {}, "ws-loyw3v28"},
      {1'700'000'000'000, {"ws-loyw3v28"}, "ws-loyw3v29"},
      {5, {"ws-5", "ws-6"}, "ws-7"},
      {5, {"WS-5"}, "ws-5"},
  };
  for (const auto& c : cases) EXPECT_EQ(new_workspace_id(c.start, c.existing), c.id) << c.start;
}

// Adds a second workspace, M, beside the active `default`. Its dock holds one part for each rule
// of copying: a reference to rewrite, one to leave alone, requests to drop and links to keep.
class DuplicateWorkspaceTest : public WorkspaceDocumentsTest {
 protected:
  void SetUp() override {
    WorkspaceDocumentsTest::SetUp();
    auto loaded = settings::Settings::load(*db_, clock_, pool_);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    settings_ = *loaded;
    // Morning: one chart, a panel bound to it and one bound elsewhere, pending desk
    // requests and a Trade panel setup.
    ASSERT_TRUE(save(s_, R"({"layoutId":"M","name":"Morning","trade":{"qty":3},
      "dock":{"grid":{"root":"leaf"},
              "panels":{"dom-1":{"contentComponent":"dom","params":{"layoutId":"M","instrument":"NQZ6.CME"}},
                        "dom-2":{"contentComponent":"dom","params":{"layoutId":"other"}}},
              "corvane":{"ops":[{"id":"op-1"}],"open":[{"id":"open-1"}],"links":{"a":1}}}})"));
    // The chart is an edit on top of the saved layout, so a copy has to be made from the working
    // state to include it.
    ASSERT_TRUE(edit(*s_, put_chart(chart("chart-1", "NQZ6.CME")), "M"));
    (void)events();
  }
  Answer<protocol::WorkspaceCreatedOutput> duplicate(std::string_view in) {
    auto input = json::from_text<protocol::WorkspaceDuplicateInput>(in);
    EXPECT_TRUE(input);
    return run(duplicate_workspace(s_, settings_, kAgent, std::move(*input)));
  }
  std::shared_ptr<settings::Settings> settings_;
};

TEST_F(DuplicateWorkspaceTest, CopiesChartsAndTilesUnderANewId) {
  // Taken before the copy, because the new id depends on which ids existed then. The clock stands
  // still, so the same start in milliseconds can be worked out again below.
  const auto before = s_->ids_and_names().ids;
  // With `show` false neither ui.workspace nor ui.area may change, whatever the area was at the
  // start.
  const std::string area = settings_->get_string("ui.area");
  auto first = duplicate(R"({"layoutId":" M ","show":false})");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->name, "Morning copy");
  EXPECT_FALSE(first->shown);
  EXPECT_EQ(first->layout_id, new_workspace_id(clock_->utc_now().ns / 1'000'000, before));
  EXPECT_EQ(settings_->get_string("ui.workspace"), "");
  EXPECT_EQ(settings_->get_string("ui.area"), area);

  // Same millisecond: the second counts on from the first.
  auto second = duplicate(R"({"layoutId":"M","show":false})");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->name, "Morning copy 2");
  EXPECT_NE(second->layout_id, first->layout_id);
  EXPECT_TRUE(second->layout_id.starts_with("ws-"));

  const Layout source = *s_->get_layout("M");
  const Layout copy = *s_->get_layout(first->layout_id);
  // Chart ids are kept as they are, since they need to be unique just within one layout. The trade
  // setup is not copied, and the new layout starts out saved.
  EXPECT_EQ(copy.charts, source.charts);
  EXPECT_EQ(copy.active_chart_id, source.active_chart_id);
  EXPECT_TRUE(copy.trade.is_null());
  EXPECT_FALSE(copy.unsaved);
  // dom-1 pointed at M and now points at the copy, while dom-2 keeps `other`. The pending `ops`
  // and `open` are gone, so the copy does not repeat requests meant for the source; `links` stays.
  // Doubled braces are fmt's escape for a single one.
  EXPECT_EQ(json::to_text(copy.dock),
            fmt::format(R"({{"corvane":{{"links":{{"a":1}}}},"grid":{{"root":"leaf"}},"panels":{{"dom-1":)"
                        R"({{"contentComponent":"dom","params":{{"instrument":"NQZ6.CME","layoutId":"{}"}}}},)"
                        R"("dom-2":{{"contentComponent":"dom","params":{{"layoutId":"other"}}}}}}}})",
                        first->layout_id));
  // The source keeps its own dock.
  EXPECT_EQ(source.dock.as_object().find("corvane")->as_object().size(), 3u);
  const auto published = events();
  // One event for each of the two copies.
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[0].reason, "workspace.duplicate");

  DuplicateWorkspaceHandler handler(s_, settings_);
  EXPECT_EQ(handler.summary(*first), "Morning copy \u00b7 " + first->layout_id);
}

TEST_F(DuplicateWorkspaceTest, NamesAndSources) {
  // A third copy name after copy and copy 2 are taken; a given name is kept as given.
  ASSERT_TRUE(save(s_, R"({"layoutId":"x1","name":"Morning copy"})"));
  // These names belong to layouts that were saved by hand, so the search for a free name goes by
  // the names in use and not by earlier copies.
  ASSERT_TRUE(save(s_, R"({"layoutId":"x2","name":"Morning copy 2"})"));
  auto third = duplicate(R"({"layoutId":"M","show":false})");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->name, "Morning copy 3");
  auto same = duplicate(R"({"layoutId":"M","name":" Morning ","show":false})");
  ASSERT_TRUE(same);
  // A given name is trimmed but not made unique: the source is called Morning too.
  EXPECT_EQ(same->name, "Morning");

  // 80 two-byte characters keep 60 characters.
  std::string long_name;
  for (int i = 0; i < 80; ++i) long_name += "\u00e9";
  auto cut = duplicate(fmt::format(R"({{"layoutId":"M","name":"{}","show":false}})", long_name));
  ASSERT_TRUE(cut);
  // Each of these characters takes two bytes in UTF-8, so 60 characters are 120 bytes. A limit
  // counted in bytes would keep 30 of them, and an odd one would split a character.
  EXPECT_EQ(cut->name, long_name.substr(0, 120));

  const auto count = s_->list().layouts.size();
  const std::pair<std::string_view, std::string_view> refusals[] = {
      {R"({"layoutId":"M","name":"   "})", "a workspace needs a name"},
      {R"({"layoutId":"night"})", "layout night not found"},
  };
  for (const auto& [in, message] : refusals) {
    auto refused = duplicate(in);
    ASSERT_FALSE(refused) << in;
    EXPECT_EQ(refused.error().message, message);
  }
  // Both refusals come before anything is stored or shown, although showing is the default when
  // `show` is absent.
  EXPECT_EQ(s_->list().layouts.size(), count);
  EXPECT_EQ(settings_->get_string("ui.workspace"), "");

  // No layoutId: the active layout while ui.workspace is empty, then the one shown.
  auto active = duplicate("{}");
  ASSERT_TRUE(active) << active.error().message;
  // The active layout is read after the copy has been shown. Its name still matches, so showing a
  // workspace changes ui.workspace and not which layout is active.
  EXPECT_EQ(active->name, current().name + " copy");
  EXPECT_TRUE(active->shown);
  EXPECT_EQ(settings_->get_string("ui.workspace"), active->layout_id);
  EXPECT_EQ(settings_->get_string("ui.area"), "desk");
  ASSERT_TRUE(run(settings_->set("ui.workspace", json::Value("M"), kUser)));
  // A blank layoutId counts as none, and the shown workspace, M, now goes before the active
  // layout. Copy, copy 2 and copy 3 are taken, which leaves 4.
  auto shown = duplicate(R"({"layoutId":"  ","show":false})");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->name, "Morning copy 4");
}

TEST_F(DuplicateWorkspaceTest, CreatingAWorkspace) {
  // The fake market knows just these two names. ES resolves to a different id, so the test can
  // tell the resolved instrument from the text that was typed.
  market_->resolves.insert_or_assign("NQZ6.CME", iid("NQZ6.CME"));
  market_->resolves.insert_or_assign("ES", iid("ESZ6.CME"));
  auto create = [&](std::string_view in) {
    auto input = json::from_text<protocol::WorkspaceCreateInput>(in);
    EXPECT_TRUE(input) << in;
    return run(create_workspace(s_, settings_, nullptr, kAgent, std::move(*input)));
  };
  // default and M exist, and Workspace 3: the count is 3, so Workspace 4 comes first.
  ASSERT_TRUE(save(s_, R"({"layoutId":"w3","name":"Workspace 3"})"));
  // A blank instrument counts as not given and falls back to a chart already there, where a blank
  // name further down is refused.
  auto first = create(R"({"instrument":"  ","show":false})");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->name, "Workspace 4");
  const Layout made = *s_->get_layout(first->layout_id);
  ASSERT_EQ(made.charts.size(), 1u);
  const auto& chart = made.charts.at("chart-1");
  EXPECT_EQ(chart.title, "Chart 1");
  EXPECT_EQ(chart.instrument.str(), "NQZ6.CME");  // the shown workspace's chart
  // Five minutes is what a new chart gets when no timeframe is given.
  EXPECT_EQ(chart.timeframe, (core::Timeframe{5, core::TimeUnit::minutes}));
  EXPECT_EQ(made.active_chart_id, "chart-1");
  EXPECT_TRUE(made.dock.is_null());
  EXPECT_FALSE(made.unsaved);

  auto second = create(R"({"name":" Scalp ","instrument":"ES","timeframe":"15m","show":false})");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->name, "Scalp");
  EXPECT_NE(second->layout_id, first->layout_id);  // same millisecond
  // The layout is kept in a local because `es` refers into it; a reference into the temporary
  // result would dangle.
  const Layout second_layout = *s_->get_layout(second->layout_id);
  const auto& es = second_layout.charts.at("chart-1");
  EXPECT_EQ(es.instrument.str(), "ESZ6.CME");
  EXPECT_EQ(es.timeframe, (core::Timeframe{15, core::TimeUnit::minutes}));

  const auto count = s_->list().layouts.size();
  // An instrument that was asked for has to resolve, or nothing is created.
  auto unknown = create(R"({"instrument":"ZZ"})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, ToolErrorCode::not_found);
  auto blank = create(R"({"name":"   "})");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "a workspace needs a name");
  EXPECT_EQ(s_->list().layouts.size(), count);

  // Nothing resolves: a workspace without a chart, shown on the desk.
  market_->resolves.clear();
  // Here no instrument was asked for, so failing to resolve the fallback is no error: the
  // workspace is made without a chart and without an active chart id.
  auto empty = create(R"({"name":"Empty"})");
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->shown);
  const Layout bare = *s_->get_layout(empty->layout_id);
  EXPECT_TRUE(bare.charts.empty());
  EXPECT_EQ(bare.active_chart_id, std::nullopt);
  EXPECT_EQ(settings_->get_string("ui.workspace"), empty->layout_id);
  CreateWorkspaceHandler handler(s_, settings_, nullptr);
  EXPECT_EQ(handler.summary(*empty), "Empty \u00b7 " + empty->layout_id);
}

}  // namespace
}  // namespace corvane::runtime::layout
