// The desk's tiles: the tile list read from a saved dock (and from a dock never saved),
// the portable form of a dock, the checks of tile settings and of what a kind takes when
// opened, and the tools that open, move, maximize, set up and arrange tiles over the
// layout service: the chart limit, numbering shared by the two queues, the popout and
// pop-out refusals, and a tile closed while its settings were being resolved.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "support/layout_fixture.hpp"
#include "runtime/layout/desk/desk_requests.hpp"
#include "runtime/layout/desk/dock_tiles.hpp"
#include "runtime/layout/desk/portable_dock.hpp"
#include "runtime/layout/desk/tile_checks.hpp"
#include "runtime/layout/desk/tile_tools.hpp"

namespace corvane::runtime::layout {
namespace {

using host::ToolErrorCode;
using protocol::OpenTileKind;

// A desk's saved dock: two panes in the grid (a branch of a leaf and a leaf), a collapsed
// left edge, an open right edge, a floating pane, a loose panel, and pop-outs (one of a
// panel placed on the desk, one twice, one of a kind this build does not know).
constexpr std::string_view kDeskDock = R"({
  "grid":{"root":{"type":"branch","data":[
    {"type":"branch","data":[{"type":"leaf","data":{"id":"g1","views":["chart-1","chart-3"],"activeView":"chart-1"}}]},
    {"type":"Leaf","data":{"id":"gx","views":["dom-1"]}},
    {"type":"leaf","data":{"id":"g2","views":["chart-2","ghost",7],"activeView":"ghost"}}]}},
  "edgeGroups":{
    "left":{"collapsed":true,"group":{"id":"e1","views":["journal-1"],"activeView":"journal-1"}},
    "right":{"group":{"id":"e2","views":["trade-1","dom-1","chart-1"],"activeView":"dom-1"}},
    "bottom":{"collapsed":false,"visible":false,"group":{"id":"e3","views":["pos-1"],"activeView":"pos-1"}}},
  "floatingGroups":[{"data":{"id":"f1","views":["tape-1"],"activeView":"tape-1"}},"junk"],
  "panels":{
    "chart-1":{"contentComponent":"chart","title":"NQ 1m","params":{"tileId":"chart-1","ticket":{"qty":2},"link":"1"}},
    "chart-2":{"contentComponent":"chart","params":"odd"},
    "chart-3":{"contentComponent":"chart","title":"ES"},
    "dom-1":{"contentComponent":"dom","title":"DOM","params":{"rowTicks":2}},
    "journal-1":{"contentComponent":"journal"},
    "trade-1":{"contentComponent":"trade","title":"Trade"},
    "pos-1":{"contentComponent":"positions"},
    "tape-1":{"contentComponent":"unknown-tile","params":{"originalComponent":"tape","originalParams":{"minSize":5}}},
    "watch-1":{"contentComponent":"watchlist"},
    "odd-1":{"contentComponent":"unknown-tile","params":{"x":1}}},
  "corvane":{"popouts":[
    {"panelId":"trade-1","kind":"trade"},
    {"panelId":"win-1","kind":"chart","params":{"tileId":"chart-9","ticket":{}}},
    {"panelId":"win-1","kind":"dom"},
    {"panelId":"win-2","kind":"watchlist"},
    {"panelId":7,"kind":"dom"}]}})";

// One expected row of the listing, in the order of its initialisers below. Params are held as JSON
// text, so a tile without any reads "null", and a tile outside a pane has no group.
struct Listed {
  std::string id, kind, title;
  protocol::TilePlace place;
  bool visible;
  std::optional<std::string> group;
  std::string params;
};

// The expected order is also the rule for duplicates: a tile is listed where it is met first.
// chart-1 sits in g1 and again in the right edge, and comes out once, in the centre. trade-1 is on
// the right edge and among the pop-outs, and stays on the right. dom-1 is listed on the right
// because its first mention hangs under "Leaf", which is not read as a pane.
TEST(DockTiles, ListsCentreEdgesFloatingLoosePanelsThenPopouts) {
  using P = protocol::TilePlace;
  const auto listed = dock_tiles(js(kDeskDock), {});
  // Fallbacks to watch in these rows: a panel without a title takes its kind as title, a pop-out
  // takes its panel id. The ticket is dropped from params. A watchlist panel is listed as markets,
  // while the pop-out keeps the kind it was saved with. An unknown-tile panel takes back its
  // original kind and params when it carries them, as tape-1 does and odd-1 does not.
  const Listed expected[] = {
      {"chart-1", "chart", "NQ 1m", P::centre, true, "g1", R"({"link":"1","tileId":"chart-1"})"},
      {"chart-3", "chart", "ES", P::centre, false, "g1", "null"},
      {"chart-2", "chart", "chart", P::centre, false, "g2", R"("odd")"},
      {"journal-1", "journal", "journal", P::left, false, "e1", "null"},
      {"trade-1", "trade", "Trade", P::right, false, "e2", "null"},
      {"dom-1", "dom", "DOM", P::right, true, "e2", R"({"rowTicks":2})"},
      {"pos-1", "positions", "positions", P::bottom, false, "e3", "null"},
      {"tape-1", "tape", "tape", P::floating, true, "f1", R"({"minSize":5})"},
      {"odd-1", "unknown-tile", "unknown-tile", P::centre, false, std::nullopt, R"({"x":1})"},
      {"watch-1", "markets", "markets", P::centre, false, std::nullopt, "null"},
      {"win-1", "chart", "win-1", P::popout, true, std::nullopt, R"({"tileId":"chart-9"})"},
      {"win-2", "watchlist", "win-2", P::popout, true, std::nullopt, "null"},
  };
  // The sizes must agree before the loop, because it indexes both lists with the same i. Twelve
  // rows also prove that ghost, which has no panel, the numeric ids 7 and the second win-1 were
  // skipped.
  ASSERT_EQ(listed.tiles.size(), std::size(expected));
  for (std::size_t i = 0; i < listed.tiles.size(); ++i) {
    const auto& t = listed.tiles[i];
    const auto& e = expected[i];
    // Names the tile in a failure message, since the expectations below are the same for all rows.
    SCOPED_TRACE(e.id);
    EXPECT_EQ(t.tile_id, e.id);
    EXPECT_EQ(t.kind, e.kind);
    EXPECT_EQ(t.title, e.title);
    EXPECT_EQ(t.place, e.place);
    // A tile shows when it is its pane's active view and the pane itself is open. chart-2 is
    // hidden because g2 has ghost active, journal-1 because the left edge is collapsed, and pos-1
    // because the bottom edge has visible set to false.
    EXPECT_EQ(t.visible, e.visible);
    EXPECT_EQ(t.group, e.group);
    EXPECT_EQ(json::to_text(t.params), e.params);
  }
  // Only an edge with collapsed set to true counts. The bottom edge is hidden through visible, so
  // it is absent here even though its tile is not shown.
  EXPECT_EQ(listed.collapsed, (std::vector<P>{P::left}));
}

// With no usable panels in the dock, the list is built from the layout's own charts instead.
// Titles then come from the chart state, the params hold just the tile id, and the tiles count as
// visible without belonging to a group.
TEST(DockTiles, ADockNeverSavedListsTheChartsAlone) {
  std::map<std::string, ChartState> charts;
  for (auto tile : {"chart-2", "chart-1", "chart-10"})
    charts.emplace(tile, new_tile(tile, fmt::format("Chart of {}", tile), iid("NQZ6.CME"), 1, {}));
  // Three shapes that all count as never saved: null, an object whose panels are an array, and a
  // dock that is not an object.
  for (std::string_view dock : {"null", R"({"grid":{},"panels":[]})", R"([1])"}) {
    const auto listed = dock_tiles(js(dock), charts);
    ASSERT_EQ(listed.tiles.size(), 3u) << dock;
    // The charts come from a std::map, so they are in text order: chart-1, chart-10, chart-2. That
    // puts chart-10 at index 1.
    EXPECT_EQ(listed.tiles[1].tile_id, "chart-10");
    EXPECT_EQ(listed.tiles[1].title, "Chart of chart-10");
    EXPECT_EQ(json::to_text(listed.tiles[1].params), R"({"tileId":"chart-10"})");
    EXPECT_TRUE(listed.tiles[1].visible);
    EXPECT_EQ(listed.tiles[1].group, std::nullopt);
    EXPECT_TRUE(listed.collapsed.empty());
  }
  // With neither a dock nor charts there is nothing to list, and the result is empty, not an
  // error.
  EXPECT_TRUE(dock_tiles(json::Value(), {}).tiles.empty());
}

// Presence of the key decides, not its value: panel a has layoutId null and gets "ws-2", panel b
// has no such key and does not gain one. The text entry c is passed through as it is.
TEST(DockTiles, RebindingSetsOnlyALayoutIdThatIsThere) {
  auto dock = js(R"({"panels":{"a":{"params":{"layoutId":null,"x":1}},"b":{"params":{"x":2}},"c":"s"},"k":1})");
  EXPECT_EQ(json::to_text(rebind_dock_layout_id(dock, "ws-2")),
            R"({"k":1,"panels":{"a":{"params":{"layoutId":"ws-2","x":1}},"b":{"params":{"x":2}},"c":"s"}})");
  // A dock that is not an object has no panels to rebind and comes back unchanged.
  EXPECT_EQ(json::to_text(rebind_dock_layout_id(js("[1]"), "ws-2")), "[1]");
}

// The portable form is built from a list of known keys with a type expected for each, so an
// unknown key or a wrong type is dropped in silence and does not fail the whole dock. Texts pass
// through the redactor on the way, and in panels and chartTypes the keys do too.
TEST(PortableDock, KeepsOnlyWhatRebuildsTheArrangement) {
  // The redaction marks each text it saw.
  const DockRedactor redact = [](std::string_view t) { return t == "secret" ? std::string("[redacted]") : std::string(t); };
  // One saved dock and the exact JSON text expected from it. The keys of the expected text are in
  // byte order, because that is how a JSON value is written out here.
  struct Case {
    std::string_view dock;
    std::optional<std::string_view> portable;  // none: no portable form
  };
  // In the first row the node {"type":"Leaf","data":{"id":"g"}} is read as a branch, has no array
  // as data and disappears. The last "Leaf" has an array, so it stays and is written with the type
  // "branch", as is its child of type "x". A branch that loses all its children is kept with an
  // empty array, as the second row shows.
  const Case cases[] = {
      // Only the exact "leaf" makes a leaf; "Leaf" is a branch whose data must be an array.
      {R"({"grid":{"root":{"type":"branch","data":[
          {"type":"Leaf","data":{"id":"g"}},{"type":"leaf","data":{"id":"g1","views":["a","secret",3,null]}},
          {"type":"leaf"},{"type":7,"data":{}},{"type":"Leaf","data":[{"type":"x","data":[]}]}]},
          "width":10,"orientation":"HORIZONTAL","extra":1}})",
       R"({"grid":{"orientation":"HORIZONTAL","root":{"data":[{"data":{"id":"g1","views":["a","[redacted]"]},"type":"leaf"},)"
       R"({"data":[{"data":[],"type":"branch"}],"type":"branch"}],"type":"branch"},"width":10}})"},
      {R"({"grid":{"root":{"type":"branch","size":3,"visible":true,"data":[1,{"type":"leaf","data":[]}]}}})",
       R"({"grid":{"root":{"data":[],"size":3,"type":"branch","visible":true}}})"},
      // Panels: a string entry goes, an empty object stays; four params keys only.
      {R"({"panels":{"secret":{"id":"p","pinned":true,"minimumWidth":"x","params":{"tileId":"chart-1","link":"2",)"
       R"("symbol":"NQ","settings":{"a":1},"instrument":null,"layoutId":["x"]}},"s":"str","e":{}}})",
       R"({"panels":{"[redacted]":{"id":"p","params":{"instrument":null,"link":"2","tileId":"chart-1"},"pinned":true},"e":{}}})"},
      // locked: a bool or a text; a number is dropped. Tab groups keep their keys.
      {R"({"floatingGroups":[{"data":{"locked":"no-drop","tabGroups":[{"id":"t","collapsed":1,"panelIds":["a",2]},5]},)"
       R"("position":{"top":1,"left":"x"},"grid":{}},"junk",{"data":{"locked":3}}]})",
       R"({"floatingGroups":[{"data":{"locked":"no-drop","tabGroups":[{"id":"t","panelIds":["a"]}]},"grid":{},)"
       R"("position":{"top":1}},{"data":{}}]})"},
      {R"({"edgeGroups":{"left":{"collapsed":true,"size":200,"group":{"id":"e","locked":false}},"middle":{},"top":5}})",
       R"({"edgeGroups":{"left":{"collapsed":true,"group":{"id":"e","locked":false},"size":200}}})"},
      // The extension keeps its own keys; requests and pop-outs stay behind.
      {R"({"corvane":{"v":2,"preset":"secret","syncInterval":"yes","chartTypes":{"secret":"candles","b":1},)"
       R"("collapsed":{"secret":true,"b":"x"},"story":"scalp","popouts":[{}],"ops":[{}],"open":[{}]},"activeGroup":"g1"})",
       R"({"activeGroup":"g1","corvane":{"chartTypes":{"[redacted]":"candles"},"collapsed":{"secret":true},)"
       R"("preset":"[redacted]","story":"scalp","v":2}})"},
      {R"({"grid":{}})", R"({"grid":{}})"},
      {R"({"somethingElse":1,"panels":"x","activeGroup":3})", std::nullopt},
      {R"([{"grid":{}}])", std::nullopt},
  };
  // An empty grid is still a portable dock. There is no form when nothing known survives, as with
  // panels "x" and activeGroup 3, or when the dock is an array.
  for (const auto& c : cases) {
    auto got = portable_dock(js(c.dock), redact);
    if (!c.portable) {
      EXPECT_FALSE(got) << c.dock;
      continue;
    }
    // Stops the test here on a missing form, since the next line reads through the optional.
    ASSERT_TRUE(got) << c.dock;
    EXPECT_EQ(json::to_text(*got), *c.portable) << c.dock;
  }
}

// A call either gives the cleaned changes or the first refusal. Texts such as link, instrument and
// account are trimmed before they are checked and stored: " 3 " becomes "3". Numbers are not
// converted, so rowTicks refuses both "2" and 2.0 although 2 is allowed.
TEST(TileChecks, SettingsOfEachKind) {
  // A row is a tile kind, the settings as JSON text and one expected text for either outcome.
  struct Case {
    std::string_view kind;
    std::string_view settings;
    std::string_view expected;  // the changes, or the refusal
  };
  // The refusal names the fields in this fixed order. The checks themselves run in the byte order
  // of the keys, so the two orders must not be mixed up when a field is added.
  const std::string dom_list =
      "rowTicks, volumeColumn, autoCentre, orders, traded, pullStack, pnl, refills, queue, link, instrument";
  // Shared by the rows where the shape is wrong. An empty object counts as wrong too, and this is
  // checked before the kind: chart with {} gets this text and not the list of chart tools.
  const std::string not_object = "settings must be an object with the fields to change";
  // Expected for {"rowTicks":2,"zoom":1}: rowTicks passes first, then zoom is refused, and the
  // valid change is not returned on its own.
  const std::string no_setting_zoom = "a dom tile has no setting zoom (it has " + dom_list + ")";
  const Case cases[] = {
      {"dom", R"({"rowTicks":3})", "rowTicks must be 1, 2, 4, 5 or 10, not 3"},
      {"dom", R"({"rowTicks":2.0})", "rowTicks must be 1, 2, 4, 5 or 10, not 2.0"},
      {"dom", R"({"rowTicks":"2"})", R"(rowTicks must be 1, 2, 4, 5 or 10, not "2")"},
      {"dom", R"({"rowTicks":10,"pullStack":0})", R"({"pullStack":0,"rowTicks":10})"},
      {"dom", R"({"pullStack":-5})", "pullStack must be 0 (off), 5, 10 or 30 seconds, not -5"},
      {"dom", R"({"pullStack":15})", "pullStack must be 0 (off), 5, 10 or 30 seconds, not 15"},
      {"dom", R"({"volumeColumn":"Session"})", R"(volumeColumn must be one of session, recent, off, not "Session")"},
      {"dom", R"({"orders":1})", "orders must be true or false, not 1"},
      {"dom", R"({"link":2})", "link must be 1, 2, 3, 4 or null, not 2"},
      {"dom", R"({"link":"5"})", R"(link must be 1, 2, 3, 4 or null, not "5")"},
      {"dom", R"({"link":" 3 ","instrument":null})", R"({"instrument":null,"link":"3"})"},
      {"dom", R"({"instrument":"   "})", R"(instrument must be an id, a symbol or null, not "   ")"},
      {"dom", R"({"instrument":""})", R"(instrument must be an id, a symbol or null, not "")"},
      {"dom", R"({"instrument":" NQ "})", R"({"instrument":"NQ"})"},
      {"dom", R"({"rowTicks":2,"zoom":1})", no_setting_zoom},
      {"dom", R"({"zoom":1,"rowTicks":3})", "rowTicks must be 1, 2, 4, 5 or 10, not 3"},  // byte order: rowTicks first
      {"dom", R"({"rowTicks":3,"link":5,"autoCentre":"y"})", R"(autoCentre must be true or false, not "y")"},
      {"tape", R"({"minSize":0})", "minSize must be a size above 0, not 0"},
      {"tape", R"({"minSize":2.5,"highlight":"auto"})", R"({"highlight":"auto","minSize":2.5})"},
      {"tape", R"({"highlight":250})", R"({"highlight":250})"},
      {"tape", R"({"highlight":"Auto"})", R"(highlight must be a size above 0, not "Auto")"},
      {"tape", R"({"side":"BUY"})", R"(side must be one of all, buy, sell, not "BUY")"},
      {"tape", R"({"speed":1})",
       "a tape tile has no setting speed (it has minSize, highlight, side, aggregate, millis, link, instrument)"},
      {"positions", R"({"account":" all "})", R"({"account":"all"})"},
      {"positions", R"({"account":7})", "account must be an account id (portfolio.get_accounts) or all, not 7"},
      {"chart", "{}", not_object},
      {"dom", "[]", not_object},
      {"journal", R"("x")", not_object},
      {"dom", "null", not_object},
      {"chart", R"({"a":1})",
       "a chart's settings are its own tools: chart.set_symbol, chart.set_timeframe, chart.set_chart_type, "
       "chart.set_hours, chart.set_drawing_sources, chart.set_link, chart.add_layer and chart.update_layer"},
      {"watchlist", R"({"a":1})", "Markets is an area now: ui.show_area {area: markets}"},
      {"alerts", R"({"a":1})", "a alerts tile has no settings of its own"},
  };
  // With several bad fields only the first in byte order is reported: for rowTicks 3, link 5 and
  // autoCentre "y" the answer is about autoCentre. Values are quoted as JSON, which is why a
  // refused text keeps its quotes and spaces.
  for (const auto& c : cases) {
    auto got = validate_tile_settings(c.kind, js(c.settings));
    // Both outcomes are folded into one text. They can't be confused, since changes begin with a
    // brace and the refusals do not.
    const std::string text = got ? json::to_text(*got) : got.error().message;
    EXPECT_EQ(text, c.expected) << c.kind << " " << c.settings;
    if (!got) {
      EXPECT_EQ(got.error().code, ToolErrorCode::invalid_input);
    }
  }
}

// Covers only whether a kind accepts a field at all, not whether its value is good: a tape with
// link "9" passes. A blank text counts as not given, so positions accepts an instrument of three
// spaces but refuses "NQ".
TEST(TileChecks, WhatAKindTakesWhenOpened) {
  using K = OpenTileKind;
  // An empty refusal means that the field is accepted.
  struct Case {
    K kind;
    std::string_view field;
    std::optional<std::string> text;
    std::optional<std::string_view> refusal;
  };
  const Case cases[] = {
      {K::positions, "instrument", "   ", std::nullopt},
      {K::positions, "instrument", "NQ", "Positions takes no instrument: it shows what the desk shows"},
      {K::trade, "link", "1", "Trade takes no link: it shows what the desk shows"},
      {K::copy, "instrument", "NQ", "the trade copier takes no instrument: it shows what the desk shows"},
      {K::chart, "link", "2", "chart takes no link: chart.set_link puts it in a group once it is open"},
      {K::chart, "instrument", "NQ", std::nullopt},
      {K::dom, "instrument", "NQ", std::nullopt},
      {K::tape, "link", "9", std::nullopt},  // the link's own check comes later
  };
  for (const auto& c : cases) {
    auto got = check_kind_takes_field(c.kind, c.field, c.text);
    if (!c.refusal) {
      // The streamed part is evaluated only when the expectation fails, so error() is not read on
      // a good result.
      EXPECT_TRUE(got) << c.field << ": " << got.error().message;
    } else {
      ASSERT_FALSE(got) << *c.refusal;
      EXPECT_EQ(got.error().message, *c.refusal);
    }
  }
}

// Runs the tools against a live layout service that starts from kDeskDock. The helpers take JSON
// text, turn it into the tool's input type and run the tool's coroutine to its end, so a test
// reads as a plain sequence of calls. Accepted calls raise the revision by one each, which is what
// the expected request ids are counted from.
class DeskTilesTest : public LayoutFixture {
 protected:
  void SetUp() override {
    LayoutFixture::SetUp();
    s_ = start();
    // "NQ" is made resolvable here; "ZZ" is left out, and a test below relies on that for its
    // not_found.
    market_->resolves.insert_or_assign("NQ", iid("NQZ6.CME"));
    // The layout gets just two charts of its own, while the dock also names chart-3. The events of
    // this edit are taken right after it, so that a test counts only the ones it causes.
    ASSERT_TRUE(edit(*s_, [](Layout& l) -> Answer<void> {
      for (auto tile : {"chart-1", "chart-2"}) l.charts.insert_or_assign(tile, chart(tile, "NQZ6.CME"));
      l.dock = js(kDeskDock);
      return {};
    }));
    (void)events();
  }
  // Reads the layout that is meant when no id is given, the one the summaries call default.
  std::uint64_t revision() { return s_->get_layout(std::nullopt)->revision; }
  template <class T>
  T input(std::string_view text) {
    // Text that does not parse marks the test as failed and yields an empty input, so the call
    // still runs and the message shows the offending text.
    auto r = json::from_text<T>(text);
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().to_string());
    return r ? *r : T{};
  }
  Answer<protocol::WorkspaceOpenTileOutput> open(std::string_view in) {
    return testing::run_task(io_, open_tile(s_, nullptr, kAgent, input<protocol::WorkspaceOpenTileInput>(in)));
  }
  // In can't be deduced from the arguments and has to be named by the caller; Run follows from the
  // function passed. It fits the tools that answer with a WorkspaceDockOutput.
  template <class In, class Run>
  Answer<protocol::WorkspaceDockOutput> call(Run run, std::string_view in) {
    return testing::run_task(io_, run(s_, kAgent, input<In>(in)));
  }
  // Replaces the whole dock, including requests queued in it, and leaves the charts alone. It is
  // an edit as well and raises the revision, so tests take their base revision after it.
  void set_dock(std::string_view dock) {
    ASSERT_TRUE(edit(*s_, [d = js(dock)](Layout& l) -> Answer<void> {
      l.dock = d;
      return {};
    }));
    (void)events();
  }

  std::shared_ptr<LayoutService> s_;
};

TEST_F(DeskTilesTest, OpeningChecksTheCallThenQueuesOneRequest) {
  // Taken before the refusals, so that the ids further down also prove that a refused call uses up
  // no revision.
  const auto at = revision();
  struct Case {
    std::string_view input;
    ToolErrorCode code;
    std::string_view message;
  };
  // The link here is trimmed and shown without quotes: " 0 " is refused as "not 0". beside must
  // name a chart of the workspace, so dom-1 is not found although the dock has such a tile.
  const Case refusals[] = {
      {R"({"kind":"trade","instrument":"NQ"})", ToolErrorCode::invalid_input,
       "Trade takes no instrument: it shows what the desk shows"},
      {R"({"kind":"tape","placement":"tab"})", ToolErrorCode::invalid_input,
       "time & sales takes no placement or beside: only a chart opens as a tab or a split"},
      {R"({"kind":"trade","beside":"chart-1"})", ToolErrorCode::invalid_input,
       "Trade takes no placement or beside: only a chart opens as a tab or a split"},
      {R"({"kind":"chart","beside":"dom-1"})", ToolErrorCode::not_found,
       "no chart dom-1 in the workspace (workspace.list_tiles lists its charts)"},
      {R"({"kind":"chart","link":"2"})", ToolErrorCode::invalid_input,
       "chart takes no link: chart.set_link puts it in a group once it is open"},
      {R"({"kind":"dom","link":"12"})", ToolErrorCode::invalid_input, "link must be one of 1, 2, 3 or 4, not 12"},
      {R"({"kind":"dom","link":" 0 "})", ToolErrorCode::invalid_input, "link must be one of 1, 2, 3 or 4, not 0"},
      {R"({"kind":"dom","instrument":"ZZ"})", ToolErrorCode::not_found, "ZZ"},  // the router's own text
      {R"({"kind":"tape","settings":[1]})", ToolErrorCode::invalid_input,
       "settings must be an object of the tile's settings"},
      {R"({"kind":"tape","settings":"x"})", ToolErrorCode::invalid_input,
       "settings must be an object of the tile's settings"},
      {R"({"kind":"markets","link":"1"})", ToolErrorCode::invalid_input,
       "Markets is an area now: ui.show_area {area: markets}; `markets` there says what it shows"},
      {R"({"kind":"markets"})", ToolErrorCode::invalid_input, "Markets is an area now: ui.show_area {area: markets}"},
      {R"({"kind":"trade","layoutId":"night"})", ToolErrorCode::not_found, "layout night not found"},
  };
  for (const auto& c : refusals) {
    auto r = open(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().code, c.code) << c.input;
    // Only the start is compared, because some rows hold just the beginning of the text, such as
    // "ZZ" from the router or the markets refusal.
    EXPECT_TRUE(r.error().message.starts_with(c.message)) << c.input << ": " << r.error().message;
  }
  // A refusal must leave no trace: no new revision and no event.
  EXPECT_EQ(revision(), at);
  EXPECT_TRUE(events().empty());

  // The request holds the resolved id NQZ6.CME, not the text that was typed, and settings given as
  // null are left out of it. Its id carries the revision that the edit creates, at + 1.
  auto dom = open(R"({"kind":"dom","instrument":" NQ ","link":" 3 ","settings":null})");
  ASSERT_TRUE(dom) << dom.error().message;
  EXPECT_EQ(json::to_text(dom->request),
            fmt::format(R"({{"id":"open-{}","kind":"dom","params":{{"instrument":"NQZ6.CME","link":"3"}}}})", at + 1));
  EXPECT_EQ(open_tile_summary(*dom), "DOM on NQZ6.CME · default");
  // A blank instrument is treated as none, so Trade opens although it refuses a real one.
  auto trade = open(R"({"kind":"trade","instrument":"   "})");
  ASSERT_TRUE(trade) << trade.error().message;
  EXPECT_EQ(open_tile_summary(*trade), "Trade · default");
  auto tab = open(R"({"kind":"chart","placement":"tab","beside":" chart-2 ","settings":{"a":1}})");
  ASSERT_TRUE(tab) << tab.error().message;
  // A chart's params are written with their empty fields as null, unlike the DOM's above.
  EXPECT_EQ(json::to_text(tab->request.params),
            R"({"instrument":null,"link":null,"settings":{"a":1},"placement":"tab","beside":"chart-2"})");
  EXPECT_EQ(open_tile_summary(*tab), "chart (tab) following the active chart · default");
  // The two queues draw on one revision sequence.
  auto view = call<protocol::WorkspaceApplyPresetInput>(&apply_preset, R"({"preset":"2h"})");
  ASSERT_TRUE(view);
  // Three tiles were opened before it, at + 1 to at + 3, so the preset gets at + 4 although it is
  // the first in its own queue.
  EXPECT_EQ(view->request.id, fmt::format("op-{}", at + 4));
  EXPECT_EQ(dock_output_summary(*view), "preset 2h · default");
  const auto queued = pending_tile_requests(s_->get_layout(std::nullopt)->dock);
  // The preset is not among these: the open requests have their own queue, kept in the order of
  // the calls.
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[2], tab->request);
  const auto published = events();
  // Four accepted calls, four events. An open request has no tile yet, so its event names none.
  ASSERT_EQ(published.size(), 4u);
  EXPECT_EQ(published[0].reason, "workspace.open_tile");
  EXPECT_EQ(published[0].tile_id, std::nullopt);
}

TEST_F(DeskTilesTest, AWorkspaceHoldsAtMost24ChartsCountingQueuedOnes) {
  // Builds a workspace with the given numbers of charts and queued chart requests. The dock is
  // emptied first so that requests of an earlier fill don't count.
  auto fill = [&](int charts, int queued) {
    ASSERT_TRUE(edit(*s_, [charts, queued](Layout& l) -> Answer<void> {
      l.charts.clear();
      for (int i = 1; i <= charts; ++i) {
        auto id = fmt::format("chart-{}", i);
        l.charts.insert_or_assign(id, chart(id, "NQZ6.CME"));
      }
      l.dock = json::Value();
      for (int i = 0; i < queued; ++i)
        l.dock = queue_tile_request(l.dock, protocol::TileRequest{fmt::format("open-{}", i), OpenTileKind::chart, {}});
      // A DOM request is queued in every fill to show that it isn't counted: with it, 23 charts
      // would already make 24 and the next open would be refused.
      l.dock = queue_tile_request(l.dock, protocol::TileRequest{"open-x", OpenTileKind::dom, {}});
      return {};
    }));
  };
  // 20 charts and 4 queued ones make 24, so there is no room left.
  fill(20, 4);
  auto full = open(R"({"kind":"chart"})");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message,
            "the workspace holds 24 charts, the most it can: close one (workspace.close_tile) or change a chart's "
            "symbol (chart.set_symbol)");
  // With 23 charts one more fits. It is only queued, yet it brings the count to 24 and the call
  // after it is refused.
  fill(23, 0);
  ASSERT_TRUE(open(R"({"kind":"chart","instrument":"NQ"})"));
  auto next = open(R"({"kind":"chart"})");
  ASSERT_FALSE(next);
  EXPECT_TRUE(next.error().message.starts_with("the workspace holds 24 charts")) << next.error().message;
  EXPECT_TRUE(open(R"({"kind":"dom"})"));  // only charts count
}

TEST_F(DeskTilesTest, MovingAndMaximizing) {
  using protocol::WorkspaceMaximizeTileInput;
  using protocol::WorkspaceMoveTileInput;
  const auto at = revision();
  // The layout named here does not exist, yet the answer is about the pop-out: that refusal comes
  // before the layout is looked up.
  auto popout = call<WorkspaceMoveTileInput>(&move_tile, R"({"to":"popout","layoutId":"nowhere"})");
  ASSERT_FALSE(popout);
  EXPECT_EQ(popout.error().message, "a tile goes to its own window only from the user's own tab menu (Pop out)");
  // win-1 is found only among the pop-outs, so it can't be maximized on the desk.
  auto own_window = call<WorkspaceMaximizeTileInput>(&maximize_tile, R"({"tileId":"win-1"})");
  ASSERT_FALSE(own_window);
  EXPECT_EQ(own_window.error().code, ToolErrorCode::invalid_input);
  EXPECT_EQ(own_window.error().message, "win-1 is in its own window: only a tile on the desk maximizes");
  auto no_tape = call<WorkspaceMoveTileInput>(&move_tile, R"({"kind":"tape","to":"left"})");
  ASSERT_TRUE(no_tape);  // the floating pane holds a tape
  // From here the dock holds a single panel, which is also listed as a pop-out, and no tape any
  // more.
  set_dock(R"({"panels":{"trade-1":{"contentComponent":"trade"}},"corvane":{"popouts":[{"panelId":"trade-1","kind":"trade"}]}})");
  const auto base = revision();
  auto tape = call<WorkspaceMoveTileInput>(&move_tile, R"({"kind":"tape","to":"left"})");
  ASSERT_FALSE(tape);
  EXPECT_EQ(tape.error().message, "no time & sales is open in default: workspace.open_tile opens one");
  // The blank tile id counts as not given, so the kind decides. This dock has no journal, and the
  // request is still accepted, unlike the one for the tape.
  auto journal = call<WorkspaceMoveTileInput>(&move_tile, R"({"tileId":"  ","kind":"journal","to":"floating"})");
  ASSERT_TRUE(journal) << journal.error().message;
  EXPECT_EQ(json::to_text(journal->request),
            fmt::format(R"({{"id":"op-{}","op":"move","tileId":null,"kind":"journal","preset":null,"settings":null,)"
                        R"("place":"floating"}})",
                        base + 1));
  EXPECT_EQ(dock_output_summary(*journal), "move the journal to floating · default");
  // A panel the dock holds is met at its place before its pop-out entry.
  auto trade = call<WorkspaceMaximizeTileInput>(&maximize_tile, R"({"tileId":" trade-1 "})");
  ASSERT_TRUE(trade) << trade.error().message;
  EXPECT_EQ(json::to_text(*trade->request.settings), R"({"restore":false})");
  EXPECT_EQ(dock_output_summary(*trade), "maximize trade-1 · default");
  // Naming a kind leaves the tile id empty in the request, and the summary then uses the kind's
  // label.
  auto restore = call<WorkspaceMaximizeTileInput>(&maximize_tile, R"({"kind":"trade","restore":true})");
  ASSERT_TRUE(restore);
  EXPECT_EQ(restore->request.tile_id, std::nullopt);
  EXPECT_EQ(dock_output_summary(*restore), "restore Trade · default");
  // The journal, trade-1 and this call took base + 1 to base + 3; the refused tape took none.
  EXPECT_EQ(restore->request.id, fmt::format("op-{}", base + 3));
  // A dock never saved takes any tile id; a chart's id gets its kind.
  set_dock("null");
  auto any = call<WorkspaceMoveTileInput>(&move_tile, R"({"tileId":"sparkline-3","to":"right"})");
  ASSERT_TRUE(any);
  EXPECT_EQ(any->request.kind, std::nullopt);
  // chart-2 is one of the charts from SetUp, which are still there without a dock, so its kind is
  // known. sparkline-3 is accepted too, but without a kind.
  auto chart2 = call<WorkspaceMaximizeTileInput>(&maximize_tile, R"({"tileId":"chart-2"})");
  ASSERT_TRUE(chart2);
  EXPECT_EQ(chart2->request.kind, OpenTileKind::chart);
  EXPECT_GT(revision(), at);
}

TEST_F(DeskTilesTest, TileSettingsAreCheckedResolvedAndRecheckedUnderTheLock) {
  using protocol::WorkspaceSetTileSettingsInput;
  const auto at = revision();
  // The tile is looked up before its settings are judged, since the kind decides which fields are
  // valid.
  auto unknown = call<WorkspaceSetTileSettingsInput>(&set_tile_settings, R"({"tileId":"x","settings":{"a":1}})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "no tile x in default (workspace.list_tiles lists them)");
  auto chart = call<WorkspaceSetTileSettingsInput>(&set_tile_settings, R"({"tileId":"chart-1","settings":{}})");
  ASSERT_FALSE(chart);
  EXPECT_EQ(chart.error().message, "settings must be an object with the fields to change");
  auto odd = call<WorkspaceSetTileSettingsInput>(&set_tile_settings, R"({"tileId":"odd-1","settings":{"a":1}})");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message, "a unknown-tile tile has no settings of its own");
  EXPECT_EQ(revision(), at);

  // Three steps meet in one request: the tile id and texts are trimmed, the fields are checked for
  // a dom, and the instrument is replaced by its resolved id.
  auto pinned = call<WorkspaceSetTileSettingsInput>(
      &set_tile_settings, R"({"tileId":" dom-1 ","settings":{"instrument":" NQ ","link":" 3 ","rowTicks":5}})");
  ASSERT_TRUE(pinned) << pinned.error().message;
  EXPECT_EQ(json::to_text(pinned->request),
            fmt::format(R"({{"id":"op-{}","op":"settings","tileId":"dom-1","kind":"dom","preset":null,)"
                        R"("settings":{{"instrument":"NQZ6.CME","link":"3","rowTicks":5}},"place":null}})",
                        at + 1));
  EXPECT_EQ(dock_output_summary(*pinned), "settings of dom-1 · default");

  // The DOM closes while its pin is being resolved.
  market_->before_resolve = [this]() -> boost::asio::awaitable<void> {
    auto closing = [](Layout& l) -> Answer<void> {
      // Removing the panel is enough to close the tile. Its id stays in the right edge's views,
      // but a view without a panel is not listed.
      l.dock.as_object().find("panels")->as_object().erase("dom-1");
      return {};
    };
    Edit close{std::nullopt, "layout.save", kUser, std::nullopt, closing, {}};
    // The close is finished before the resolving goes on, so the tool has seen dom-1 at its first
    // check and no longer finds it when it comes to write.
    co_await s_->edit(std::move(close));
  };
  // The settings name an instrument because that is what sends the call through the market and so
  // through the hook above.
  auto late = call<WorkspaceSetTileSettingsInput>(&set_tile_settings,
                                                  R"({"tileId":"dom-1","settings":{"instrument":"NQ"}})");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().code, ToolErrorCode::conflict);
  EXPECT_EQ(late.error().message, "tile dom-1 changed meanwhile; list the tiles again");
  // at + 1 was the pinned DOM and at + 2 the close. The late call wrote nothing.
  EXPECT_EQ(revision(), at + 2);  // the close only
}

TEST_F(DeskTilesTest, ListingReadsTheSavedDockNotTheQueue) {
  auto before = list_workspace_tiles(*s_, std::nullopt);
  ASSERT_TRUE(before);
  // The same twelve tiles that the DockTiles test expects from this dock, here read through the
  // service.
  EXPECT_EQ(before->tiles.size(), 12u);
  EXPECT_EQ(list_tiles_summary(*before), "12 tiles · default");
  ASSERT_TRUE(call<protocol::WorkspaceMaximizeTileInput>(&maximize_tile, R"({"kind":"chart"})"));
  auto after = list_workspace_tiles(*s_, std::nullopt);
  ASSERT_TRUE(after);
  // The maximize request is queued and raises the revision, but the tiles stay equal: a queued
  // request does not change what is listed.
  EXPECT_EQ(after->tiles, before->tiles);
  EXPECT_EQ(after->revision, before->revision + 1);
  // An unknown layout id is an error and not an empty list.
  auto missing = list_workspace_tiles(*s_, "night");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "layout night not found");
}

}  // namespace
}  // namespace corvane::runtime::layout
