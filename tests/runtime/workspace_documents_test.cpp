// Workspaces as documents over the layout service: save and revert against the saved
// version (a layer added then dropped, a clean layout, the event of each), deleting a
// layout (the active one refused first, an unknown one touching nothing), showing a
// workspace through the settings (trimmed, case counts, `previous`), and layout.save's
// preview refusing an agent's trade setup.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "support/layout_fixture.hpp"
#include "runtime/layout/workspace_documents.hpp"
#include "runtime/layout/workspace_module.hpp"

namespace corvane::runtime::layout {
namespace {

using host::ToolErrorCode;

// Each test starts from a running service whose layout holds one saved chart, with the events of
// that setup already drained, so a later events() call returns just what the test itself caused.
// Tests change the working copy through `s_`, run the service's coroutines to their end with
// run(), and compare current() with copies taken earlier.
class WorkspaceDocumentsTest : public LayoutFixture {
 protected:
  void SetUp() override {
    LayoutFixture::SetUp();
    s_ = start();
    // A saved workspace with one chart.
    ASSERT_TRUE(edit(*s_, put_chart(chart("chart-1", "NQZ6.CME"))));
    ASSERT_TRUE(run(save_workspace(s_, kUser, {})));
    (void)events();
  }
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return testing::run_task(io_, std::move(task));
  }
  // Returned by value: a copy taken before an edit keeps the old state, which the before-and-after
  // comparisons rely on.
  Layout current() { return *s_->get_layout(std::nullopt); }

  std::shared_ptr<LayoutService> s_;
};

TEST_F(WorkspaceDocumentsTest, RevertBringsTheSavedVersionBack) {
  const Layout saved = current();
  ASSERT_FALSE(saved.unsaved);
  // The edit touches two separate parts, a chart's layers and the dock, so the revert has to bring
  // back both. The empty return reports success.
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
  // The revision is not rolled back with the content: from a saved revision R, the edit makes R+1
  // and the revert R+2.
  EXPECT_EQ(back.revision, saved.revision + 2);
  EXPECT_EQ(reverted->revision, back.revision);
  EXPECT_TRUE(back.charts.at("chart-1").layers.empty());
  EXPECT_EQ(back.dock, saved.dock);
  const auto published = events();
  // The edit's events were drained before the revert, so this single event is the revert's own,
  // and it carries the layout as already restored.
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].reason, "workspace.revert");
  EXPECT_EQ(published[0].tile_id, std::nullopt);
  EXPECT_TRUE(published[0].layout.charts.at("chart-1").layers.empty());

  // Reverting a clean layout changes only its revision and updatedAt.
  clock_->advance(std::chrono::seconds(5));
  auto again = run(revert_workspace(s_, kUser, {}));
  ASSERT_TRUE(again);
  Layout after = current();
  EXPECT_EQ(after.revision, back.revision + 1);
  // The clock was moved five seconds before this revert, so a fresh stamp has to differ from the
  // earlier one.
  EXPECT_NE(after.updated_at, back.updated_at);
  // The two fields that must differ are copied over, so the whole-layout comparison below covers
  // all the others at once.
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
  // Saving a clean layout still takes a new revision, as reverting one does.
  EXPECT_EQ(twice->revision, saved->revision + 1);
  // Reverting now goes back to the 5-minute chart.
  ASSERT_TRUE(edit(*s_, set_minutes("chart-1", 15)));
  ASSERT_TRUE(run(revert_workspace(s_, kUser, {})));
  EXPECT_EQ(current().charts.at("chart-1").timeframe.count, 5u);
  auto unknown = run(save_workspace(s_, kUser, protocol::WorkspaceDocumentInput{"night"}));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "layout night not found");
}

TEST_F(WorkspaceDocumentsTest, DeletingALayout) {
  // Asks the database directly instead of the service, so a deletion is checked in the store as
  // well as in what get_layout answers.
  const auto stored = [&](std::string_view id) {
    return store::LayoutsRepo(*db_).get<Layout>(id).value().has_value();
  };
  auto active = run(s_->delete_layout("default"));
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error().code, ToolErrorCode::invalid_input);
  EXPECT_EQ(active.error().message, "layout default is the default; make another layout the default first");
  // The refused delete left the default in place: the service still knows it and accepts it as
  // active.
  ASSERT_TRUE(s_->set_active_if_known("default"));
  auto unknown = run(s_->delete_layout("night"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, ToolErrorCode::not_found);
  EXPECT_EQ(unknown.error().message, "layout night not found");

  ASSERT_TRUE(save(s_, R"({"layoutId":"night","name":"Night"})"));
  ASSERT_TRUE(stored("night"));
  (void)events();
  ASSERT_TRUE(run(s_->delete_layout("night")));
  EXPECT_FALSE(stored("night"));
  EXPECT_FALSE(s_->get_layout("night"));
  // The save's events were drained just before the delete, so an empty list means that deleting
  // publishes none.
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
  // The blanks around the id are trimmed before the lookup, and `previous` is null because no
  // workspace was shown before.
  auto first = show(" L ");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(json::to_text(*first), R"({"layoutId":"L","previous":null})");
  EXPECT_EQ((*settings)->get_string("ui.workspace"), "L");
  EXPECT_EQ((*settings)->get_string("ui.area"), "desk");
  auto back = show("default");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->previous, "L");
  // "l" fails because ids are matched by case. Three blanks trim to an empty id, so the message
  // has two spaces in a row, just as for "".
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
  // A refused id leaves the setting alone: it still names the last workspace shown with success.
  EXPECT_EQ((*settings)->get_string("ui.workspace"), "default");
}

TEST_F(WorkspaceDocumentsTest, LayoutSavePreviewRefusesAnAgentsTradeSetup) {
  LayoutSaveHandler handler(s_);
  // `ctx` is a local, so the preview has to finish before the lambda returns; run() sees to that.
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
  // The refusal needs both an agent and a `trade` member: the agent passes without it, and the
  // user passes with it.
  EXPECT_TRUE(preview(R"({"name":"x"})", kAgent));
  EXPECT_TRUE(preview(R"({"trade":{"v":2}})", kUser));
  // The summary is built from the output alone; no layout "L" is saved in this test.
  EXPECT_EQ(handler.summary(protocol::LayoutSaveOutput{"L", 7}), "L \u2192 rev 7");
  LayoutGetHandler get(s_);
  // The revision is read from the layout, so the check does not depend on how many saves the setup
  // makes. A single chart still reads "1 charts".
  EXPECT_EQ(get.summary(current()), fmt::format("Day · NQ/ES · rev {} · 1 charts", current().revision));
}

}  // namespace
}  // namespace corvane::runtime::layout
