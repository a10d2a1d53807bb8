// The chart tools over the layout service: drawings (placing, the limit, owners, ids,
// pulled drawings and their home chart, the lock rule, removal rights), drawing sources,
// chart.get_state, annotations, desk requests and their numbering, and chart.set_viewport
// with its wait for the window's report on the fake clock.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "core/json/json.hpp"
#include "support/layout_fixture.hpp"
#include "runtime/layout/chart/annotation_handlers.hpp"
#include "runtime/layout/chart/chart_view_handlers.hpp"
#include "runtime/layout/desk/desk_requests.hpp"
#include "runtime/layout/chart/drawing_handlers.hpp"

namespace corvane::runtime::layout {
namespace {

using host::ToolErrorCode;
using protocol::OverlayNamespace;


// Turns a JSON text into a typed tool input, so that tests go through the same field names as a
// caller. A text that does not parse marks the test as failed but still returns a default T, and
// the test runs on with that empty input.
template <class T>
T read(std::string_view text) {
  auto r = json::from_text<T>(text);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().to_string());
  return r ? std::move(*r) : T{};
}

// chart-1 and chart-2 on NQ, chart-3 on ES; chart-1 active.
class ChartToolsTest : public LayoutFixture {
 protected:
  void SetUp() override {
    LayoutFixture::SetUp();
    s_ = start();
    auto placed = edit(*s_, [](Layout& l) -> Answer<void> {
      // The first pair is written out so that the element type of the list can be deduced; the
      // bare braces after it are then converted to that type.
      for (auto [tile, instrument] : {std::pair{"chart-1", "NQZ6.CME"}, {"chart-2", "NQZ6.CME"}, {"chart-3", "ESZ6.CME"}})
        l.charts.insert_or_assign(tile, chart(tile, instrument));
      // Inputs without a tileId go to the active chart, so in the tests below they mean chart-1.
      l.active_chart_id = "chart-1";
      return {};
    });
    // Once the charts are in place the events of this setup are drained, so a test that counts
    // events sees only those of its own calls.
    ASSERT_TRUE(placed);
    (void)events();
  }

  std::uint64_t revision() { return s_->get_layout(std::nullopt)->revision; }
  // Returns a copy, taken at the moment of the call: it does not follow later edits, so tests ask
  // again after each change. An unknown tile throws from at().
  const ChartState chart_of(std::string_view tile) { return s_->get_layout(std::nullopt)->charts.at(std::string(tile)); }

  // Runs the handler's coroutine on the test's io context and hands back its answer. The caller is
  // the user unless a test passes another origin, which is how the ownership and permission cases
  // are made.
  Answer<protocol::ChartDrawingOutput> add(std::string_view input, core::Origin origin = kUser) {
    return testing::run_task(io_, add_drawing(s_, origin, read<protocol::ChartAddDrawingInput>(input)));
  }
  Answer<protocol::ChartDrawingOutput> update(std::string_view input, core::Origin origin = kUser) {
    return testing::run_task(io_, update_drawing(s_, origin, read<protocol::ChartUpdateDrawingInput>(input)));
  }
  Answer<protocol::RemovedOutput> remove(std::string_view input, core::Origin origin = kUser) {
    return testing::run_task(io_, remove_drawing(s_, origin, read<protocol::ChartRemoveDrawingInput>(input)));
  }
  Answer<protocol::ChartChangeOutput> sources(std::string_view input) {
    return testing::run_task(io_, set_drawing_sources(s_, kUser, read<protocol::ChartSetDrawingSourcesInput>(input)));
  }
  Answer<protocol::ChartChangeOutput> annotate_with(std::string_view input, core::Origin origin = kUser) {
    return testing::run_task(io_, annotate(s_, origin, read<protocol::ChartAnnotateInput>(input)));
  }
  Answer<protocol::RemovedOutput> clear(std::string_view input, core::Origin origin = kUser) {
    return testing::run_task(io_, clear_annotations(s_, origin, read<protocol::ChartClearAnnotationsInput>(input)));
  }
  // Undo and redo share one handler; the flag chooses which, and the request's settings and the
  // event's reason follow from it.
  Answer<protocol::WorkspaceDockOutput> history(std::string_view input, bool redo) {
    return testing::run_task(
        io_, queue_drawing_history(s_, kUser, read<protocol::ChartDrawingHistoryInput>(input), redo));
  }
  // Places a horizontal line as the user and returns its id. If that fails, the failure is
  // recorded and an empty id comes back, so later checks on the id fail as well. The doubled
  // braces are how the format string writes a literal brace.
  std::string hline(std::string_view tile, std::string_view price = "21000") {
    auto r = add(fmt::format(R"({{"tileId":"{}","kind":"horizontal_line","points":[{{"price":{}}}]}})", tile, price));
    EXPECT_TRUE(r) << r.error().message;
    return r ? r->drawing.id : std::string();
  }

  // A copy of chart-1's first drawing, "dr_es", on ES: kept by chart-1, not shown there.
  void add_es_copy() {
    ASSERT_TRUE(edit(*s_, [](Layout& l) -> Answer<void> {
      // Needs at least one drawing on chart-1, or at() throws. The copy keeps the owner of the
      // first drawing, so after a call to hline it is the user's.
      protocol::Drawing other = l.charts.at("chart-1").drawings.at(0);
      other.id = "dr_es";
      other.instrument = iid("ESZ6.CME");
      l.charts.at("chart-1").drawings.push_back(other);
      return {};
    }));
  }

  std::shared_ptr<LayoutService> s_;
};

// Checks the whole shape of a refusal: the code, the exact message, not retryable and no details.
// The ASSERT comes first because error() may only be read when there is no value; it leaves just
// this helper, and the calling test goes on.
void expect_error(const auto& result, ToolErrorCode code, std::string_view message) {
  ASSERT_FALSE(result) << "expected: " << message;
  EXPECT_EQ(result.error().code, code);
  EXPECT_EQ(result.error().message, message);
  EXPECT_FALSE(result.error().retryable);
  EXPECT_FALSE(result.error().details);
}

TEST_F(ChartToolsTest, AddDrawingPlacesOnTheActiveChartWithTheCallersOwnerAndSortedIds) {
  const auto before = revision();
  // A refused call must leave no trace, so the revision and the event list are compared as well as
  // the message.
  expect_error(add(R"({"kind":"horizontal_line","points":[{"price":1},{"price":2}]})"), ToolErrorCode::invalid_input,
               "horizontal_line takes 1 anchor(s), got 2");
  EXPECT_EQ(revision(), before);
  EXPECT_TRUE(events().empty());

  struct Case {
    core::Origin origin;
    OverlayNamespace ns;
    std::optional<std::string> session;
  };
  // The outside client is filed under the agent namespace like the desk agent, but without a
  // session; only kAgent brings "S15".
  const Case cases[] = {{kUser, OverlayNamespace::user, std::nullopt},
                        {kAgent, OverlayNamespace::agent, "S15"},
                        {kOutside, OverlayNamespace::agent, std::nullopt}};
  std::vector<std::string> ids;
  for (const auto& c : cases) {
    auto r = add(R"({"kind":"trend_line","points":[{"t":1,"price":1},{"t":2,"price":2}]})", c.origin);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->tile_id, "chart-1");
    EXPECT_EQ(r->drawing.namespace_, c.ns);
    EXPECT_EQ(r->drawing.session_id ? std::optional(r->drawing.session_id->text()) : std::nullopt, c.session);
    EXPECT_EQ(r->drawing.instrument, iid("NQZ6.CME"));
    // The creation time can be compared exactly because it comes from the fixture's clock, which
    // does not move during this test.
    EXPECT_EQ(r->drawing.created_at, clock_->utc_now());
    EXPECT_EQ(r->revision, revision());
    ids.push_back(r->drawing.id);
  }
  // Ids made one after the other must not sort before earlier ones. The check runs over three ids
  // created by different callers, so the order does not depend on who drew.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(ids[0].substr(0, 3), "dr_");
  auto published = events();
  // Three events for three accepted calls; the refused call at the start published nothing.
  ASSERT_EQ(published.size(), 3u);
  EXPECT_EQ(published[0].reason, "chart.add_drawing");
  EXPECT_EQ(published[0].tile_id, std::nullopt);  // as the call gave it
  EXPECT_EQ(published[1].origin, kAgent);
}

TEST_F(ChartToolsTest, AChartKeepsAtMostAThousandDrawingsOfAllInstruments) {
  // 998 on another instrument, hidden now, and one on the chart's own: 999 in all.
  auto filled = edit(*s_, [](Layout& l) -> Answer<void> {
    // The drawings are written straight into the layout in a single edit, which avoids 998 tool
    // calls and gives them an instrument that the chart does not show.
    auto& c = l.charts.at("chart-1");
    protocol::Drawing d;
    d.kind = protocol::DrawingKind::horizontal_line;
    d.instrument = iid("ESZ6.CME");
    d.points = {protocol::AnchorPoint{std::nullopt, core::Price(core::ExactDecimal(1))}};
    for (int i = 0; i < 998; ++i) {
      d.id = fmt::format("dr_{:04}", i);
      // Each push stores a copy of d, so the entries differ only in their id.
      c.drawings.push_back(d);
    }
    return {};
  });
  ASSERT_TRUE(filled);
  hline("chart-1");
  hline("chart-1");  // the thousandth
  const auto before = revision();
  // With 998 written directly and two placed by the tool the chart holds 1000, and the next one is
  // refused. Hidden drawings on ES therefore count like visible ones.
  expect_error(add(R"({"kind":"horizontal_line","points":[{"price":1}]})"), ToolErrorCode::invalid_input,
               "a chart keeps at most 1000 drawings");
  EXPECT_EQ(revision(), before);
  // The limit belongs to each chart: chart-2 still takes a drawing while chart-1 is full.
  EXPECT_TRUE(add(R"({"tileId":"chart-2","kind":"horizontal_line","points":[{"price":1}]})"));
}

TEST_F(ChartToolsTest, DrawingSourcesAndTheStateOfAChart) {
  // A chart named twice is kept once, and the order of the list stays as given.
  auto set = sources(R"({"from":["chart-2","chart-2","chart-3"]})");
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(set->chart.drawings_from, (std::vector<std::string>{"chart-2", "chart-3"}));
  EXPECT_EQ(set->revision, revision());

  const auto before = revision();
  // An unknown source is reported even when the list also names the chart itself:
  // ["chart-1","chart-9"] gives not_found, not the message about its own drawings. An empty list
  // does not skip the check that the target chart exists.
  expect_error(sources(R"({"from":["chart-9"]})"), ToolErrorCode::not_found, "no chart tile chart-9");
  expect_error(sources(R"({"from":["chart-1","chart-9"]})"), ToolErrorCode::not_found, "no chart tile chart-9");
  expect_error(sources(R"({"tileId":"chart-1","from":["chart-2","chart-1"]})"), ToolErrorCode::invalid_input,
               "chart-1 always shows its own drawings: list only other charts");
  expect_error(sources(R"({"tileId":"chart-7","from":[]})"), ToolErrorCode::not_found, "no chart tile chart-7");
  EXPECT_EQ(revision(), before);

  // Own drawings of every instrument in `chart`; pulled ones only on chart-1's instrument,
  // and never what chart-2 itself shows from others.
  const auto own = hline("chart-1");
  const auto pulled = hline("chart-2");
  hline("chart-3");  // on ES: chart-1 shows none of chart-3's
  // Now chart-1 and chart-2 pull from each other. The state of chart-1 must not get its own
  // drawings back by way of chart-2, which the single pulled entry below confirms.
  ASSERT_TRUE(sources(R"({"tileId":"chart-2","from":["chart-1"]})"));
  add_es_copy();
  auto state = chart_state(*s_, {});
  ASSERT_TRUE(state);
  EXPECT_EQ(state->chart.tile_id, "chart-1");
  ASSERT_EQ(state->chart.drawings.size(), 2u);
  EXPECT_EQ(state->chart.drawings[0].id, own);
  EXPECT_EQ(state->chart.drawings[1].id, "dr_es");
  // The sources are still chart-2 and chart-3 from the first call, but only the line on chart-2 is
  // on NQ, so one entry is left.
  ASSERT_EQ(state->pulled.size(), 1u);
  EXPECT_EQ(state->pulled[0].tile_id, "chart-2");
  EXPECT_EQ(state->pulled[0].drawing.id, pulled);
  EXPECT_EQ(state->revision, revision());

  // An empty list is a valid input that clears the sources, after which nothing is pulled.
  ASSERT_TRUE(sources(R"({"from":[]})"));
  EXPECT_TRUE(chart_state(*s_, {})->pulled.empty());
  expect_error(chart_state(*s_, read<protocol::ChartTarget>(R"({"layoutId":"night"})")), ToolErrorCode::not_found,
               "layout night not found");
}

TEST_F(ChartToolsTest, UpdateDrawingChangesAPulledDrawingOnItsHomeChart) {
  const auto id = hline("chart-2");
  ASSERT_TRUE(sources(R"({"tileId":"chart-1","from":["chart-2"]})"));
  // The call names chart-1, where the drawing is only shown. The answer names chart-2, where it is
  // kept, and chart-1 must not end up with a copy of its own.
  auto r = update(fmt::format(R"({{"tileId":"chart-1","drawingId":"{}","style":{{"color":"up"}}}})", id));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->tile_id, "chart-2");
  EXPECT_EQ(r->drawing.style.color, "up");
  EXPECT_EQ(chart_of("chart-2").drawings.at(0).style.color, "up");
  EXPECT_TRUE(chart_of("chart-1").drawings.empty());

  // chart-3 neither keeps nor shows it.
  expect_error(update(fmt::format(R"({{"tileId":"chart-3","drawingId":"{}"}})", id)), ToolErrorCode::not_found,
               fmt::format("no drawing {} on chart-3", id));
  // Only the id: nothing changes but the revision.
  const auto before = revision();
  // Comparing the whole drawing with the earlier answer shows that fields left out of the input
  // keep their values, the color "up" included.
  auto same = update(fmt::format(R"({{"tileId":"chart-2","drawingId":"{}"}})", id));
  ASSERT_TRUE(same);
  EXPECT_EQ(same->revision, before + 1);
  EXPECT_EQ(same->drawing, r->drawing);
}

TEST_F(ChartToolsTest, ALockedDrawingMovesOnlyWhenTheCallUnlocksIt) {
  auto placed = add(R"({"kind":"trend_line","locked":true,"points":[{"t":1,"price":1},{"t":2,"price":2}]})");
  ASSERT_TRUE(placed);
  const auto id = placed->drawing.id;
  const std::string locked_message = fmt::format("drawing {} is locked: unlock it to move it (locked: false)", id);
  const std::string points = R"("points":[{"t":3,"price":3},{"t":4,"price":4}])";
  struct Case {
    std::string extra;
    std::optional<std::string> error;  // none: passes
    bool locked_after;
  };
  // The cases run in order on one drawing, and each starts from the lock state left by the one
  // before. Moving is refused while locked, even if the call repeats locked: true; styling passes;
  // the text case fails because of the kind, not the lock. The fifth case unlocks and moves in one
  // call, and the last locks the drawing again.
  const Case cases[] = {
      {points, locked_message, true},
      {points + R"(,"locked":true)", locked_message, true},
      {R"("style":{"width":2})", std::nullopt, true},
      {R"("text":"note")", "trend_line takes no text: its words go on the line as label.text", true},
      {points + R"(,"locked":false)", std::nullopt, false},
      {R"("locked":true)", std::nullopt, true},
  };
  for (const auto& c : cases) {
    const auto before = revision();
    auto r = update(fmt::format(R"({{"drawingId":"{}",{}}})", id, c.extra));
    // A refusal must leave the revision where it was, while an accepted update raises it by
    // exactly one, even when it only changes the style or the lock.
    if (c.error) {
      expect_error(r, ToolErrorCode::invalid_input, *c.error);
      EXPECT_EQ(revision(), before) << c.extra;
    } else {
      ASSERT_TRUE(r) << c.extra << ": " << r.error().message;
      EXPECT_EQ(r->revision, before + 1);
    }
    EXPECT_EQ(chart_of("chart-1").drawings.at(0).locked, c.locked_after) << c.extra;
  }
  // The time 3 comes from the case that unlocked the drawing, the one call with points that was
  // let through.
  EXPECT_EQ(chart_of("chart-1").drawings.at(0).points.at(0).t, core::Timestamp{3});
  // An agent changes the user's drawing.
  EXPECT_TRUE(update(fmt::format(R"({{"drawingId":"{}","style":{{"width":3}}}})", id), kAgent));
}

TEST_F(ChartToolsTest, RemoveDrawingInputsAndRights) {
  struct Refusal {
    std::string_view input;
    std::string_view message;
  };
  // An all of false counts as not given, so it is refused like an empty input. includeUser is
  // refused beside a drawingId whatever its value, since its presence alone is the mistake.
  const Refusal refusals[] = {
      {R"({})", "give either drawingId or all: true"},
      {R"({"all":false})", "give either drawingId or all: true"},
      {R"({"drawingId":"dr_x","all":true})", "give either drawingId or all: true"},
      {R"({"drawingId":"dr_x","includeUser":false})", "includeUser goes with all: true"},
      {R"({"drawingId":"dr_x","includeUser":true})", "includeUser goes with all: true"},
  };
  for (const auto& r : refusals) expect_error(remove(r.input), ToolErrorCode::invalid_input, r.message);

  // Resets chart-1 to four drawings before each case: two by the user, one by the agent, and the
  // copy on ES. The clear is needed because every case removes a different set. The copy comes
  // last, as it is made from the first drawing, which must exist by then.
  auto fill = [&] {
    ASSERT_TRUE(edit(*s_, [](Layout& l) -> Answer<void> {
      l.charts.at("chart-1").drawings.clear();
      return {};
    }));
    hline("chart-1");
    hline("chart-1");
    ASSERT_TRUE(add(R"({"kind":"horizontal_line","points":[{"price":3}]})", kAgent));
    add_es_copy();
  };
  struct Case {
    std::string_view input;
    core::Origin origin;
    std::uint32_t removed;
  };
  // Without includeUser an agent's call removes the one agent drawing, and the outside client may
  // remove it too although kAgent drew it. With includeUser the count is 3. For the user it is 3
  // in any case, even with includeUser set to false.
  const Case cases[] = {{R"({"all":true})", kAgent, 1},
                        {R"({"all":true})", kOutside, 1},
                        {R"({"all":true,"includeUser":true})", kAgent, 3},
                        {R"({"all":true})", kUser, 3},
                        {R"({"all":true,"includeUser":false})", kUser, 3}};
  for (const auto& c : cases) {
    fill();
    const auto before = revision();
    auto r = remove(c.input, c.origin);
    ASSERT_TRUE(r) << c.input;
    EXPECT_EQ(r->removed, c.removed) << c.input << " " << c.origin.key();
    EXPECT_EQ(r->revision, before + 1);
    // The copy on ES survives every "all" call, because these calls reach only the drawings on the
    // chart's present instrument. That is why the highest count is 3 of 4.
    const auto left = chart_of("chart-1").drawings;
    EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](const auto& d) { return d.id == "dr_es"; }));
  }
  // Nothing to remove still raises the revision.
  const auto before = revision();
  auto none = remove(R"({"tileId":"chart-3","all":true})");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->removed, 0u);
  EXPECT_EQ(none->revision, before + 1);

  // By id: a pulled drawing leaves its home chart, whoever drew it; a drawing on
  // another instrument of the chart is found too.
  const auto theirs = hline("chart-2");
  ASSERT_TRUE(sources(R"({"tileId":"chart-1","from":["chart-2"]})"));
  auto by_id = remove(fmt::format(R"({{"tileId":"chart-1","drawingId":"{}"}})", theirs), kAgent);
  ASSERT_TRUE(by_id);
  EXPECT_EQ(by_id->removed, 1u);
  EXPECT_TRUE(chart_of("chart-2").drawings.empty());
  // The copy left over from the last fill can be removed by naming it, although "all" passed it
  // by. The call gives no tileId, so it works on the active chart-1.
  EXPECT_EQ(remove(R"({"drawingId":"dr_es"})")->removed, 1u);
  expect_error(remove(R"({"tileId":"chart-3","drawingId":"dr_es"})"), ToolErrorCode::not_found,
               "no drawing dr_es on chart-3");
}

TEST_F(ChartToolsTest, Annotations) {
  struct Refusal {
    std::string_view input;
    std::string_view message;
  };
  // The number of points is checked before their fields: the marker with two points is told about
  // the count, not about missing prices. After that box and arrow need both time and price, zone
  // needs a price, and text is content with either one.
  const Refusal refusals[] = {
      {R"({"kind":"box","points":[{"t":1,"price":1}]})", "box annotations take 2 point(s), got 1"},
      {R"({"kind":"marker","points":[{"t":1},{"t":2}]})", "marker annotations take 1 point(s), got 2"},
      {R"({"kind":"hline","points":[]})", "hline annotations take 1 point(s), got 0"},
      {R"({"kind":"box","points":[{},{"t":1,"price":1}]})", "each point needs a price"},
      {R"({"kind":"arrow","points":[{"t":1,"price":1},{"price":2}]})", "each point needs a time"},
      {R"({"kind":"zone","points":[{"price":1},{"t":2}]})", "each point needs a price"},
      {R"({"kind":"text","points":[{}]})", "a point needs a time or a price"},
  };
  const auto before = revision();
  for (const auto& r : refusals) expect_error(annotate_with(r.input), ToolErrorCode::invalid_input, r.message);
  EXPECT_EQ(revision(), before);

  // These inputs use the least that each kind accepts: a zone with prices and no times, a marker
  // with a price only, a text with a time only.
  ASSERT_TRUE(annotate_with(R"({"kind":"zone","points":[{"price":1},{"price":2}]})"));
  ASSERT_TRUE(annotate_with(R"({"kind":"marker","points":[{"price":1}]})", kAgent));
  ASSERT_TRUE(annotate_with(R"({"kind":"text","points":[{"t":1}],"label":"x"})", kOutside));
  // A second agent session, so that clearing by session can be told apart from clearing the whole
  // agent namespace.
  auto last = annotate_with(R"({"kind":"hline","points":[{"price":5}]})",
                            core::Origin::agent(core::SessionId("S16"), "codex"));
  ASSERT_TRUE(last);
  const auto& list = last->chart.annotations;
  ASSERT_EQ(list.size(), 4u);
  // The list keeps the order of the calls: user, session S15, outside client, session S16. Each
  // annotation also takes the chart's instrument, checked on the last one.
  EXPECT_EQ(list[0].namespace_, OverlayNamespace::user);
  EXPECT_EQ(list[1].session_id, core::SessionId("S15"));
  EXPECT_EQ(list[2].namespace_, OverlayNamespace::agent);
  EXPECT_FALSE(list[2].session_id);
  EXPECT_EQ(list[3].instrument, iid("NQZ6.CME"));
  for (const auto& a : list) {
    // The id is the prefix of 4 characters followed by 32 more.
    EXPECT_EQ(a.id.size(), 36u);
    EXPECT_EQ(a.id.substr(0, 4), "ann_");
  }
  EXPECT_NE(list[0].id, list[1].id);

  // An agent that asks for the user namespace gets an error rather than a count of zero, and the
  // outside client is treated the same.
  expect_error(clear(R"({"namespace":"user"})", kAgent), ToolErrorCode::permission_denied,
               "agents can only clear agent annotations");
  expect_error(clear(R"({"namespace":"user"})", kOutside), ToolErrorCode::permission_denied,
               "agents can only clear agent annotations");
  // The four annotations are used up step by step: one by session, two more when the agent names
  // neither session nor namespace, and the last by the user. Each count relies on the calls before
  // it.
  auto session = clear(R"({"sessionId":"S15"})", kAgent);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->removed, 1u);
  EXPECT_EQ(clear(R"({})", kAgent)->removed, 2u);  // S16's and the outside client's
  EXPECT_EQ(clear(R"({"namespace":"user"})")->removed, 1u);
  const auto at = revision();
  // Clearing an empty chart succeeds, reports zero and still raises the revision, as removing
  // drawings does.
  auto nothing = clear(R"({})");
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->removed, 0u);
  EXPECT_EQ(nothing->revision, at + 1);
}

TEST_F(ChartToolsTest, DeskRequestsAreNumberedByRevisionKeptAcrossARestartAndNeverUnsaved) {
  // Bring the layout to revision 7 with a dock holding the desk's own entries.
  while (revision() < 6) ASSERT_TRUE(edit(*s_, [](Layout&) -> Answer<void> { return {}; }));
  // The loop stops at revision 6 and this edit makes it 7. The "ops" entry is a string on purpose:
  // queueing has to cope with a value that is not a list and leave the neighbouring keys alone.
  ASSERT_TRUE(edit(*s_, [](Layout& l) -> Answer<void> {
    l.dock = js(R"({"grid":{"root":1},"corvane":{"v":2,"ops":"garbage"}})");
    return {};
  }));
  ASSERT_EQ(revision(), 7u);
  // The unsaved flag is noted before the first request, as queueing a desk request must not change
  // it.
  const bool unsaved = s_->get_layout(std::nullopt)->unsaved;
  (void)events();

  // The number in a request's id is the revision its own queueing produces: from revision 7 the
  // first becomes op-8 and the second op-9, so ids cannot repeat within the layout.
  auto first = history("{}", false);
  auto second = history("{}", false);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->revision, 8u);
  // The full text is compared so that the field order and the explicit nulls are fixed too, not
  // only the values. The tileId is filled in from the active chart, as the input was empty.
  EXPECT_EQ(json::to_text(first->request),
            R"({"id":"op-8","op":"drawings","tileId":"chart-1","kind":"chart","preset":null,"settings":{"action":"undo"},"place":null})");
  EXPECT_EQ(second->request.id, "op-9");
  EXPECT_EQ(second->revision, 9u);
  auto redo = history(R"({"tileId":"chart-3"})", true);
  ASSERT_TRUE(redo);
  EXPECT_EQ(json::to_text(*redo->request.settings), R"({"action":"redo"})");

  auto published = events();
  ASSERT_EQ(published.size(), 3u);
  EXPECT_EQ(published[0].reason, "chart.undo_drawing");
  EXPECT_EQ(published[2].reason, "chart.redo_drawing");
  // The redo call did name chart-3, yet its event carries no tile; the tile is found in the
  // request itself.
  EXPECT_EQ(published[2].tile_id, std::nullopt);
  auto layout = s_->get_layout(std::nullopt);
  EXPECT_EQ(layout->unsaved, unsaved);
  const auto* own = layout->dock.find("corvane");
  ASSERT_TRUE(own);
  EXPECT_EQ(*own->find("v"), json::Value(2));
  // The string under "ops" has given way to a list holding the three requests, while "v" and
  // "grid" are as they were.
  ASSERT_EQ(own->find("ops")->as_array().size(), 3u);
  EXPECT_EQ(*layout->dock.find("grid"), js(R"({"root":1})"));

  // A restart reads the queue back from the store.
  auto again = LayoutService::read_stored(*db_, "default");
  ASSERT_TRUE(again);
  const auto& stored = again->layouts.front().first;
  EXPECT_EQ(stored.dock.find("corvane")->find("ops")->as_array().at(1).find("id")->as_string(), "op-9");

  expect_error(history(R"({"tileId":"chart-9"})", false), ToolErrorCode::not_found, "no chart tile chart-9");
}

TEST_F(ChartToolsTest, ARequestForAChartClosedMeanwhileQueuesNothing) {
  protocol::DockRequest request;
  request.op = protocol::DockOp::viewport;
  request.tile_id = "chart-2";
  // The chart is closed after the request was built for it, which is the gap that the check in the
  // queueing has to cover.
  ASSERT_TRUE(edit(*s_, [](Layout& l) -> Answer<void> {
    l.charts.erase("chart-2");
    return {};
  }));
  const auto before = revision();
  // The last field is a check made when the request is queued. It finds chart-2 gone, so the call
  // is refused with the dock still null and the revision unchanged.
  DockQueueing queueing{std::nullopt, "chart.set_viewport", kUser, request, chart_still_there("chart-2")};
  expect_error(testing::run_task(io_, queue_dock_request(s_, queueing)), ToolErrorCode::not_found,
               "no chart tile chart-2");
  EXPECT_EQ(revision(), before);
  EXPECT_TRUE(s_->get_layout(std::nullopt)->dock.is_null());

  // A null dock becomes {"corvane":{"ops":[request]}}.
  queueing.check = {};
  auto queued = testing::run_task(io_, queue_dock_request(s_, queueing));
  ASSERT_TRUE(queued);
  EXPECT_EQ(json::to_text(s_->get_layout(std::nullopt)->dock),
            fmt::format(R"({{"corvane":{{"ops":[{}]}}}})", json::to_text(json::to_value(queued->request))));
}

TEST_F(ChartToolsTest, ViewportSettings) {
  const core::Timestamp now = clock_->utc_now();
  struct Case {
    std::string_view input;
    std::string expected;  // settings, or the message
  };
  // The clash between ways of placing the time axis is reported before the range of lastBars, so
  // from with lastBars 0 gets the "one way" message. A from without to ends at now, which makes a
  // from later than now fail as "to must be after from". False flags count as absent: fitAll:
  // false is dropped, and autoScale: false alone is an empty request. One price bound beside
  // autoScale is reported as a conflict, not as a missing partner.
  const Case cases[] = {
      {R"({"lastBars":150,"autoScale":true})", R"({"autoScale":true,"lastBars":150})"},
      {R"({"lastBars":1})", R"({"lastBars":1})"},
      {R"({"lastBars":5000,"fitAll":false})", R"({"lastBars":5000})"},
      {R"({"lastBars":0})", "lastBars must be 1–5000"},
      {R"({"lastBars":5001})", "lastBars must be 1–5000"},
      {R"({"from":1,"lastBars":0})", "place the time axis one way: from/to, lastBars or fitAll"},
      {R"({"to":1,"fitAll":true})", "place the time axis one way: from/to, lastBars or fitAll"},
      {R"({"from":1})", fmt::format(R"({{"from":1,"to":{}}})", now.ns)},
      {R"({"from":5,"to":5})", "to must be after from"},
      {R"({"from":9000000000000000000})", "to must be after from"},
      {R"({"to":5})", "to needs from (or use lastBars)"},
      {R"({"autoScale":false})", "give from/to, lastBars, fitAll, priceMin with priceMax, or autoScale"},
      {R"({"fitAll":true,"priceMin":1,"priceMax":2,"autoScale":false})",
       R"({"fitAll":true,"priceMax":2.0,"priceMin":1.0})"},
      {R"({"priceMin":1})", "give priceMin and priceMax together"},
      {R"({"priceMax":1})", "give priceMin and priceMax together"},
      {R"({"priceMin":1,"autoScale":true})", "a fixed price range (priceMin, priceMax) or autoScale, not both"},
      {R"({"priceMin":2,"priceMax":2})", "priceMin must be below priceMax"},
  };
  for (const auto& c : cases) {
    auto r = build_viewport_settings(read<protocol::ChartSetViewportInput>(c.input), now);
    // Settings and error message are compared through one expected text. Since a message could in
    // theory stand where settings belong, the code is checked separately for the refusals.
    EXPECT_EQ(r ? json::to_text(*r) : r.error().message, c.expected) << c.input;
    if (!r) {
      EXPECT_EQ(r.error().code, ToolErrorCode::invalid_input);
    }
  }
}

TEST_F(ChartToolsTest, SetViewportWaitsOnlyForAChartThatReportsAndOnlyForItsAnswer) {
  // Starts the call without waiting for it. It makes progress only while the io context runs,
  // which lets the test step in between the request and its answer.
  auto call = [&] {
    return boost::asio::co_spawn(
        io_, set_viewport(s_, kAgent, read<protocol::ChartSetViewportInput>(R"({"lastBars":150,"autoScale":true})")),
        boost::asio::use_future);
  };
  // A wait of zero seconds only asks for the state. A blocking wait would hold up this thread,
  // which still has to run the io context for the call to finish.
  auto ready = [](auto& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };

  // Never reported: answered at once, request queued all the same.
  auto at_once = testing::run_task(
      io_, set_viewport(s_, kAgent, read<protocol::ChartSetViewportInput>(R"({"lastBars":150})")));
  // Nothing is shown and nobody sleeps on the clock: a chart that has not reported yet would only
  // cost the caller the full wait.
  ASSERT_TRUE(at_once);
  EXPECT_FALSE(at_once->shown);
  EXPECT_EQ(at_once->request.op, protocol::DockOp::viewport);
  EXPECT_EQ(clock_->sleepers(), 0u);

  protocol::Viewport seen;
  seen.bars = 80;
  expect_error(s_->report_viewport(std::nullopt, "chart-9", seen), ToolErrorCode::not_found, "no chart tile chart-9");
  expect_error(s_->report_viewport("night", "chart-1", seen), ToolErrorCode::not_found, "layout night not found");
  const auto before = revision();
  // A report stores the viewport but is no edit: the revision stays and no event is published. It
  // also marks chart-1 as a chart that reports, so the calls below do wait.
  ASSERT_TRUE(s_->report_viewport(std::nullopt, "chart-1", seen));
  EXPECT_EQ(revision(), before);
  EXPECT_EQ(chart_of("chart-1").viewport, seen);
  EXPECT_TRUE(events().size() == 1);  // only the first call's request

  // Reported before: an older answer does not end the wait, this request's answer does.
  auto waiting = call();
  // Once there is a sleeper the request has been queued and the call is waiting, so the revision
  // read next is the one that numbered this request.
  ASSERT_TRUE(testing::run_until(io_, [&] { return clock_->sleepers() == 1; }));
  const std::string asked = "op-" + std::to_string(revision());
  // This report answers the earlier request, so the waiting call must look at the id and go on
  // waiting. run_ready gives it the chance to end wrongly before the check.
  seen.answers = at_once->request.id;
  ASSERT_TRUE(s_->report_viewport(std::nullopt, "chart-1", seen));
  testing::run_ready(io_);
  EXPECT_FALSE(ready(waiting));
  seen.answers = asked;
  seen.short_of = "the history stops short";
  ASSERT_TRUE(s_->report_viewport(std::nullopt, "chart-1", seen));
  ASSERT_TRUE(testing::run_until(io_, [&] { return ready(waiting); }));
  auto answered = waiting.get();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->shown, seen);
  // Three endings of the line: nothing after the tile when no view came back, the reason when the
  // view falls short, otherwise the number of bars. The reason wins over the bars, so it is
  // cleared before the third check.
  EXPECT_EQ(set_viewport_summary(*at_once), "view of chart-1");
  EXPECT_EQ(set_viewport_summary(*answered), "view of chart-1: the history stops short");
  answered->shown->short_of.reset();
  EXPECT_EQ(set_viewport_summary(*answered), "view of chart-1: 80 bars");
  EXPECT_EQ(answered->request.id, asked);
  // Only the request raised the revision; the reports that came in between did not.
  EXPECT_EQ(answered->revision, before + 1);

  // No answer: none after 8 s on the service's clock, not a moment before.
  auto unanswered = call();
  ASSERT_TRUE(testing::run_until(io_, [&] { return clock_->sleepers() == 1; }));
  // The clock stops one nanosecond short of the limit and then takes that last step, which pins
  // the wait to exactly 8 seconds without any real delay.
  clock_->advance(std::chrono::seconds(8) - std::chrono::nanoseconds(1));
  testing::run_ready(io_);
  EXPECT_FALSE(ready(unanswered));
  clock_->advance(std::chrono::nanoseconds(1));
  ASSERT_TRUE(testing::run_until(io_, [&] { return ready(unanswered); }));
  auto late = unanswered.get();
  // Running out of time is not an error: the answer is a success with nothing shown, the same as
  // for a chart that never reported.
  ASSERT_TRUE(late);
  EXPECT_FALSE(late->shown);
}

}  // namespace
}  // namespace corvane::runtime::layout
