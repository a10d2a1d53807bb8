// The built-in indicator declarations, row by row, and the lists taken from them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/json/json.hpp"
#include "protocol/indicators/builtin_specs.hpp"
#include "support/json_reads.hpp"

namespace corvane::protocol {
namespace {

using corvane::testing::written;

// Counts up from 0 and stops after custom, so it yields every kind only while the enum's values
// run without gaps and custom stays the last of them. A kind declared after custom would be
// skipped by each test that loops over this list. The kinds come out in enum order, which
// ListsFollowTheKindsGiven relies on.
std::vector<LayerKind> all_kinds() {
  std::vector<LayerKind> kinds;
  for (int i = 0; i <= static_cast<int>(LayerKind::custom); ++i) kinds.push_back(static_cast<LayerKind>(i));
  return kinds;
}

// Takes the enum's text from its JSON form, so a row pins the spelling that is written out as well
// as the value chosen. It needs an enum whose JSON form is a string, because as_string is called
// on the result straight away.
template <class E>
std::string word(E e) {
  return json::to_value(e).as_string();
}

// An absent number gives an empty cell while a present zero gives "0", so a line fixed at 0 and a
// line with no fixed level read apart. A whole double prints without its fraction: a minimum of
// 1.0 shows as 1. These cells therefore can't tell 1 from 1.0; JsonKeepsTheKindOfEveryNumber
// covers that.
std::string num(const std::optional<double>& d) { return d ? fmt::format("{}", *d) : ""; }

// One row of a declaration's tables, in the columns of the tables: absent fields empty,
// defaults and the fixed scale as written in JSON (so 20 and 2.0 read apart).
std::string head_row(const IndicatorSpec& s) {
  // Range and height go through JSON, so when absent they read "null" rather than an empty cell.
  // VWAP, for example, ends in "null|null|reset|period": no fixed range, no height, a session
  // reset, and "period" in reset_by. Volume ends in "null|0.1||", where the last two cells are
  // empty because it neither resets nor names an input.
  return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}", s.title, s.short_name, word(s.group), word(s.placement),
                     word(s.format), written(s.range), written(s.height), s.session_reset ? "reset" : "",
                     s.reset_by.value_or(""));
}

// Builds ten cells: key, label, type, default, min, max, step, options, condition and notes. The
// hint's own wording is left out and only its presence is noted, since HintsReadAsWritten compares
// the full text.
std::string input_row(const IndicatorInput& in) {
  std::vector<std::string> options;
  // A missing option list and an empty one both give an empty cell here. value_or returns its
  // result by value, so the loop walks a copy that lives until the loop ends.
  for (const auto& o : in.options.value_or(std::vector<InputOption>{})) options.push_back(o.value + "=" + o.label);
  // Written as the controlling input, a colon, and the accepted values joined by slashes. An input
  // tied to size being auto reads "size:auto", and one open to two periods reads
  // "period:range/anchored". An input with no condition leaves the cell empty.
  const std::string when = in.when ? fmt::format("{}:{}", in.when->input, fmt::join(in.when->values, "/")) : "";
  // The notes are pushed in a fixed order (label, segmented, zero, hint) and joined by spaces, so
  // expected rows must list them the same way, as in "segmented hint" or "zero=Off hint". Changing
  // the order of these checks would break rows that carry more than one note.
  std::vector<std::string> notes;
  if (in.in_label) notes.push_back("label");
  if (in.segmented) notes.push_back("segmented");
  if (in.zero_label) notes.push_back("zero=" + *in.zero_label);
  if (in.hint) notes.push_back("hint");
  // The default is printed as JSON, so strings keep their quotes and number kinds stay visible:
  // "session" appears with quotes, an int as 20 and a double as 2.0. An empty string default shows
  // as a pair of quotes, which sets it apart from the empty cells around it.
  return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", in.key, in.label, word(in.type), json::print(in.default_value),
                     num(in.min), num(in.max), num(in.step), fmt::join(options, ", "), when, fmt::join(notes, " "));
}

// Thirteen cells: key, label, kind, color_by, value, value_input, shown_by, then the default
// style. The level of an hline can come from two places. RSI's middle line has 50 in the value
// cell, while its upper band leaves that empty and names the input "upper" in the next one. VWAP's
// upper1 fills the shown_by cell with "band1" instead.
std::string plot_row(const IndicatorPlot& p) {
  const PlotStyle& d = p.default_style;
  return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", p.key, p.label, word(p.kind),
                     p.color_by ? word(*p.color_by) : "", num(p.value), p.value_input.value_or(""),
                     p.shown_by.value_or(""), d.color, d.down_color.value_or(""), d.width, word(d.line), d.opacity,
                     d.visible ? "yes" : "no");
}

// The from and to cells hold plot keys of the same declaration. VWAP's first fill reads
// "band1|Band 1 fill|upper1|lower1|band1|mist|0.04|no": it lies between plots upper1 and lower1,
// names the input band1 in shown_by, and is hidden by default.
std::string fill_row(const IndicatorFill& f) {
  const FillStyle& d = f.default_style;
  return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", f.key, f.label, f.from, f.to, f.shown_by.value_or(""), d.color,
                     d.opacity, d.visible ? "yes" : "no");
}

// Keeps the order of the items, so a comparison with the expected list fails on a swapped pair as
// well as on a changed cell. An empty list gives an empty result, which matches the {} used for
// declarations without plots or fills.
template <class T, class F>
std::vector<std::string> rows(const std::vector<T>& items, F row) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(row(item));
  return out;
}

// The expected side of the comparison, one entry per kind. Its strings must follow the column
// order of head_row, input_row, plot_row and fill_row, so adding or moving a column in one of
// those means editing all the matching strings.
struct Declared {
  LayerKind kind;
  std::string head;
  std::vector<std::string> inputs;
  std::vector<std::string> plots;
  std::vector<std::string> fills;
};

// The options cell for the rowTicks input, shared by volume_profile, market_profile, footprint and
// stacked_imbalance. It has the value=label form joined by ", " that input_row produces, so a
// change to these choices must hold for all four kinds or the odd one needs its own text.
const std::string kRowTicks =
    "auto=Auto, 1=1 tick, 2=2 ticks, 4=4 ticks, 5=5 ticks, 10=10 ticks, 20=20 ticks, 25=25 ticks, 50=50 ticks, "
    "100=100 ticks";
// The condition cell for volume_profile inputs that apply only to the four calendar periods. That
// kind's length input also accepts composite, so its row spells out its own condition instead of
// using this one.
const std::string kCalendar = "period:session/day/week/month";
// Plot rows that volume_profile and market_profile have in common, in the order poc, vah, val.
// Both tables take all three, so a style change to one kind alone would need separate rows.
const std::string kProfileLines[] = {"poc|POC|line|||||mist||1|solid|0.7|yes", "vah|VAH|line|||||t3||1|dot|1|yes",
                                     "val|VAL|line|||||t3||1|dot|1|yes"};

// Kinds 0 to 19 as the catalogue's tables give them.
std::vector<Declared> declared() {
  using K = LayerKind;
  // The order of entries doesn't matter to the test, which looks each one up by its kind. Rows are
  // compared as whole strings and never split at the bars, so a label may contain one itself, as
  // effort's "Min |delta| %" does. When counting cells in such a row, allow for the bars that
  // belong to the label.
  return {
      {K::volume,
       "Volume|Vol|volume|pane|volume|null|0.1||",
       {"maLength|Average length|int|20|1|500|1|||"},
       {"volume|Volume|histogram|direction||||up|down|1|solid|0.26|yes", "ma|Average|line|||||t2||1|solid|0.5|no"},
       {}},
      {K::vwap,
       "VWAP|VWAP|volume|overlay|price|null|null|reset|period",
       {"period|Period|enum|\"session\"||||session=Session, week=Week, month=Month||segmented",
        "band1|Band 1|bool|false||||||", "mult1|Band 1 σ|number|1.0|0.1|5|0.1|||", "band2|Band 2|bool|false||||||",
        "mult2|Band 2 σ|number|2.0|0.1|5|0.1|||", "band3|Band 3|bool|false||||||",
        "mult3|Band 3 σ|number|3.0|0.1|5|0.1|||"},
       {"vwap|VWAP|line|||||mist||1.25|solid|0.55|yes", "upper1|Upper 1|line||||band1|mist||1|dash|0.4|yes",
        "lower1|Lower 1|line||||band1|mist||1|dash|0.4|yes", "upper2|Upper 2|line||||band2|mist||1|dash|0.4|yes",
        "lower2|Lower 2|line||||band2|mist||1|dash|0.4|yes", "upper3|Upper 3|line||||band3|mist||1|dash|0.4|yes",
        "lower3|Lower 3|line||||band3|mist||1|dash|0.4|yes"},
       {"band1|Band 1 fill|upper1|lower1|band1|mist|0.04|no", "band2|Band 2 fill|upper2|lower2|band2|mist|0.04|no",
        "band3|Band 3 fill|upper3|lower3|band3|mist|0.04|no"}},
      {K::sma,
       "Simple moving average|SMA|trend|overlay|price|null|null||",
       {"length|Length|int|20|1|500|1|||label", "source|Source|source|\"close\"||||||"},
       {"ma|SMA|line|||||t2||1|solid|1|yes"},
       {}},
      {K::ema,
       "Exponential moving average|EMA|trend|overlay|price|null|null||",
       {"length|Length|int|9|1|500|1|||label", "source|Source|source|\"close\"||||||"},
       {"ma|EMA|line|||||t1||1|solid|1|yes"},
       {}},
      {K::rsi,
       "Relative strength index|RSI|momentum|pane|number|[0.0,100.0]|0.16||",
       {"length|Length|int|14|2|500|1|||label", "source|Source|source|\"close\"||||||",
        "upper|Upper band|number|70.0|50|100|1|||", "lower|Lower band|number|30.0|0|50|1|||"},
       {"upperBand|Upper band|hline|||upper||t3||1|dash|1|yes", "middle|Middle|hline||50|||t4||1|dot|1|yes",
        "lowerBand|Lower band|hline|||lower||t3||1|dash|1|yes", "rsi|RSI|line|||||mist||1.25|solid|1|yes"},
       {"zone|Background|upperBand|lowerBand||mist|0.04|yes"}},
      {K::atr,
       "Average true range|ATR|volatility|pane|price|null|0.16||",
       {"length|Length|int|14|1|500|1|||label",
        "smoothing|Smoothing|enum|\"rma\"||||rma=RMA (Wilder), sma=SMA, ema=EMA, wma=WMA||"},
       {"atr|ATR|line|||||mist||1.25|solid|1|yes"},
       {}},
      {K::volume_profile,
       "Volume profile|VP|order_flow|overlay|price|null|null||",
       {"period|Period|enum|\"session\"||||session=Session, day=Day, week=Week, month=Month, composite=Composite, "
        "range=Fixed range, anchored=Anchored, visible=Visible||",
        "compositePeriod|Composite of|enum|\"session\"||||session=Sessions, day=Days, week=Weeks, month=Months|"
        "period:composite|",
        "length|Length|int|5|1||1||period:session/day/week/month/composite|",
        "from|From|time|\"\"|||||period:range/anchored|", "to|To|time|\"\"|||||period:range|",
        "hours|Hours|enum|\"chart\"||||chart=Chart, all=Whole session, rth=RTH only, split=RTH and ETH apart||",
        "contract|Contract|enum|\"chart\"||||chart=Chart’s contract||",
        "show|Show|enum|\"volume\"||||volume=Volume, split=Bid/Ask split, delta=Delta, volumeDelta=Volume and "
        "delta||",
        "valueArea|Value area %|int|70|50|95|1|||", "rowTicks|Row size|enum|\"auto\"||||" + kRowTicks + "||",
        "side|Profile side|enum|\"left\"||||left=Period start, right=Period end|" + kCalendar + "|",
        "priorVa|Prior period POC and VA|bool|false|||||" + kCalendar + "|",
        "nakedPocs|Naked POCs|bool|true|||||" + kCalendar + "|",
        "extendLines|Extend POC and VA lines|bool|false||||||", "developingPoc|Developing POC|bool|false||||||",
        "developingVa|Developing VA|bool|false||||||", "nodes|HVN · LVN|bool|false||||||",
        "daysToLoad|Days to load|int|2|1|60|1|||hint"},
       {kProfileLines[0], kProfileLines[1], kProfileLines[2]},
       {}},
      {K::market_profile,
       "Market profile (TPO)|TPO|order_flow|overlay|price|null|null||",
       {"period|Period|enum|\"session\"||||session=Session, day=Day, week=Week, month=Month||",
        "length|Length|int|5|1||1|||",
        "tpo|TPO size|enum|\"30\"||||5=5 min, 10=10 min, 15=15 min, 30=30 min, 60=60 min||label",
        "style|Draw as|enum|\"letters\"||||letters=Letters, blocks=Blocks||segmented",
        "hours|Hours|enum|\"chart\"||||chart=Chart, all=Whole session, rth=RTH only||",
        "contract|Contract|enum|\"chart\"||||chart=Chart’s contract||", "valueArea|Value area %|int|70|50|95|1|||",
        "rowTicks|Row size|enum|\"auto\"||||" + kRowTicks + "||", "ib|Initial balance|bool|true||||||"},
       {kProfileLines[0], kProfileLines[1], kProfileLines[2]},
       {}},
      {K::footprint,
       "Footprint|Footprint|order_flow|overlay|volume|null|null||",
       {"mode|Show|enum|\"bid_ask\"||||bid_ask=Bid × Ask, delta=Delta, volume=Volume, trades=Trades, "
        "histogram=Bid × Ask histogram||",
        "tint|Cell tint|enum|\"volume\"||||volume=Volume, delta=Delta, none=None||",
        "rowTicks|Row size|enum|\"auto\"||||" + kRowTicks + "||", "dimBelow|Dim below %|int|0|0|90|5|||zero=Off hint",
        "maxLevel|Max level|enum|\"off\"||||off=Off, volume=Volume, trades=Trades, bid=Bid, ask=Ask||",
        "ratio|Imbalance ratio|number|3.0|1.5|10|0.5|||label", "minVolume|Min volume|int|5|1|10000|1|||",
        "minDifference|Min difference|int|0|0|10000|1|||", "includeZero|Include zero|bool|false||||||",
        "stackRows|Stack rows|int|3|2|8|1|||", "extendZones|Extend zones|bool|true||||||", "poc|POC|bool|true||||||",
        "deltaPoc|Delta POC|bool|true||||||", "valueArea|Value area|bool|true||||||",
        "unfinished|Unfinished auctions|bool|true||||||", "stats|Bar stats table|bool|false||||||",
        "daysToLoad|Days to load|int|2|1|60|1|||hint"},
       {},
       {}},
      {K::big_trades,
       "Big trades|Big trades|order_flow|overlay|volume|null|null||",
       {"size|Min size|enum|\"auto\"||||auto=Auto, fixed=Fixed||segmented",
        "tier|Auto shows|enum|\"low\"||||low=Low, medium=Medium, high=High|size:auto|segmented hint",
        "minSize|At least|int|60|1|100000|1||size:fixed|", "maxSize|At most|int|0|0|100000|1||size:fixed|zero=None",
        "showSize|Show size|bool|true||||||",
        "price|Plot at|enum|\"vwap\"||||vwap=Average price, start=First print, last=Last print||",
        "joinOrders|Join an order's fills|bool|true||||||", "reachLimit|Stop 2 ticks past the sweep|bool|true||||||",
        "zones|Zones|enum|\"off\"||||off=Off, on=On||hint", "zoneBars|Bars forward|int|10|1|200|1||zones:on|",
        "zoneBiggest|Biggest of each bar only|bool|false|||||zones:on|",
        "zoneBody|Trades in the body|enum|\"trend\"||||trend=With the bar, all=All, reversal=Against the bar, "
        "none=None|zones:on|",
        "zoneWick|Trades in the wick|enum|\"all\"||||all=All, trend=With the bar, reversal=Against the bar, "
        "none=None|zones:on|",
        "daysToLoad|Days to load|int|2|1|60|1|||hint"},
       {},
       {}},
      {K::wma,
       "Weighted moving average|WMA|trend|overlay|price|null|null||",
       {"length|Length|int|20|1|500|1|||label", "source|Source|source|\"close\"||||||"},
       {"ma|WMA|line|||||t2||1|dash|1|yes"},
       {}},
      {K::bollinger,
       "Bollinger Bands|BB|volatility|overlay|price|null|null||",
       {"length|Length|int|20|2|500|1|||label", "source|Source|source|\"close\"||||||",
        "mult|Std dev|number|2.0|0.1|10|0.1|||label"},
       {"basis|Basis|line|||||t3||1|dash|1|yes", "upper|Upper|line|||||t3||1|solid|1|yes",
        "lower|Lower|line|||||t3||1|solid|1|yes"},
       {"band|Background|upper|lower||mist|0.03|yes"}},
      {K::macd,
       "MACD|MACD|momentum|pane|number|null|0.16||",
       {"fast|Fast length|int|12|1|500|1|||label", "slow|Slow length|int|26|1|500|1|||label",
        "signal|Signal length|int|9|1|500|1|||label", "source|Source|source|\"close\"||||||"},
       {"zero|Zero|hline||0|||t4||1|dot|1|yes", "hist|Histogram|histogram|sign||||up|down|1|solid|0.5|yes",
        "macd|MACD|line|||||mist||1.25|solid|1|yes", "signal|Signal|line|||||t3||1.25|solid|1|yes"},
       {}},
      {K::stochastic,
       "Stochastic|Stoch|momentum|pane|number|[0.0,100.0]|0.16||",
       {"length|%K length|int|14|1|500|1|||label", "smoothK|%K smoothing|int|1|1|100|1|||label",
        "smoothD|%D smoothing|int|3|1|100|1|||label", "upper|Upper band|number|80.0|50|100|1|||",
        "lower|Lower band|number|20.0|0|50|1|||"},
       {"upperBand|Upper band|hline|||upper||t3||1|dash|1|yes", "middle|Middle|hline||50|||t4||1|dot|1|no",
        "lowerBand|Lower band|hline|||lower||t3||1|dash|1|yes", "k|%K|line|||||mist||1.25|solid|1|yes",
        "d|%D|line|||||t3||1.25|solid|1|yes"},
       {"zone|Background|upperBand|lowerBand||mist|0.04|yes"}},
      {K::delta,
       "Delta and CVD|CVD|order_flow|pane|volume|null|0.22||",
       {"mode|Mode|enum|\"cumulative\"||||cumulative=Cumulative, bar=Bar delta||",
        "style|CVD style|enum|\"candles\"||||candles=Candles, line=Line, histogram=Histogram||",
        "reset|Reset|enum|\"session\"||||session=Session, chart=Chart start||", "barStats|Bar stats|bool|true||||||",
        "highlight|Highlight delta %|int|0|0|100|5|||zero=Off hint", "divergence|Divergences|bool|false||||||",
        "daysToLoad|Days to load|int|2|1|60|1|||hint"},
       {"zero|Zero|hline||0|||t4||1|dot|1|yes", "delta|Histogram|histogram|sign||||up|down|1|solid|0.5|yes",
        "cvd|CVD line|line|||||mist||1.25|solid|0.55|yes"},
       {}},
      {K::effort,
       "Effort absorption|Effort|special|overlay|price|null|null||",
       {"minDeltaPercent|Min |delta| %|number|10.0|0|100|1|||", "maxDeltaPercent|Max |delta| %|number|40.0|0|100|1|||",
        "maxDeltaPerTick|Max |delta| per tick|number|14.0|0|100000|1|||",
        "maxBarSeconds|Max bar seconds|number|45.0|0|3600|1|||", "minBars|Bars to arm|int|2|1|50|1|||",
        "fullRangeBars|Full-range bars|int|1|0|50|1|||", "keepPercent|Band kept %|number|50.0|0|100|5|||",
        "extendBars|Project bars|int|20|1|200|1|||", "tickSize|Tick size|number|0.25|1e-06|100|0.25|||",
        "opacity|Fill opacity|number|0.18|0|1|0.02|||", "buyColor|Buy band|color|\"#26a69a\"||||||",
        "sellColor|Sell band|color|\"#ef5350\"||||||"},
       {},
       {}},
      {K::stacked_imbalance,
       "Stacked imbalance|Stacks|order_flow|overlay|price|null|null||",
       {"ratio|Imbalance ratio|number|3.0|1.5|10|0.5|||label", "stackRows|Minimum stack|int|3|2|8|1|||label",
        "minVolume|Min volume|int|5|1|10000|1|||", "minDifference|Min difference|int|0|0|10000|1|||",
        "includeZero|Include zero|bool|false||||||", "rowTicks|Row size|enum|\"auto\"||||" + kRowTicks + "||",
        "tested|Tested zones|bool|true||||||"},
       {},
       {}},
      {K::opening_range,
       "Opening range|OR|volatility|overlay|price|null|null|reset|",
       {"minutes|Opening range minutes|int|15|1|240|1|||label", "ib|Initial balance minutes|int|60|1|240|1|||",
        "open|Starts at|enum|\"rth\"||||rth=Regular open, session=Session open||segmented",
        "extensions|Extensions of|enum|\"ib\"||||ib=Initial balance, range=Opening range||segmented"},
       {"orHigh|OR high|line|||||t1||1|dash|0.9|yes", "orLow|OR low|line|||||t1||1|dash|0.9|yes",
        "ibHigh|IB high|line|||||mist||1|dash|0.8|yes", "ibLow|IB low|line|||||mist||1|dash|0.8|yes",
        "ibMid|IB mid|line|||||mist||1|dot|0.8|no", "up50|+50%|line|||||t4||1|dash|1|yes",
        "up100|+100%|line|||||t4||1|dash|1|yes", "down50|−50%|line|||||t4||1|dash|1|yes",
        "down100|−100%|line|||||t4||1|dash|1|yes"},
       {"range|Opening range fill|orHigh|orLow||mist|0.04|yes"}},
  };
}

// Covers only the kinds listed in declared(), so a new built-in needs a row here to have its
// contents checked. ListsFollowTheKindsGiven pins the number of specs and would fail on an
// addition that was left out of these tables.
TEST(BuiltinSpecs, EveryDeclarationHoldsItsRows) {
  for (const Declared& d : declared()) {
    // Adds the kind's id to each failure message inside the loop; without it, a mismatched row
    // would not say which declaration it came from.
    SCOPED_TRACE(std::string(id(d.kind)));
    const auto spec = builtin_indicator_spec(d.kind);
    // Must be an ASSERT because the next lines dereference the optional. A missing declaration
    // ends the whole test, so kinds later in the table are not checked in that run. The EXPECT
    // lines below let one run report differences in head, inputs, plots and fills together.
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->kind, d.kind);
    EXPECT_EQ(head_row(*spec), d.head);
    EXPECT_EQ(rows(spec->inputs, input_row), d.inputs);
    EXPECT_EQ(rows(spec->plots, plot_row), d.plots);
    EXPECT_EQ(rows(spec->fills, fill_row), d.fills);
  }
}

// Checks hints in both directions. A hint in a declaration that is not in the map fails at the
// lookup, and a map entry with no matching input leaves the final count short.
TEST(BuiltinSpecs, HintsReadAsWritten) {
  const std::string days = "Sessions of history it fetches, this one counting as one. Older bars use what is already saved.";
  // One text shared by the four kinds that have a daysToLoad input. Because that key recurs, the
  // map is keyed by kind and input key together.
  const std::map<std::pair<LayerKind, std::string>, std::string> hints = {
      {{LayerKind::volume_profile, "daysToLoad"}, days},
      {{LayerKind::footprint, "daysToLoad"}, days},
      {{LayerKind::big_trades, "daysToLoad"}, days},
      {{LayerKind::delta, "daysToLoad"}, days},
      {{LayerKind::footprint, "dimBelow"}, "Cells trading less than this share of their bar's busiest level fade."},
      {{LayerKind::delta, "highlight"}, "Bars whose delta is at least this share of their volume stand out; the rest fade."},
      {{LayerKind::big_trades, "tier"},
       "Auto measures the five sessions before the trade date. Low is about the 120th largest event of a session, "
       "Medium the 45th and High the 15th. Each pick also shows the tiers above it."},
      {{LayerKind::big_trades, "zones"},
       "A zone is a band one tick either side of a big trade's price, from the next bar until a bar trades through "
       "it. Body and wick pick trades by where they sit in their bar. With the bar means a buy in an up bar or a sell "
       "in a down bar."},
  };
  // Counts the inputs that carry a hint, to be compared with the map's size after the loop.
  std::size_t seen = 0;
  for (const auto& spec : builtin_indicator_specs(all_kinds())) {
    for (const auto& in : spec.inputs) {
      if (!in.hint) continue;
      ++seen;
      const auto it = hints.find({spec.kind, in.key});
      // Stops the test before it->second is read, since an end iterator must not be dereferenced.
      // The message names the kind and input whose hint has no expected text.
      ASSERT_NE(it, hints.end()) << id(spec.kind) << " " << in.key;
      EXPECT_EQ(*in.hint, it->second) << id(spec.kind) << " " << in.key;
    }
  }
  // The map holds eight entries. If, say, dimBelow lost its hint, the loop would skip that input
  // and pass every lookup, but seen would be 7 and this line would fail.
  EXPECT_EQ(seen, hints.size());
}

// Compares raw JSON text, so field order, number form and the choice between null and a left-out
// field all count. Defaults keep their own kind, while min, max and step are written as doubles
// even for an int input.
TEST(BuiltinSpecs, JsonKeepsTheKindOfEveryNumber) {
  const auto vwap = builtin_indicator_spec(LayerKind::vwap);
  const std::string text = written(*vwap);
  // The table row for mult2 shows its maximum as 5, but the JSON must say 5.0. The match ends at
  // the comma after max, so the fields that follow can change without affecting this check.
  EXPECT_NE(text.find(R"("key":"mult2","label":"Band 2 σ","type":"number","default":2.0,"min":0.1,"max":5.0,)"),
            std::string::npos);
  // resetBy appears between sessionReset and format when it is set. The closing brace in the match
  // also pins format as the last field of its object.
  EXPECT_NE(text.find(R"("sessionReset":true,"resetBy":"period","format":"price"})"), std::string::npos);
  // Compares the entire input object. An absent option list is written as null, but the unset
  // condition, segmented flag, zero label and hint do not appear at all.
  EXPECT_EQ(written(builtin_indicator_spec(LayerKind::sma)->inputs[0]),
            R"({"key":"length","label":"Length","type":"int","default":20,"min":1.0,"max":500.0,"step":1.0,)"
            R"("options":null,"inLabel":true})");
  const auto footprint = builtin_indicator_spec(LayerKind::footprint);
  // Picks dimBelow by position: it comes after mode, tint and rowTicks. Inserting an input before
  // it would make this compare the wrong one, so the index must move with the declaration. With
  // both set, zeroLabel is written before hint.
  EXPECT_EQ(written(footprint->inputs[3]),
            R"({"key":"dimBelow","label":"Dim below %","type":"int","default":0,"min":0.0,"max":90.0,"step":5.0,)"
            R"("options":null,"inLabel":false,"zeroLabel":"Off","hint":"Cells trading less than this share of their )"
            R"(bar's busiest level fade."})");
  // The counterpart of the VWAP check: with no reset input, sessionReset is followed directly by
  // format, so resetBy is left out rather than written as null. An absent range, by contrast, is
  // still written as null.
  const std::string atr = written(*builtin_indicator_spec(LayerKind::atr));
  EXPECT_NE(atr.find(R"("range":null,"height":0.16,"sessionReset":false,"format":"price"})"), std::string::npos);
}

// Shows that callers may edit the declaration they receive. One copy is changed, then both a copy
// taken earlier and one requested afterwards must be unaffected.
TEST(BuiltinSpecs, EachCallMakesAFreshDeclaration) {
  for (LayerKind kind : all_kinds()) {
    auto first = builtin_indicator_spec(kind);
    const auto second = builtin_indicator_spec(kind);
    // These three kinds have no built-in declaration and must give an empty optional. A new kind
    // without a declaration has to be added here, or the assertion below fails for it.
    const bool none = kind == LayerKind::levels || kind == LayerKind::sessions || kind == LayerKind::custom;
    // Checks both cases at once: a declaration where one is due, and none for the three
    // exceptions. It comes before the edits because those dereference first.
    ASSERT_EQ(first.has_value(), !none) << id(kind);
    if (none) continue;
    EXPECT_EQ(first, second) << id(kind);
    first->inputs.clear();
    first->title = "changed";
    // Confirms that the edit took effect and that equality notices it. Without this, the next
    // check would prove little, since an operator that ignored these fields would pass as well.
    EXPECT_NE(first, second);
    // Asks for the declaration again after the edit. If calls handed out shared state, the changed
    // title or cleared inputs would show up here.
    EXPECT_EQ(second, builtin_indicator_spec(kind)) << id(kind);
  }
}

// The two lists treat kinds without a declaration differently: builtin_indicator_specs drops
// levels, sessions and custom, while indicator_kind_ids drops only levels and sessions and keeps
// custom.
TEST(BuiltinSpecs, ListsFollowTheKindsGiven) {
  const auto kinds = all_kinds();
  std::vector<std::string_view> spec_kinds;
  for (const auto& spec : builtin_indicator_specs(kinds)) spec_kinds.push_back(id(spec.kind));
  EXPECT_EQ(spec_kinds.size(), 18u);
  EXPECT_EQ(indicator_kind_ids(kinds),
            (std::vector<std::string_view>{"volume", "vwap", "sma", "ema", "rsi", "atr", "volume_profile",
                                           "market_profile", "footprint", "big_trades", "wma", "bollinger", "macd",
                                           "stochastic", "delta", "effort", "stacked_imbalance", "opening_range",
                                           "custom"}));
  // Removing the last id works because all_kinds ends with custom and the id list keeps the order
  // given. What remains must equal the ids of the specs, in the same order, which ties the two
  // lists together.
  std::vector<std::string_view> without_custom = indicator_kind_ids(kinds);
  without_custom.pop_back();
  EXPECT_EQ(spec_kinds, without_custom);

  // Only kinds without a declaration, with custom in the middle, so the result can't depend on
  // custom being last. The id list keeps that one entry and the spec list is empty, as it is for
  // empty input.
  const std::vector<LayerKind> none = {LayerKind::levels, LayerKind::custom, LayerKind::sessions};
  EXPECT_EQ(indicator_kind_ids(none), std::vector<std::string_view>{"custom"});
  EXPECT_TRUE(builtin_indicator_specs(none).empty());
  EXPECT_TRUE(builtin_indicator_specs({}).empty());
  // Puts rsi before sma, the reverse of enum order, and repeats rsi. A function that sorted its
  // input would put sma first, and one that removed duplicates would return two specs instead of
  // three.
  const std::vector<LayerKind> reversed = {LayerKind::rsi, LayerKind::sma, LayerKind::rsi};
  const auto specs = builtin_indicator_specs(reversed);
  // An ASSERT, so that the indexing below can't run past the end of a shorter list.
  ASSERT_EQ(specs.size(), 3u);
  EXPECT_EQ(specs[0].kind, LayerKind::rsi);
  EXPECT_EQ(specs[1].kind, LayerKind::sma);
}

}  // namespace
}  // namespace corvane::protocol
