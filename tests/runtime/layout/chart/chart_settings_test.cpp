// The chart tools over the layout service with a scripted routing: the timeframe's
// print-bar and history checks and interval syncing, hours and chart type, symbol
// changes by link group, and the layer tools (ids, owners, kind and params checks,
// merge-patch edits, removal, the kind listing).
#include <string>
#include <tuple>
#include <vector>

#include "host/invoker.hpp"
#include "protocol/indicators/builtin_specs.hpp"
#include "runtime/chart_stores/chart_template_tools.hpp"
#include "runtime/layout/chart/chart_tools.hpp"
#include "runtime/settings/settings.hpp"
#include "support/layout_fixture.hpp"

namespace corvane::runtime::layout {
namespace {

using core::TimeUnit;
using host::ToolErrorCode;

// The result is dereferenced unchecked, so only canonical texts such as 90m or 1D may be passed.
core::Timeframe tf(std::string_view text) { return *core::Timeframe::parse_canonical(text); }

// Only the history list is filled in; every other capability keeps its default.
core::MarketCapabilities history(std::vector<std::string_view> frames) {
  core::MarketCapabilities caps;
  for (auto f : frames) caps.history_timeframes.push_back(tf(f));
  return caps;
}

// JSON numbers come in three kinds, and a test should not depend on which one a param was stored
// as. A missing value or one that is no number answers -1, which none of the lengths expected here
// equals.
double number(const json::Value* v) {
  if (!v) return -1;
  switch (v->kind()) {
    case json::Kind::unsigned_int: return static_cast<double>(v->as_uint());
    case json::Kind::signed_int: return static_cast<double>(v->as_int());
    case json::Kind::floating: return v->as_double();
    default: return -1;
  }
}

// A text that does not parse fails the test but still answers a default input, so the caller can
// go on. The message is chosen with a check because error() may only be read when there is one.
template <class In>
In read(std::string_view text) {
  auto r = json::from_text<In>(text);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message);
  return r ? std::move(*r) : In{};
}

// Each wrapper parses its JSON input, runs the tool's coroutine on the fixture's io context until
// it answers, and hands back the answer unjudged. A test then passes it through ok or fails, which
// turn it into a value or an error.
class ChartSettingsTest : public LayoutFixture {
 protected:
  void SetUp() override {
    LayoutFixture::SetUp();
    s_ = start();
  }

  // On an error the test is marked failed and a default Out is answered, so the lines after it
  // never dereference an empty answer. The message is streamed only when the expectation fails,
  // which is what makes reading error() valid.
  template <class Out>
  Out ok(Answer<Out> answer) {
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? std::move(*answer) : Out{};
  }
  template <class Out>
  ToolErrorInfo fails(Answer<Out> answer) {
    EXPECT_FALSE(answer);
    return answer ? ToolErrorInfo(ToolErrorCode::internal, "it passed") : std::move(answer).error();
  }

  // Puts charts on `default` (each "tile instrument [group]") and answers its revision.
  std::uint64_t charts(std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> list) {
    auto put = [list](Layout& l) -> Answer<void> {
      for (const auto& [tile, instrument, group] : list) {
        auto c = chart(tile, instrument);
        c.link_group = group;
        // Every chart starts with a viewport, so a test can tell a chart that was changed, and
        // lost it, from one left alone.
        c.viewport = protocol::Viewport{};
        // A tile named again is replaced; charts not in the list stay.
        l.charts.insert_or_assign(tile, c);
      }
      return {};
    };
    return edit(*s_, put)->revision;
  }
  // Answers a copy, so a layout taken before a call still shows the old state after it.
  Layout layout() { return *s_->get_layout(std::nullopt); }
  // The reference points into l. A temporary layout() may be passed only when the result is used
  // up within the same expression.
  const ChartState& at(const Layout& l, const std::string& tile) { return l.charts.at(tile); }

  auto timeframe(std::string_view input, core::Origin o = core::Origin::user()) {
    return testing::run_task(io_, set_timeframe(s_, read<protocol::ChartSetTimeframeInput>(input), o));
  }
  auto symbol(std::string_view input) {
    return testing::run_task(io_, set_symbol(s_, read<protocol::ChartSetSymbolInput>(input), core::Origin::user()));
  }
  // The origin is open to the caller because it decides who owns the new layer.
  auto add(std::string_view input, core::Origin o = core::Origin::user()) {
    return testing::run_task(io_, add_layer(s_, read<protocol::ChartAddLayerInput>(input), std::move(o)));
  }
  auto update(std::string_view input) {
    return testing::run_task(io_, update_layer(s_, read<protocol::ChartUpdateLayerInput>(input), core::Origin::user()));
  }
  auto remove(std::string_view input) {
    return testing::run_task(io_, remove_layer(s_, read<protocol::ChartRemoveLayerInput>(input), core::Origin::user()));
  }
  auto kinds(std::string_view input) {
    return testing::run_task(io_, list_layer_kinds(s_, read<protocol::LayerKindsInput>(input), core::Origin::user()));
  }

  // The tools and the tests' direct edits work on this one service, so both raise the same
  // revision.
  std::shared_ptr<LayoutService> s_;
};

// ---- chart.set_timeframe ----

TEST_F(ChartSettingsTest, APrintBarSizeOutsideOneTo100000IsRefusedBeforeAnyLookUp) {
  charts({{"chart-1", "NQZ6.CME", {}}});
  market_->capabilities.emplace("NQZ6.CME", std::pair{std::string("rithmic-1"), history({"1m"})});
  // Both edges are tried from either side: 0 and 100001 are refused, 1 and 100000 pass.
  for (auto [size, passes] : std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {100000, true}, {100001, false}}) {
    // The refusal comes even for a layout that does not exist.
    const std::string layout = passes ? "default" : "nowhere";
    auto answer = timeframe(fmt::format(R"({{"layoutId":"{}","tf":"1m","printBars":{{"kind":"tick","size":{}}}}})",
                                        layout, size));
    if (passes) {
      EXPECT_EQ(ok(answer).chart.print_bars->size, static_cast<std::uint32_t>(size));
    } else {
      // An invalid_input here, and not a complaint about the layout nowhere, is what proves the
      // size is checked first.
      auto e = fails(answer);
      EXPECT_EQ(e.code, ToolErrorCode::invalid_input) << size;
      EXPECT_EQ(e.message, "a print bar's size is 1 to 100000");
    }
  }
}

TEST_F(ChartSettingsTest, ATimeframeIsOfferedWhenListedOrWhenItsUnitsBaseIs) {
  const auto listed = history({"1m", "5m", "1D"});
  const auto hour_only = history({"1h"});
  // A frame passes when it is listed itself or when its unit's base is: 1s for seconds, 1m for
  // minutes, 1D for days. Hours build on 1m as well, not on 1h. So 2h passes with 1m listed, but a
  // source with only 1h offers 1h and neither 2h nor 5m.
  for (auto [caps, text, offered] : std::vector<std::tuple<core::MarketCapabilities, std::string, bool>>{
           {listed, "90m", true}, {listed, "2h", true}, {listed, "2D", true}, {listed, "7m", true},
           {listed, "15s", false}, {hour_only, "1h", true}, {hour_only, "2h", false}, {hour_only, "5m", false},
           {history({"1s"}), "15s", true}})
    EXPECT_EQ(offers_history(caps, tf(text)), offered) << text;

  const auto rev = charts({{"chart-1", "NQZ6.CME", {}}});
  market_->capabilities.emplace("NQZ6.CME", std::pair{std::string("rithmic-1"), listed});
  // 15s would need 1s or 15s in the list, and the finest frame there is 1m. The refusal is not
  // retryable and leaves the revision as it was.
  auto e = fails(timeframe(R"({"tf":"15s"})"));
  EXPECT_EQ(e.code, ToolErrorCode::unsupported);
  EXPECT_EQ(e.message, "15s charts need history at 15s, which rithmic-1 does not offer for NQZ6.CME");
  EXPECT_FALSE(e.retryable);
  EXPECT_EQ(layout().revision, rev);

  // With no entry at all the instrument itself is unknown, which is a different error from a known
  // one that lacks the history.
  market_->capabilities.clear();
  auto none = fails(timeframe(R"({"tf":"1m"})"));
  EXPECT_EQ(none.code, ToolErrorCode::not_found);
  EXPECT_EQ(none.message, "unknown instrument NQZ6.CME; try market.search_instruments");
}

TEST_F(ChartSettingsTest, IntervalSyncingMovesTheOtherChartsThatCanFollowAndOnlyTheTargetGetsPrintBars) {
  charts({{"a", "NQZ6.CME", {}}, {"b", "ESZ6.CME", {}}, {"c", "YMZ6.CBOT", {}}, {"d", "CLF7.NYMEX", {}}});
  // The charts differ in how they stand to the coming 90m: a moves from 5m, b is already there
  // with tick bars, c has to move and carries range bars, and d cannot follow.
  auto prepare = [](Layout& l) -> Answer<void> {
    l.charts.at("a").timeframe = tf("5m");
    l.charts.at("b").timeframe = tf("90m");
    l.charts.at("b").print_bars = core::PrintBars{core::PrintBarsKind::tick, 500};
    l.charts.at("c").print_bars = core::PrintBars{core::PrintBarsKind::range, 10};
    // The switch for interval syncing lives in the layout's dock JSON, so it is set by an edit and
    // not through a chart tool.
    l.dock = js(R"({"corvane":{"syncInterval":true}})");
    return {};
  };
  ASSERT_TRUE(edit(*s_, prepare));
  // Offering 1m is enough for both frames used below, since 90m and 2h build on it.
  for (auto i : {"NQZ6.CME", "ESZ6.CME", "YMZ6.CBOT"})
    market_->capabilities.emplace(i, std::pair{std::string("rithmic-1"), history({"1m"})});
  // d's instrument has no connection: it keeps its timeframe and the call succeeds.

  const auto before = layout();
  auto out = ok(timeframe(R"({"tileId":"a","tf":"90m"})"));
  EXPECT_EQ(out.chart.tile_id, "a");
  // Both a and c change, yet the call is one edit and raises the revision by one.
  EXPECT_EQ(out.revision, before.revision + 1);
  const auto after = layout();
  EXPECT_EQ(at(after, "a").timeframe, tf("90m"));
  EXPECT_FALSE(at(after, "a").viewport);
  EXPECT_EQ(at(after, "b"), at(before, "b"));  // already on 90m: keeps its tick bars and viewport
  EXPECT_EQ(at(after, "c").timeframe, tf("90m"));
  // A chart that follows gets plain time bars: its own print bars go, and so does its viewport.
  EXPECT_FALSE(at(after, "c").print_bars);
  EXPECT_FALSE(at(after, "c").viewport);
  EXPECT_EQ(at(after, "d"), at(before, "d"));

  // Now b does have to move, from 90m to 2h, and loses its tick bars. The volume bars asked for go
  // to a alone.
  auto bars = ok(timeframe(R"({"tileId":"a","tf":"2h","printBars":{"kind":"volume","size":1000}})"));
  EXPECT_EQ(bars.chart.print_bars, (core::PrintBars{core::PrintBarsKind::volume, 1000}));
  EXPECT_EQ(at(layout(), "b").timeframe, tf("2h"));
  EXPECT_FALSE(at(layout(), "b").print_bars);

  auto missing = fails(timeframe(R"({"tileId":"z","tf":"1m"})"));
  EXPECT_EQ(missing.message, "no chart tile z");
}

TEST_F(ChartSettingsTest, IntervalSyncingIsOnOnlyForTheBooleanTrue) {
  // The string "true", a bare true in place of the object, the key at the wrong level, null and an
  // array all count as off, and none of them is an error.
  for (auto [dock, on] : std::vector<std::pair<std::string_view, bool>>{
           {R"({"corvane":{"syncInterval":true}})", true},
           {R"({"corvane":{"syncInterval":"true"}})", false},
           {R"({"corvane":{"syncInterval":false}})", false},
           {R"({"corvane":true})", false},
           {R"({"syncInterval":true})", false},
           {"null", false},
           {"[]", false}})
    EXPECT_EQ(sync_interval_on(js(dock)), on) << dock;
}

// ---- chart.set_hours and chart.set_chart_type ----

TEST_F(ChartSettingsTest, HoursStoreOnlyRthAndAChartTypeIsStoredEvenWhenItIsTheDefault) {
  // The local rev is raised along with each call that should pass, so every comparison also proves
  // that the call made exactly one revision.
  auto rev = charts({{"chart-1", "NQZ6.CME", {}}});
  auto hours = [&](std::string_view input) {
    return testing::run_task(io_, set_hours(s_, read<protocol::ChartSetHoursInput>(input), core::Origin::user()));
  };
  auto rth = ok(hours(R"({"hours":"rth"})"));
  EXPECT_EQ(rth.chart.hours, protocol::ChartHours::rth);
  EXPECT_EQ(rth.revision, ++rev);
  auto eth = ok(hours(R"({"hours":"eth"})"));
  // eth is stored as no value at all, and the key is then absent from the JSON, so a chart set
  // back to eth looks like one that never had its hours set.
  EXPECT_FALSE(eth.chart.hours);
  EXPECT_EQ(eth.revision, ++rev);
  EXPECT_EQ(json::to_text(json::to_value(eth.chart)).find("hours"), std::string::npos);

  auto type = ok(testing::run_task(
      io_, set_chart_type(s_, read<protocol::ChartSetChartTypeInput>(R"({"chartType":"candles"})"),
                          core::Origin::user())));
  EXPECT_EQ(type.chart.chart_type, protocol::ChartType::candles);
  EXPECT_EQ(type.revision, ++rev);
  // The unknown tile is refused without a revision, which the last line confirms.
  EXPECT_EQ(fails(hours(R"({"tileId":"x","hours":"rth"})")).message, "no chart tile x");
  EXPECT_EQ(layout().revision, rev);
}

// ---- chart.set_symbol ----

TEST_F(ChartSettingsTest, ASymbolMovesTheTargetsLinkGroupAndNothingElse) {
  // a and b share group 1, c is alone in group 2 and d has no group. a and d begin on the same
  // instrument, so a move by instrument instead of by group would show.
  auto rev = charts({{"a", "NQZ6.CME", "1"}, {"b", "ESZ6.CME", "1"}, {"c", "YMZ6.CBOT", "2"}, {"d", "NQZ6.CME", {}}});
  // The scripted router knows only the texts entered here; RTY resolves to the full id RTYZ6.CME,
  // which is what the charts store.
  market_->resolves.emplace("RTY", iid("RTYZ6.CME"));
  auto out = ok(symbol(R"({"tileId":"b","instrument":"RTY"})"));
  EXPECT_EQ(out.chart.tile_id, "b");
  EXPECT_EQ(out.chart.instrument, iid("RTYZ6.CME"));
  EXPECT_EQ(out.revision, ++rev);
  auto l = layout();
  EXPECT_EQ(at(l, "a").instrument, iid("RTYZ6.CME"));
  EXPECT_FALSE(at(l, "a").viewport);
  EXPECT_EQ(at(l, "c").instrument, iid("YMZ6.CBOT"));
  // c is in another group, so it keeps both its instrument and its viewport.
  EXPECT_TRUE(at(l, "c").viewport);
  EXPECT_EQ(at(l, "d").instrument, iid("NQZ6.CME"));

  // Without a group the chart moves alone, even with others on its instrument.
  market_->resolves.emplace("NQ", iid("NQH7.CME"));
  ok(symbol(R"({"tileId":"d","instrument":"NQ"})"));
  EXPECT_EQ(at(layout(), "a").instrument, iid("RTYZ6.CME"));
  // Accounts for the move of d just made, which was not checked for its revision.
  ++rev;

  // ZZ has no entry in the router, so the call fails before the layout is touched.
  auto unknown = fails(symbol(R"({"instrument":"ZZ"})"));
  EXPECT_EQ(unknown.code, ToolErrorCode::not_found);
  EXPECT_EQ(unknown.message, "ZZ");  // the router's own text
  EXPECT_EQ(layout().revision, rev);

  // The same instrument again still clears the viewports and counts as a change.
  ok(edit(*s_, [](Layout& x) -> Answer<void> {
    x.charts.at("c").viewport = protocol::Viewport{};
    return {};
  }));
  // The direct edit that put the viewport back counts as a revision too.
  ++rev;
  // Even a full instrument id goes through the router, so it needs an entry that resolves to
  // itself.
  market_->resolves.emplace("YMZ6.CBOT", iid("YMZ6.CBOT"));
  auto same = ok(symbol(R"({"tileId":"c","instrument":"YMZ6.CBOT"})"));
  EXPECT_EQ(same.revision, ++rev);
  EXPECT_FALSE(same.chart.viewport);
}

// ---- chart.add_layer ----

TEST_F(ChartSettingsTest, NewLayersTakeTheFirstFreeIdOfTheirKindPerChartAndRefuseATakenOne) {
  charts({{"chart-1", "NQZ6.CME", {}}, {"chart-2", "ESZ6.CME", {}}});
  // New layers go to the end of the list, which is why back() is the one just added.
  EXPECT_EQ(ok(add(R"({"kind":"rsi"})")).chart.layers.back().id, "rsi-1");
  auto second = ok(add(R"({"kind":"rsi"})"));
  ASSERT_EQ(second.chart.layers.size(), 2u);
  EXPECT_EQ(second.chart.layers.back().id, "rsi-2");
  EXPECT_TRUE(second.chart.layers.back().visible);
  // The ids are counted for each chart separately, so rsi-1 is free here although chart-1 has one.
  EXPECT_EQ(ok(add(R"({"tileId":"chart-2","kind":"rsi"})")).chart.layers.back().id, "rsi-1");
  EXPECT_EQ(ok(add(R"({"kind":"custom","params":{"indicator":"ci_x"}})")).chart.layers.back().id, "custom-1");

  // rsi-2 is still there, and the next rsi takes the gap at 1 and not 3: the lowest free number is
  // used, not one past the highest.
  ok(remove(R"({"layerId":"rsi-1"})"));
  EXPECT_EQ(ok(add(R"({"kind":"rsi"})")).chart.layers.back().id, "rsi-1");

  const auto rev = layout().revision;
  // An id given by the caller must be free across all kinds of the chart. This sma asks for one an
  // rsi holds, gets a conflict and is not renamed.
  auto taken = fails(add(R"({"kind":"sma","id":"rsi-1"})"));
  EXPECT_EQ(taken.code, ToolErrorCode::conflict);
  EXPECT_EQ(taken.message, "layer id rsi-1 already exists");
  EXPECT_EQ(layout().revision, rev);
  EXPECT_EQ(ok(add(R"({"kind":"sma","id":"mine"})")).chart.layers.back().id, "mine");
}

// An agent and an external client both own their layers as agent, but only the agent's origin
// brings a session id to store. A user's layer has none.
TEST_F(ChartSettingsTest, ANewLayersOwnerFollowsTheCallsOrigin) {
  charts({{"chart-1", "NQZ6.CME", {}}});
  using protocol::OverlayNamespace;
  for (auto [origin, owner, session] : std::vector<std::tuple<core::Origin, OverlayNamespace, std::optional<std::string>>>{
           {core::Origin::user(), OverlayNamespace::user, {}},
           {core::Origin::agent(core::SessionId("S15"), "codex"), OverlayNamespace::agent, "S15"},
           {core::Origin::external("client-1"), OverlayNamespace::agent, {}}}) {
    auto layer = ok(add(R"({"kind":"ema"})", origin)).chart.layers.back();
    EXPECT_EQ(layer.namespace_, owner) << origin.key();
    // The session id is turned into optional text so that an absent one can be compared as well.
    EXPECT_EQ(layer.session_id ? std::optional(layer.session_id->text()) : std::nullopt, session) << origin.key();
  }
}

// Three things can stop a layer: the kind is not drawn, the connection lacks its data, or the
// connection cannot be asked. Kinds that need no footprint data pass whatever the market side
// says.
TEST_F(ChartSettingsTest, AKindIsAddedOnlyWhereItIsDrawnAndItsDataIsOffered) {
  auto rev = charts({{"chart-1", "NQZ6.CME", {}}});
  // Trades alone are not enough for footprint data. The second set adds an aggressor source, and
  // that is the only difference that lets delta through further down.
  core::MarketCapabilities bare;
  bare.trades = true;
  core::MarketCapabilities aggressor = bare;
  aggressor.aggressor_source = core::AggressorSource::exchange;
  market_->capabilities.emplace("NQZ6.CME", std::pair{std::string("conn-a"), bare});

  auto sessions = fails(add(R"({"kind":"sessions"})"));
  EXPECT_EQ(sessions.code, ToolErrorCode::unsupported);
  EXPECT_EQ(sessions.message, "sessions layers are not drawn yet; chart.list_layer_kinds lists the kinds that are");
  auto delta = fails(add(R"({"kind":"delta"})"));
  EXPECT_EQ(delta.code, ToolErrorCode::unsupported);
  EXPECT_EQ(delta.message, "delta needs footprint data, which conn-a does not offer for NQZ6.CME");
  EXPECT_EQ(layout().revision, rev);
  ok(add(R"({"kind":"effort"})"));  // no data needed

  // emplace would leave the existing entry as it is, so the change needs insert_or_assign.
  market_->capabilities.insert_or_assign("NQZ6.CME", std::pair{std::string("conn-a"), aggressor});
  ok(add(R"({"kind":"delta"})"));

  // An unknown instrument stays unknown, so a retry is pointless; a missing connection may come
  // back and is marked retryable.
  for (auto [result, code, retryable] : std::vector<std::tuple<MarketError, ToolErrorCode, bool>>{
           {MarketError::unknown_instrument("NQZ6.CME"), ToolErrorCode::not_found, false},
           {MarketError::unavailable("no market-data connection"), ToolErrorCode::unavailable, true}}) {
    market_->capabilities.insert_or_assign("NQZ6.CME", std::unexpected(result));
    auto e = fails(add(R"({"kind":"footprint"})"));
    EXPECT_EQ(e.code, code);
    EXPECT_EQ(e.retryable, retryable);
    if (code == ToolErrorCode::not_found) {
      EXPECT_EQ(e.message, "unknown instrument NQZ6.CME; try market.search_instruments");
    }
  }
  // The entry still holds the unavailable error from the last round, and ema passes because it
  // needs no market data.
  ok(add(R"({"kind":"ema"})"));  // an instrument no connection knows still takes ema
}

TEST_F(ChartSettingsTest, ParamsAreCheckedAndCompletedForTheKind) {
  charts({{"chart-1", "NQZ6.CME", {}}});
  // A length of 0 lies below the allowed 1 to 500 and is refused, not raised to 1.
  auto e = fails(add(R"({"kind":"sma","params":{"inputs":{"length":0}}})"));
  EXPECT_EQ(e.code, ToolErrorCode::invalid_input);
  EXPECT_EQ(e.message, "sma params: inputs.length must be 1–500");
  auto sma = ok(add(R"({"kind":"sma","params":{"inputs":{"length":9}}})")).chart.layers.back();
  EXPECT_EQ(number(sma.params.find("inputs")->find("length")), 9);
  EXPECT_TRUE(sma.params.find("inputs")->find("source"));  // what was left out is filled in
  EXPECT_TRUE(sma.params.find("style"));
  // Every param is optional by itself, but a levels layer with neither vendor nor group would have
  // no scope, so the empty object is refused.
  auto levels = fails(add(R"({"kind":"levels","params":{}})"));
  EXPECT_EQ(levels.message, "levels params: a levels layer scopes a vendor or a group");
}

// chart.apply_template checks each of the template's kinds where the chart is served before
// it changes anything.
TEST_F(ChartSettingsTest, ATemplateIsAppliedOnlyWhenEachOfItsKindsCanBeDrawnThere) {
  // Kept from before any run, since both refused runs must leave the chart at exactly this
  // revision.
  auto rev = charts({{"chart-1", "NQZ6.CME", {}}});
  auto settings = settings::Settings::load(*db_, clock_, pool_);
  ASSERT_TRUE(settings) << settings.error().to_string();
  // delta is listed twice to show that a template may repeat a kind, with each layer getting its
  // own id.
  auto templates = js(R"({"templates":[{"id":"flow","name":"Flow","layers":[
      {"kind":"ema"},{"kind":"delta"},{"kind":"footprint"},{"kind":"delta"}]}]})");
  ASSERT_TRUE(testing::run_task(io_, (*settings)->set("chart.templates", templates, core::Origin::user())));
  // The store shares the layout service with the test, so the result of a run can be read straight
  // from layout().
  auto store = std::make_shared<chart_stores::ChartTemplateStore>(*settings, s_);
  // The tool is picked by its name from the ones the maker answers; a null pointer after the loop
  // means that it is not among them.
  std::shared_ptr<host::Tool> apply;
  for (auto& t : chart_stores::make_chart_template_tools(store))
    if (t->spec().name == "chart.apply_template") apply = t;
  ASSERT_TRUE(apply);
  auto run = [&] {
    host::ToolContext ctx;
    ctx.origin = core::Origin::user();
    return testing::run_task(io_, apply->run(js(R"({"template":"Flow"})"), ctx));
  };

  core::MarketCapabilities bare;
  bare.trades = true;
  market_->capabilities.emplace("NQZ6.CME", std::pair{std::string("conn-a"), bare});
  // The ema at the front would fit, but delta does not, and nothing is added: the kinds are
  // checked before the first layer goes in.
  auto refused = run();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ToolErrorCode::unsupported);
  EXPECT_EQ(refused.error().message, "template Flow: delta needs footprint data, which conn-a does not offer for NQZ6.CME");
  // An outage refuses the template as well, but as retryable, unlike data the connection does not
  // offer.
  market_->capabilities.insert_or_assign("NQZ6.CME", std::unexpected(MarketError::unavailable("no market-data connection")));
  auto down = run();
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().code, ToolErrorCode::unavailable);
  EXPECT_TRUE(down.error().retryable);
  EXPECT_EQ(layout().revision, rev) << "a refusal leaves the chart as it was";

  core::MarketCapabilities aggressor = bare;
  aggressor.aggressor_source = core::AggressorSource::exchange;
  market_->capabilities.insert_or_assign("NQZ6.CME", std::pair{std::string("conn-a"), aggressor});
  ASSERT_TRUE(run());
  std::vector<std::string> ids;
  // at() answers a reference into its argument, so the loop needs a named layout that stays alive
  // while it runs.
  const Layout applied = layout();
  for (const auto& l : at(applied, "chart-1").layers) ids.push_back(l.id);
  // The layers come in the template's order and are numbered by kind, so the fourth is delta-2 and
  // not delta-4.
  EXPECT_EQ(ids, (std::vector<std::string>{"ema-1", "delta-1", "footprint-1", "delta-2"}));
}

// ---- chart.update_layer and chart.remove_layer ----

TEST_F(ChartSettingsTest, AnUpdatePatchesTheStoredParamsAndANullReturnsAKeyToItsDefault) {
  charts({{"chart-1", "NQZ6.CME", {}}});
  // hl2 is set explicitly so that the later patches can show they leave a value alone that was
  // chosen by the caller.
  auto added = ok(add(R"({"kind":"sma","params":{"inputs":{"source":"hl2"}}})")).chart.layers.back();
  const auto length = [](const ChartChangeOutput& o) {
    return number(o.chart.layers.back().params.find("inputs")->find("length"));
  };
  // The patch names only length, so source and the whole style object have to come through as
  // stored.
  auto longer = ok(update(R"({"layerId":"sma-1","params":{"inputs":{"length":21}}})"));
  EXPECT_EQ(length(longer), 21);
  EXPECT_EQ(longer.chart.layers.back().params.find("inputs")->find("source")->as_string(), "hl2");
  EXPECT_EQ(*longer.chart.layers.back().params.find("style"), *added.params.find("style"));
  // The null removes the stored 21, and completing the params then fills in 20, the default of
  // sma. This counts as a change like any other.
  auto back = ok(update(R"({"layerId":"sma-1","params":{"inputs":{"length":null}}})"));
  EXPECT_EQ(length(back), 20);
  EXPECT_EQ(back.revision, longer.revision + 1);

  // With no params in the input only the flag changes; the stored params stay equal to the last.
  auto hidden = ok(update(R"({"layerId":"sma-1","visible":false})"));
  EXPECT_FALSE(hidden.chart.layers.back().visible);
  EXPECT_EQ(hidden.chart.layers.back().params, back.chart.layers.back().params);
}

// The refusals share one unchanged revision at the end, so none of them may leave half an edit
// behind.
TEST_F(ChartSettingsTest, UpdateRefusals) {
  charts({{"chart-1", "NQZ6.CME", {}}});
  ok(add(R"({"kind":"levels","params":{"vendor":"Acme","package":"Classic"}})"));
  // The odd layer is put in by a direct edit, which goes past the checks of add_layer, because the
  // tools have to cope with a stored kind they don't know.
  ok(edit(*s_, [](Layout& l) -> Answer<void> {
    protocol::ChartLayer odd;
    odd.id = "odd";
    odd.kind = "heatmap";  // stored by a later build
    l.charts.at("chart-1").layers.push_back(odd);
    return {};
  }));
  const auto rev = layout().revision;
  // Params of null count as not given, so that input has nothing to change. Nulling vendor is a
  // real patch, but the result has no scope left and fails the same check as a new layer would.
  for (auto [input, code, message] : std::vector<std::tuple<std::string_view, ToolErrorCode, std::string_view>>{
           {R"({"layerId":"levels-1"})", ToolErrorCode::invalid_input, "nothing to change: give params and/or visible"},
           {R"({"layerId":"levels-1","params":null})", ToolErrorCode::invalid_input,
            "nothing to change: give params and/or visible"},
           {R"({"layerId":"levels-1","params":{"vendor":null,"group":null}})", ToolErrorCode::invalid_input,
            "levels params: a levels layer scopes a vendor or a group"},
           {R"({"layerId":"x","visible":false})", ToolErrorCode::not_found, "no layer x on chart-1"},
           {R"({"layerId":"odd","params":{}})", ToolErrorCode::unsupported, "heatmap layers cannot be edited"},
           {R"({"tileId":"chart-9","layerId":"odd","visible":true})", ToolErrorCode::not_found, "no chart tile chart-9"}}) {
    auto e = fails(update(input));
    EXPECT_EQ(e.code, code) << input;
    EXPECT_EQ(e.message, message) << input;
    EXPECT_FALSE(e.retryable);
  }
  EXPECT_EQ(layout().revision, rev);
  // Visibility alone never reads the params, so an unknown kind can still be hidden.
  EXPECT_FALSE(ok(update(R"({"layerId":"odd","visible":false})")).chart.layers.back().visible);
}

// Custom indicators as the indicators service answers them: ci_a declares sma's inputs
// at version 1 and rsi's at its latest (2); any other id is unknown.
class CustomSpecs final : public CustomIndicatorSpecs {
 public:
  boost::asio::awaitable<std::expected<protocol::IndicatorSpec, host::ToolErrorInfo>> spec(
      std::string id, std::optional<std::uint32_t> version) const override {
    if (id != "ci_a")
      co_return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, "no custom indicator " + id + "; indicators.list lists them"));
    // Only versions above 2 are unknown, and the not_found text from here is what the tool passes
    // on.
    if (version && *version > 2)
      co_return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, id + " has no version " + std::to_string(*version)));
    // An absent version never equals 1, so asking for the latest gives the declaration of rsi.
    co_return *protocol::builtin_indicator_spec(version == 1u ? protocol::LayerKind::sma : protocol::LayerKind::rsi);
  }
};

// Layers are added in the order custom-1, c2, c1. c2 follows the latest declaration, that of rsi,
// and c1 is fixed to version 1, that of sma; the two have different defaults and limits, so the
// values show which one was read.
TEST_F(ChartSettingsTest, CustomLayersAreReadAgainstTheirIndicatorsDeclaration) {
  charts({{"chart-1", "NQZ6.CME", {}}});
  // Without a source only the shape is read: undeclared inputs stay.
  auto plain = ok(add(R"({"kind":"custom","params":{"indicator":"ci_q","inputs":{"zeta":1}}})")).chart.layers.back();
  EXPECT_EQ(number(plain.params.find("inputs")->find("zeta")), 1);

  // Set only after the first layer, since ci_q is unknown to this source and would be refused from
  // here on.
  s_->set_indicator_source(std::make_shared<CustomSpecs>());
  // The latest declaration completes the inputs; a saved version's own declaration is read.
  auto latest = ok(add(R"({"kind":"custom","id":"c2","params":{"indicator":"ci_a"}})")).chart.layers.back();
  EXPECT_EQ(number(latest.params.find("inputs")->find("length")), 14) << "rsi's default";
  auto first = ok(add(R"({"kind":"custom","id":"c1","params":{"indicator":"ci_a","version":1}})")).chart.layers.back();
  EXPECT_EQ(number(first.params.find("inputs")->find("length")), 20) << "sma's default";

  const auto rev = layout().revision;
  // A not_found from the indicator source comes out as invalid_input with the prefix of the kind,
  // because for the caller it is the params that are wrong.
  for (auto [input, message] : std::vector<std::pair<std::string_view, std::string_view>>{
           {R"({"kind":"custom","params":{"indicator":"ci_zz"}})",
            "custom params: no custom indicator ci_zz; indicators.list lists them"},
           {R"({"kind":"custom","params":{"indicator":"ci_a","version":9}})", "custom params: ci_a has no version 9"},
           {R"({"kind":"custom","params":{}})",
            "custom params: params.indicator names the custom indicator (its id in indicators.list)"}}) {
    auto e = fails(add(input));
    EXPECT_EQ(e.code, ToolErrorCode::invalid_input) << input;
    EXPECT_EQ(e.message, message) << input;
  }
  auto bad = fails(add(R"({"kind":"custom","params":{"indicator":"ci_a","inputs":{"length":0}}})"));
  EXPECT_TRUE(bad.message.starts_with("custom params: ")) << bad.message;

  // An update is read against the version the layer shows.
  auto moved = ok(update(R"({"layerId":"c1","params":{"inputs":{"length":1}}})")).chart.layers;
  // Index 2 is c1, the third layer added.
  EXPECT_EQ(number(moved.at(2).params.find("inputs")->find("length")), 1) << "sma takes 1; rsi would not";
  auto unknown = fails(update(R"({"layerId":"c2","params":{"indicator":"ci_zz"}})"));
  EXPECT_EQ(unknown.message, "custom params: no custom indicator ci_zz; indicators.list lists them");
  // The same length of 1 that c1 accepted is refused for c2, whose declaration is that of rsi.
  auto refused = fails(update(R"({"layerId":"c2","params":{"inputs":{"length":1}}})"));
  EXPECT_EQ(refused.code, ToolErrorCode::invalid_input);
  EXPECT_EQ(layout().revision, rev + 1) << "one update went through";
}

// Duplicate ids cannot come from add_layer, which refuses a taken one, so the pair is stored by a
// direct edit. Removal goes by id and must not stop at the first match.
TEST_F(ChartSettingsTest, RemovingTakesEveryLayerOfThatId) {
  charts({{"chart-1", "NQZ6.CME", {}}});
  ok(edit(*s_, [](Layout& l) -> Answer<void> {
    for (auto kind : {"rsi", "sma", "rsi"}) {
      protocol::ChartLayer layer;
      layer.id = std::string(kind) == "rsi" ? "twin" : "keep";
      layer.kind = kind;
      l.charts.at("chart-1").layers.push_back(layer);
    }
    return {};
  }));
  const auto rev = layout().revision;
  auto out = ok(remove(R"({"layerId":"twin"})"));
  // Two layers go in a single revision, and the answer tells how many.
  EXPECT_EQ(out.removed, 2u);
  EXPECT_EQ(out.revision, rev + 1);
  ASSERT_EQ(at(layout(), "chart-1").layers.size(), 1u);
  EXPECT_EQ(at(layout(), "chart-1").layers[0].id, "keep");
  // A second removal finds nothing and is an error, not a silent success, and makes no revision.
  auto none = fails(remove(R"({"layerId":"twin"})"));
  EXPECT_EQ(none.code, ToolErrorCode::not_found);
  EXPECT_EQ(none.message, "no layer twin on chart-1");
  EXPECT_EQ(layout().revision, rev + 1);
}

// ---- chart.list_layer_kinds ----

TEST_F(ChartSettingsTest, TheKindListingFiltersLimitsAndReportsAvailability) {
  charts({{"chart-1", "NQZ6.CME", {}}});
  // Left at its defaults, this offers no footprint data, so the kinds that need it must be listed
  // as unavailable.
  core::MarketCapabilities no_footprint;
  market_->capabilities.emplace("NQZ6.CME", std::pair{std::string("conn-a"), no_footprint});

  auto all = ok(kinds("{}"));
  ASSERT_EQ(all.kinds.size(), 21u);
  EXPECT_EQ(all.omitted, 0u);
  EXPECT_EQ(all.kinds[0].entry.kind, protocol::LayerKind::volume);
  EXPECT_FALSE(all.kinds[0].entry.params_schema);  // compact
  for (const auto& k : all.kinds) {
    // Two things alone make a kind unavailable here: it requires data, or it is sessions. A reason
    // must be given exactly when it is unavailable.
    const bool footprint = k.entry.requires_data.has_value();
    const bool sessions = k.entry.kind == protocol::LayerKind::sessions;
    EXPECT_EQ(k.available, !footprint && !sessions) << protocol::id(k.entry.kind);
    EXPECT_EQ(k.reason.has_value(), !k.available);
  }
  EXPECT_EQ(*all.kinds[7].reason, "volume_profile needs footprint data, which conn-a does not offer for NQZ6.CME");
  // A filter of blanks counts as no filter.
  EXPECT_EQ(ok(kinds(R"({"kind":"   "})")).kinds.size(), 21u);

  // Case does not matter, and a space or hyphen stands for the underscore, so all three spellings
  // name the same kind.
  for (auto filter : {"volume_profile", "Volume Profile", "volume-profile"}) {
    auto one = ok(kinds(fmt::format(R"({{"kind":"{}"}})", filter)));
    ASSERT_EQ(one.kinds.size(), 1u) << filter;
    EXPECT_EQ(one.kinds[0].entry.kind, protocol::LayerKind::volume_profile);
    EXPECT_TRUE(one.kinds[0].entry.params_schema) << "a single match is listed in full";
  }
  // A limit of 0 is raised to 1, so one kind is listed and 21 - 1 = 20 are reported as omitted.
  auto limited = ok(kinds(R"({"limit":0})"));
  ASSERT_EQ(limited.kinds.size(), 1u);
  EXPECT_EQ(limited.omitted, 20u);
  // Without full the schema is left out once several kinds are listed; asking for it brings it to
  // both.
  EXPECT_TRUE(ok(kinds(R"({"limit":2,"full":true})")).kinds[1].entry.params_schema);

  // A tile that names no chart still lists, without the routing.
  auto loose = ok(kinds(R"({"tileId":"nowhere"})"));
  ASSERT_EQ(loose.kinds.size(), 21u);
  // With no chart there is no instrument to ask about, so volume_profile counts as available here
  // although it was not above. sessions stays unavailable, since that does not depend on the
  // market.
  EXPECT_TRUE(loose.kinds[7].available);
  EXPECT_FALSE(loose.kinds[11].available);
  EXPECT_EQ(*loose.kinds[11].reason, "sessions layers are not drawn yet");

  auto none = fails(kinds(R"({"kind":"zz"})"));
  EXPECT_EQ(none.code, ToolErrorCode::not_found);
  EXPECT_EQ(none.message, "no layer kind matches zz; chart.list_layer_kinds with no kind lists them all");

  // For a tile that does exist, a failing look-up fails the whole listing instead of marking the
  // kinds as unavailable.
  market_->capabilities.insert_or_assign("NQZ6.CME", std::unexpected(MarketError::unavailable("down")));
  EXPECT_EQ(fails(kinds("{}")).code, ToolErrorCode::unavailable);
}

}  // namespace
}  // namespace corvane::runtime::layout
