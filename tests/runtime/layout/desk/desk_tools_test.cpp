// The desk's tile and view tools over the layout service: naming a tile (by id, by kind,
// against a saved dock's panels or a dock never saved), the close rule against the
// target rule, the summary of each request, the Markets area shown instead of a tile,
// request numbering across tools and concurrent calls, and a store that refuses the row.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "core/json/json.hpp"
#include "support/layout_fixture.hpp"
#include "runtime/layout/desk/desk_requests.hpp"
#include "runtime/layout/desk/tile_handlers.hpp"
#include "runtime/layout/desk/tile_targets.hpp"

namespace corvane::runtime::layout {
namespace {

using host::ToolErrorCode;
using protocol::OpenTileKind;


// A saved dock: chart-1's panel, a Trade panel, "chart-2" holding a DOM (its panel's
// kind wins over the chart of that id), an old watchlist panel, and a tape the desk did
// not know when it saved.
constexpr std::string_view kSavedDock = R"({"grid":{},"panels":{
  "chart-1":{"contentComponent":"chart"},
  "trade-1":{"contentComponent":"trade"},
  "chart-2":{"contentComponent":"dom"},
  "watch-1":{"contentComponent":"watchlist"},
  "tape-9":{"contentComponent":"unknown-tile","params":{"originalComponent":"tape"}},
  "odd-1":{"contentComponent":"sparkline"}}})";

// Layout "L" holds the charts chart-1 and chart-2 whatever dock it is given, so a tile can be
// known through its chart even when no panel names it. Empty text is not parsed: the dock stays a
// default JSON value, which stands for a dock the desk never saved.
Layout layout_with(std::string_view dock) {
  Layout l;
  l.id = "L";
  l.dock = dock.empty() ? core::json::Value() : js(dock);
  for (auto tile : {"chart-1", "chart-2"}) l.charts.emplace(tile, new_tile(tile, "Chart", iid("NQZ6.CME"), 1, {}));
  return l;
}

// Runs read_tile_target over a table. An id is trimmed first, and a blank one counts as none: "  "
// with trade names the tile by kind, "  " alone is refused like no name. Exactly one of id and
// kind must remain.
TEST(TileTargets, NamingATile) {
  const Layout saved = layout_with(kSavedDock);
  const Layout never_saved = layout_with("");
  struct Case {
    const Layout* layout;
    std::optional<std::string> tile_id;
    std::optional<OpenTileKind> kind;
    // The first alternative is the target a good name gives, the second the code and message of a
    // refusal. The loop below picks its checks by which one is held.
    std::variant<TileTarget, std::pair<ToolErrorCode, std::string>> expected;
  };
  using K = OpenTileKind;
  const std::string one_of = "name the tile by tileId or by kind, one of them";
  const std::string markets = "Markets is an area now: ui.show_area {area: markets}";
  // The same id can answer differently by dock. chart-2 is a chart in never_saved, where the
  // layout's chart of that id decides, and a DOM in saved. chart-7 is not_found against the saved
  // panels but passes, without a kind, when there are no panels to check against. odd-1 has a
  // panel whose component gives no kind, so its kind stays empty; tape-9 gets its kind from
  // params.originalComponent.
  const Case cases[] = {
      {&never_saved, " chart-2 ", {}, TileTarget{"chart-2", K::chart}},
      {&saved, "  ", K::trade, TileTarget{{}, K::trade}},
      {&saved, "  ", {}, std::pair{ToolErrorCode::invalid_input, one_of}},
      {&saved, {}, {}, std::pair{ToolErrorCode::invalid_input, one_of}},
      {&saved, "chart-1", K::chart, std::pair{ToolErrorCode::invalid_input, one_of}},
      {&saved, {}, K::markets, std::pair{ToolErrorCode::invalid_input, markets}},
      {&saved, "watch-1", {}, std::pair{ToolErrorCode::invalid_input, markets}},
      {&saved, "chart-2", {}, TileTarget{"chart-2", K::dom}},  // the panel's kind wins
      {&saved, "chart-1", {}, TileTarget{"chart-1", K::chart}},
      {&saved, "tape-9", {}, TileTarget{"tape-9", K::tape}},
      {&saved, "odd-1", {}, TileTarget{"odd-1", {}}},
      {&saved, "chart-7", {},
       std::pair{ToolErrorCode::not_found, "no tile chart-7 in L (workspace.list_tiles lists them)"}},
      {&never_saved, "chart-7", {}, TileTarget{"chart-7", {}}},
      {&saved, {}, K::chart, TileTarget{{}, K::chart}},
  };
  for (const auto& c : cases) {
    auto got = read_tile_target(*c.layout, c.tile_id, c.kind);
    const std::string label = c.tile_id.value_or("(none)");
    if (const auto* target = std::get_if<TileTarget>(&c.expected)) {
      // ASSERT rather than EXPECT, because the next line dereferences got, which is undefined when
      // it holds an error. The streamed got.error() is evaluated only when the assertion fails.
      ASSERT_TRUE(got) << label << ": " << got.error().message;
      EXPECT_EQ(*got, *target) << label;
    } else {
      // get_if above returned null, so the variant holds its second alternative and this get
      // cannot throw.
      const auto& [code, message] = std::get<1>(c.expected);
      ASSERT_FALSE(got) << label;
      EXPECT_EQ(got.error().code, code) << label;
      EXPECT_EQ(got.error().message, message) << label;
    }
  }
}

// Looks up tiles by kind under two rules. Closing needs a panel of that kind to be open. Targeting
// is looser: Trade and the journal pass with no panel, while DOM and time & sales are refused with
// a hint to open one. chart passes both because its panel is in the dock.
TEST(TileTargets, TheCloseRuleAndTheTargetRule) {
  const Layout saved = layout_with(R"({"panels":{"chart-1":{"contentComponent":"chart"}}})");
  const Layout never_saved = layout_with("");
  struct Case {
    OpenTileKind kind;
    std::string to_close;   // "" passes
    std::string to_target;  // "" passes
  };
  const Case cases[] = {
      {OpenTileKind::trade, "no Trade is open in L", ""},
      {OpenTileKind::journal, "no the journal is open in L", ""},
      {OpenTileKind::dom, "no DOM is open in L", "no DOM is open in L: workspace.open_tile opens one"},
      {OpenTileKind::tape, "no time & sales is open in L",
       "no time & sales is open in L: workspace.open_tile opens one"},
      {OpenTileKind::chart, "", ""},
  };
  // A success becomes the empty text, so one string comparison checks both that a call passed and
  // how it was refused.
  auto message = [](const Answer<TileTarget>& r) { return r ? std::string() : r.error().message; };
  for (const auto& c : cases) {
    EXPECT_EQ(message(resolve_tile_to_close(saved, std::nullopt, c.kind)), c.to_close);
    EXPECT_EQ(message(resolve_tile_target(saved, std::nullopt, c.kind)), c.to_target);
    // A dock the desk never saved takes every kind.
    EXPECT_EQ(message(resolve_tile_to_close(never_saved, std::nullopt, c.kind)), "");
    EXPECT_EQ(message(resolve_tile_target(never_saved, std::nullopt, c.kind)), "");
  }
  // Markets cannot be closed as a tile. An old watchlist panel still counts as that kind when the
  // dock is searched, as it does above where naming watch-1 gives the Markets message.
  EXPECT_FALSE(resolve_tile_to_close(saved, std::nullopt, OpenTileKind::markets));
  EXPECT_TRUE(dock_has_kind(layout_with(kSavedDock).dock, OpenTileKind::markets));  // "watchlist"
}

// The line names the tile by its id if there is one, otherwise by the words for its kind. With
// neither, the name is left empty, which is why "close  · L" has two spaces. Settings can pick the
// wording too: action chooses undo or redo, restore chooses restore or maximize.
TEST(DockSummary, WordsEachRequest) {
  using protocol::DockOp;
  // Builds the output by hand, with no service behind it. Settings stay unset unless text is
  // given.
  auto request = [](DockOp op, std::optional<std::string> tile, std::optional<OpenTileKind> kind,
                    std::string_view settings = "") {
    protocol::WorkspaceDockOutput out;
    out.layout_id = "L";
    out.request.id = "op-5";
    out.request.op = op;
    out.request.tile_id = std::move(tile);
    out.request.kind = kind;
    if (!settings.empty()) out.request.settings = js(settings);
    return out;
  };
  // The helper takes no place, so it is set afterwards. The request has both an id and a kind, and
  // the expected line uses the id.
  auto moved = request(DockOp::move, "chart-2", OpenTileKind::chart);
  moved.request.place = protocol::TilePlace::floating;
  // area-markets is the id focus_tile answers with when it shows the area. The expected line then
  // has neither an op nor a layout name.
  auto markets = request(DockOp::focus, {}, OpenTileKind::markets);
  markets.request.id = "area-markets";
  const std::pair<protocol::WorkspaceDockOutput, std::string_view> cases[] = {
      {request(DockOp::close, "chart-1", OpenTileKind::chart), "close chart-1 · L"},
      {request(DockOp::close, {}, OpenTileKind::dom), "close DOM · L"},
      {request(DockOp::close, {}, {}), "close  · L"},
      {request(DockOp::focus, {}, OpenTileKind::journal), "show the journal · L"},
      {request(DockOp::view, {}, {}, R"({"left":true,"bottom":false})"), R"(view {"bottom":false,"left":true} · L)"},
      {request(DockOp::drawings, "chart-1", OpenTileKind::chart, R"({"action":"undo"})"),
       "undo a drawing edit on chart-1 · L"},
      {request(DockOp::drawings, "chart-1", OpenTileKind::chart, R"({"action":"redo"})"),
       "redo a drawing edit on chart-1 · L"},
      {request(DockOp::maximize, "chart-1", {}, R"({"restore":true})"), "restore chart-1 · L"},
      {request(DockOp::maximize, "chart-1", {}, R"({"restore":false})"), "maximize chart-1 · L"},
      {moved, "move chart-2 to floating · L"},
      {markets, "the Markets area"},
  };
  for (const auto& [output, line] : cases) EXPECT_EQ(dock_output_summary(output), line);
}

class DeskToolsTest : public LayoutFixture {
 protected:
  // Each test begins with the default layout at revision 2: start() stores it as 1 and the edit
  // makes 2. The dock has a chart and a Trade panel, so those kinds count as open and dom does
  // not. The set-up's events are drained last, so later counts start from zero. A failed ASSERT
  // here makes GoogleTest skip the test body.
  void SetUp() override {
    LayoutFixture::SetUp();
    s_ = start();
    ASSERT_TRUE(edit(*s_, [](Layout& l) -> Answer<void> {
      l.charts.insert_or_assign("chart-1", chart("chart-1", "NQZ6.CME"));
      l.dock = js(R"({"panels":{"chart-1":{"contentComponent":"chart"},"trade-1":{"contentComponent":"trade"}}})");
      return {};
    }));
    (void)events();
  }
  std::uint64_t revision() { return s_->get_layout(std::nullopt)->revision; }
  // EXPECT is used because ASSERT returns without a value and does not compile in a function that
  // returns T. Text that does not parse marks the test failed and goes on with an empty T.
  template <class T>
  T input(std::string_view text) {
    auto r = json::from_text<T>(text);
    EXPECT_TRUE(r) << text;
    return r ? *r : T{};
  }
  Answer<protocol::WorkspaceDockOutput> close(std::string_view in) {
    return testing::run_task(io_, close_tile(s_, kAgent, input<protocol::WorkspaceTileInput>(in)));
  }

  std::shared_ptr<LayoutService> s_;
};

// A request's number is the revision its own edit creates. The loop brings the layout from 2 to 9
// with edits that change nothing yet still count, so the first request is op-10.
TEST_F(DeskToolsTest, RequestsOfEveryToolShareTheLayoutsNumbering) {
  while (revision() < 9) ASSERT_TRUE(edit(*s_, [](Layout&) -> Answer<void> { return {}; }));
  (void)events();
  auto undo = [&](bool redo) {
    return testing::run_task(io_, queue_drawing_history(s_, kAgent, {}, redo));
  };
  auto first = undo(false);
  auto second = undo(false);
  auto third = undo(true);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->request.id, "op-10");
  EXPECT_EQ(second->request.id, "op-11");
  EXPECT_EQ(third->request.id, "op-12");
  EXPECT_EQ(dock_output_summary(*third), "redo a drawing edit on chart-1 · default");

  // The padded id is trimmed, and the kind missing from the input is filled in, so the request
  // carries both chart-1 and chart. Fields without a value are written as null, not left out.
  auto closed = close(R"({"tileId":" chart-1 "})");
  ASSERT_TRUE(closed) << closed.error().message;
  EXPECT_EQ(json::to_text(closed->request),
            R"({"id":"op-13","op":"close","tileId":"chart-1","kind":"chart","preset":null,"settings":null,"place":null})");
  // Another tool and another caller, the user instead of the agent, take the next number of the
  // same layout.
  auto view = testing::run_task(
      io_, set_view(s_, kUser, input<protocol::WorkspaceSetViewInput>(R"({"left":true,"bottom":false})")));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->request.id, "op-14");
  EXPECT_EQ(dock_output_summary(*view), R"(view {"bottom":false,"left":true} · default)");

  // One event for each request, in the order they were made: 0 to 2 are the drawing edits, 3 the
  // close, 4 the view.
  const auto published = events();
  ASSERT_EQ(published.size(), 5u);
  EXPECT_EQ(published[3].reason, "workspace.close_tile");
  EXPECT_EQ(published[3].tile_id, std::nullopt);
  EXPECT_EQ(published[4].reason, "workspace.set_view");
  // The chart is not closed by the runtime: the desk does that.
  EXPECT_TRUE(s_->get_layout(std::nullopt)->charts.contains("chart-1"));
}

TEST_F(DeskToolsTest, RefusalsChangeNothing) {
  const auto before = revision();
  struct Case {
    std::string_view input;
    ToolErrorCode code;
    std::string_view message;
  };
  // Id and kind together are refused even when they agree, as chart-1 and chart do. The night case
  // asks for trade, which is open in default, so its refusal comes from the unknown layout and not
  // from the tile.
  const Case cases[] = {
      {R"({"kind":"dom"})", ToolErrorCode::not_found, "no DOM is open in default"},
      {R"({"tileId":"chart-1","kind":"chart"})", ToolErrorCode::invalid_input,
       "name the tile by tileId or by kind, one of them"},
      {R"({"tileId":"x"})", ToolErrorCode::not_found, "no tile x in default (workspace.list_tiles lists them)"},
      {R"({"kind":"trade","layoutId":"night"})", ToolErrorCode::not_found, "layout night not found"},
  };
  for (const auto& c : cases) {
    auto r = close(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_FALSE(r.error().retryable);
  }
  // layoutId says where, not what to change, so an input with it alone is refused like an empty
  // one.
  for (std::string_view in : {R"({})", R"({"layoutId":"default"})"}) {
    auto r = testing::run_task(io_, set_view(s_, kUser, input<protocol::WorkspaceSetViewInput>(in)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "give left, right, bottom, shareInterval or focus");
  }
  // Without a settings service the Markets area cannot be shown.
  auto markets = testing::run_task(
      io_, focus_tile(s_, nullptr, kUser, input<protocol::WorkspaceTileInput>(R"({"kind":"markets"})")));
  ASSERT_FALSE(markets);
  EXPECT_EQ(markets.error().message, "Markets is an area now: ui.show_area {area: markets}");
  EXPECT_EQ(revision(), before);
  EXPECT_TRUE(events().empty());
}

// Markets is shown by writing the ui.area setting instead of queuing a request in the layout,
// though the answer keeps the shape of a desk request.
TEST_F(DeskToolsTest, FocusingMarketsShowsTheAreaAndQueuesNothing) {
  auto settings = settings::Settings::load(*db_, clock_, pool_);
  ASSERT_TRUE(settings) << settings.error().to_string();
  const auto before = revision();
  for (std::string_view in : {R"({"kind":"markets"})", R"({"kind":"markets","tileId":"  "})"}) {
    auto shown = testing::run_task(io_, focus_tile(s_, *settings, kUser, input<protocol::WorkspaceTileInput>(in)));
    ASSERT_TRUE(shown) << shown.error().message;
    // The doubled braces are fmt escapes for literal ones. The revision is the unchanged one, and
    // the id is the fixed area-markets, since no edit was made whose revision could number it.
    EXPECT_EQ(json::to_text(*shown),
              fmt::format(R"({{"layoutId":"default","revision":{},"request":{{"id":"area-markets","op":"focus",)"
                          R"("tileId":null,"kind":"markets","preset":null,"settings":null,"place":null}}}})",
                          before));
  }
  EXPECT_EQ((*settings)->get_string("ui.area"), "markets");
  EXPECT_EQ(revision(), before);
  EXPECT_TRUE(events().empty());
  auto both = testing::run_task(
      io_, focus_tile(s_, *settings, kUser, input<protocol::WorkspaceTileInput>(R"({"kind":"markets","tileId":"a"})")));
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message, "name the tile by tileId or by kind, one of them");
}

// Both closes are launched before either is waited for. The layout is at 2, so they must share out
// op-3 and op-4; equal ids would mean both edits started from the same revision.
TEST_F(DeskToolsTest, ConcurrentClosesGetConsecutiveIdsAndARefusedRowPublishesNothing) {
  const auto at = revision();
  auto one = boost::asio::co_spawn(io_, close_tile(s_, kUser, input<protocol::WorkspaceTileInput>(R"({"kind":"trade"})")),
                                   boost::asio::use_future);
  auto two = boost::asio::co_spawn(io_, close_tile(s_, kUser, input<protocol::WorkspaceTileInput>(R"({"kind":"chart"})")),
                                   boost::asio::use_future);
  // Polls without blocking. get() does not run io_, so calling it before both coroutines have
  // finished could wait forever.
  auto ready = [](auto& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  ASSERT_TRUE(testing::run_until(io_, [&] { return ready(one) && ready(two); }));
  auto a = one.get();
  auto b = two.get();
  ASSERT_TRUE(a && b);
  // Compared as a set, so the check does not depend on which close gets the lower number.
  std::set<std::string> ids{a->request.id, b->request.id};
  EXPECT_EQ(ids, (std::set<std::string>{fmt::format("op-{}", at + 1), fmt::format("op-{}", at + 2)}));
  // Reading the events also empties them, so the check after the refused write sees just what that
  // write published.
  EXPECT_EQ(events().size(), 2u);

  fail_writes_ = true;
  auto refused = close(R"({"kind":"trade"})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ToolErrorCode::internal);
  EXPECT_TRUE(refused.error().message.starts_with("could not store layout: ")) << refused.error().message;
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace corvane::runtime::layout
