/*
 * Answers what each layer kind is called, shows, needs and accepts, out of two constant tables
 * indexed by the kind's enum value. The light queries read one table row, while a full entry joins
 * the row with its long description, the built-in indicator declaration and a params schema.
 * Shortening and searching work on a finished entry and do not go back to the tables. The JSON
 * declarations are built on first use, so the calls can come in any order. A new kind needs a row,
 * a description and a JSON word, all at the same position.
 */
#include "protocol/layer_kinds.hpp"

#include <array>
#include <cstddef>

#include "core/json/declare.hpp"
#include "core/text.hpp"
#include "core/unicode_space.hpp"
#include "protocol/indicators/builtin_specs.hpp"
#include "protocol/indicators/custom_params.hpp"
#include "protocol/layer_params.hpp"

namespace corvane::protocol {
namespace {

// Counted from the last enumerator: `custom` has value 20, so there are 21 kinds. A kind added
// after `custom` would not be counted and its value would index past both tables, so new kinds go
// before it.
constexpr std::size_t kKinds = static_cast<std::size_t>(LayerKind::custom) + 1;

// The facts short enough to answer without building an entry. Both tables are sized by the count,
// so an extra element fails to compile, but a left-out one does not: the elements after it shift
// to the wrong kind and the last becomes a null pointer, from which no std::string may be made.
// After an edit, both lists must still end with the element for `custom`.
struct KindRow {
  // Searched with its own "-" and "_" left alone, while the search text has them turned into
  // spaces. A title holding either character could not be found by typing it.
  const char* title;
  // False for `Sessions` alone. The flag does not keep a kind out of the listing; it is reported
  // there.
  bool drawn;
  // Set for six kinds: both profiles, footprint, big trades, delta and stacked imbalance. The full
  // entry and layer_kind_requirement each turn it into a requirement on their own, so a change to
  // one must be made in the other.
  bool needs_footprint;
  // Repeats by hand whether builtin_indicator_spec returns a declaration for the kind. The full
  // entry asks that function, while has_indicator_declaration reads this flag, so the two must
  // change together or their answers differ.
  bool declared;  // has a built-in indicator declaration
};

// In kind order.
constexpr std::array<KindRow, kKinds> kRows{{
    {"Volume", true, false, true},
    {"VWAP", true, false, true},
    {"SMA", true, false, true},
    {"EMA", true, false, true},
    {"Levels", true, false, false},
    {"RSI", true, false, true},
    {"ATR", true, false, true},
    {"Volume profile", true, true, true},
    {"Market profile (TPO)", true, true, true},
    {"Footprint", true, true, true},
    {"Big trades", true, true, true},
    {"Sessions", false, false, false},
    {"WMA", true, false, true},
    {"Bollinger Bands", true, false, true},
    {"MACD", true, false, true},
    {"Stochastic", true, false, true},
    {"Delta and CVD", true, true, true},
    {"Effort absorption", true, false, true},
    {"Stacked imbalance", true, true, true},
    {"Opening range", true, false, true},
    {"Custom indicator", true, false, false},
}};

// What each kind shows, in kind order: the whole text of a full entry.
constexpr std::array<const char*, kKinds> kDescriptions{
    R"d(Volume histogram in its own pane, coloured by bar direction, with an optional average (inputs.maLength).)d",
    R"d(VWAP measured from every print of its period (a period whose prints are not all held or saved is weighted by bar typical price), with up to three σ bands over the same prints (inputs.band1..3 on/off, inputs.mult1..3). inputs.period picks when it starts over: session (the default: each trading day), week (the sessions whose trade dates fall in one Monday-to-Sunday week, so NQ's opens Sunday evening) or month (the sessions of one calendar month's trade dates); a weekly VWAP of NQ is chart.add_layer {kind: "vwap", params: {inputs: {period: "week"}}}. A period whose first session the chart's bars do not reach draws nothing. The values are indicators.compute vwap's with the same inputs.)d",
    R"d(Simple moving average (inputs.length, inputs.source).)d",
    R"d(Exponential moving average, seeded with the SMA (inputs.length, inputs.source).)d",
    R"d(Price levels from intelligence providers (vendor/package, e.g. Acme · Classic) or computed concepts (group pd: prior-day high/low/close), optionally limited to some fields.)d",
    R"d(Relative strength index with Wilder's smoothing in its own pane, 0–100, with upper/lower bands (inputs.length, source, upper, lower).)d",
    R"d(Average true range in its own pane (inputs.length; inputs.smoothing: rma (Wilder, the default), sma, ema or wma).)d",
    R"d(Volume by price drawn on the chart, with its POC (highlighted row and line), VAH and VAL. Every volume profile is this one study; inputs.period picks its span on the instrument's trading calendar: session (one profile per trading session), day (per calendar day in the exchange's zone), week (per trading week, Monday to Sunday trade dates, so NQ's opens Sunday evening) or month, each drawn over its period for the newest inputs.length periods; composite (the newest inputs.length periods of inputs.compositePeriod session, day, week or month merged into one, drawn at the right edge and rolling forward as periods close); range (a fixed range from inputs.from to inputs.to, drawn over those bars); anchored (from inputs.from to the newest print, growing as prints come in); visible (the bars in view). inputs.length has no cap: a profile reads as far back as the prints held allow. inputs.from and inputs.to are times (RFC 3339 or nanoseconds); the user sets them by clicking the chart with the rail's Fixed range or Anchored volume profile tool. Each draws on every timeframe, 1D included, and on tick, range and volume bars. A weekly profile of NQ is chart.add_layer {kind: "volume_profile", params: {inputs: {period: "week"}}}; a 13-week rolling composite is {period: "composite", compositePeriod: "week", length: 13}; the profile from bar X to bar Y is {period: "range", from: X, to: Y}. inputs.show volume, split (bid/ask), delta, or volumeDelta (volume with each row's delta in a column beside it); inputs.hours chart (the default: the chart's own hours, chart.set_hours), all (the whole period), rth (only the regular-hours prints, ranges and composites included) or split (each period as its overnight (ETH) and regular-hours (RTH) profiles); inputs.contract chart (the contract the chart shows); inputs.valueArea percent; for session, day, week and month: inputs.side left draws each period's profile from its start, right against its end; inputs.priorVa carries the prior period's POC, VAH and VAL (pPOC, pVAH, pVAL) across the newest period; inputs.nakedPocs draws earlier periods' untouched POCs. inputs.extendLines runs POC, VAH and VAL to the chart's right edge; inputs.developingPoc and inputs.developingVa trace the POC and the value area as the bars came in; inputs.nodes marks high-volume nodes (a mist rule) and low-volume nodes (dotted) where the smoothed profile peaks and dips by at least 12% of its busiest row. The numbers are market.get_volume_profile's for the same mode, and the session, week and month POC, VAH and VAL are the volume_profile concept's (concepts.get_levels group vp). Once drawn, chart.get_state's viewport.profiles lists each profile the chart shows with its POC, VAH and VAL: read it to confirm the profile rendered.)d",
    R"d(Market Profile (TPO) drawn on the chart: each period's prices counted in time, one letter (or block) per inputs.tpo-minute bracket at every price the bracket traded from its low to its high, stacked from the period's start, with the TPO POC (the price the most brackets visited, highlighted row and line), the value area (VAH and VAL) holding inputs.valueArea percent of the letters, and the initial balance (the first hour from the regular open) as a bar beside the letters. Letters run A to Z then a to z from each session's open and start again at the next session. inputs.period picks the span on the instrument's trading calendar: session (the default), day, week or month, for the newest inputs.length periods; inputs.tpo the bracket in minutes (30, the classic, or 5, 10, 15, 60); inputs.style letters (the default) or blocks; inputs.hours chart (the chart's hours), all or rth; inputs.rowTicks auto or ticks per row; inputs.ib the initial balance bar. Where letters would be too small to read they draw as blocks. Measured from the same prints as the volume profile: the numbers are market.get_volume_profile's with tpoMinutes for the same mode. A 30-minute TPO of NQ's sessions is chart.add_layer {kind: "market_profile"}; chart.get_state's viewport.profiles lists each drawn profile with its TPO POC, VAH and VAL.)d",
    R"d(Bid × ask volume per price inside each bar, replacing the candles once bars are wide enough (zoom in for the numbers): inputs.mode bid_ask, delta, volume, trades or histogram; inputs.tint volume, delta or none; inputs.rowTicks auto or ticks per row; diagonal imbalances at inputs.ratio (with inputs.minVolume, inputs.minDifference between the sides, and inputs.includeZero to count a side against an empty row), found on the contract's rows or inputs.rowTicks at every zoom, stacked from inputs.stackRows rows and extended as zones (inputs.extendZones); the POC boxed (inputs.poc); per bar the delta POC (inputs.deltaPoc), its value area (inputs.valueArea) and unfinished auctions at its high or low (inputs.unfinished); inputs.mode volume draws each bar as a profile of its rows; inputs.stats adds a table of each bar's volume, delta, delta %, delta high and low and CVD across the pane's foot. inputs.mode trades writes the count of prints at each price; histogram draws each row's bid and ask volume as bars out from the bar's centre, bid left and ask right, with the bid × ask numbers over them once they fit. inputs.dimBelow (percent, 0 off) fades every row that traded less than that share of its bar's busiest row; inputs.maxLevel off, volume, trades, bid or ask outlines each bar's row with the most of it. Rows default to the contract's (NQ 4 ticks, ES 1). The numbers are market.get_footprint's.)d",
    R"d(Big trades as bubbles at their time and price (market.get_big_trades' set): one bubble per event, never merged. Prints group into events as inputs.joinOrders and inputs.reachLimit say, both on by default; both off joins them by the 5 ms chain alone (market.get_big_trades describes the rule). Every event the filter admits is one bubble at every zoom, fixed at its own candle: its x is the centre of that candle's body (with a footprint on, the centre of that bar's stem) and its y is the plotted price, the same point on every frame, scroll and zoom, never summed, slid sideways or moved to dodge a neighbour. A bubble is a disc of the buy colour for a buy aggressor or the sell colour for a sell at 75% over a 1 px ring of it; its radius in pixels grows with the bar spacing (2 to 10 px) and with the square root of its size over the filter's minimum (Auto: the chosen tier's cut for the trade date), up to 2.5 times, and while a footprint replaces the candles it is capped to its bar plus a slight spill; the disc is never stretched to hold a figure. Discs paint smallest first so the bigger one sits on top and its ring reads. With inputs.showSize on (the default) a bubble carries its size only where the figure fits inside that disc and its box touches no other figure, so figures come in a few at a time as the bars widen, the biggest trades first, and under 5 px bars none carries one. inputs.price places a bubble at the event's average price rounded to a tick (vwap, the default), its first print (start) or its last (last). The tooltip is a card per event: side, size, price, time, fills, and what happened in the 60 s after it (market.get_big_trades' outcome: pushed, absorbed or neither, decided live from the tape the same way); the bubble's look does not change with it. inputs.size picks how the events are chosen. auto (the default) shows the events Corvane's model calls big for their trade date, at or above the cut of the tier inputs.tier names: low (the default) is every tier, about the 120th largest event of a session and up, medium is the 45th and up, high is the 15th and up (as market.get_big_trades describes; with under an hour of events in the five sessions before, Auto shows none and its legend says sizing). fixed shows the events of at least inputs.minSize lots (default 60) and at most inputs.maxSize (0, the default: no limit); inputs.tier is kept while fixed holds and inputs.minSize and inputs.maxSize while auto holds, and only the ones the current size names apply. inputs.zones on projects a band from each big trade's plotted price, one tick either side, from the bar after it for inputs.zoneBars bars, ending where a later bar trades through it; inputs.zoneBody (trades in the bar's body) and inputs.zoneWick (trades in its wick) pick which trades make one by where the price sits in its bar and by side against the bar (trend: a buy in an up bar or a sell in a down or flat bar; reversal: the opposite; all; none), and inputs.zoneBiggest keeps the largest of each bar only.)d",
    R"d(Shading of trading sessions.)d",
    R"d(Linearly weighted moving average (inputs.length, inputs.source).)d",
    R"d(Bollinger Bands: SMA basis and bands at inputs.mult population standard deviations (inputs.length, source, mult).)d",
    R"d(MACD in its own pane: EMA(fast) − EMA(slow), its EMA signal and the histogram between them (inputs.fast, slow, signal, source).)d",
    R"d(Stochastic oscillator in its own pane: %K over inputs.length smoothed by smoothK, %D its SMA over smoothD, with upper/lower bands.)d",
    R"d(Order-flow delta in its own pane: the cumulative volume delta (inputs.mode cumulative, candles, a line or a histogram of the running total from zero by inputs.style, reset each session or from the chart start by inputs.reset) or each bar's delta (bar); inputs.barStats adds each bar's delta and volume under it when bars are wide. inputs.highlight (a percent, 0 the default is off) keeps the bars whose |delta| is at least that share of their volume at full strength and fades the rest; on a line it dots those bars. inputs.divergence (off by default) marks each bar whose price closed against its delta (up on negative delta, down on positive) with a small triangle pointing the way price closed, in the up or down colour, just past the bar's mark on its delta's side. The numbers are market.get_footprint's.)d",
    R"d(Absorption bands on the price: a bar qualifies when its delta is strongly one-sided (inputs.minDeltaPercent to inputs.maxDeltaPercent of its volume) but price barely moved (inputs.maxDeltaPerTick) and the bar formed within inputs.maxBarSeconds; consecutive qualifying bars arm a band over the streak's range (the middle inputs.keepPercent after inputs.fullRangeBars) that projects inputs.extendBars bars, ending where price trades back into it. Built for tick charts: inputs.tickSize converts the open-close distance and inputs.maxBarSeconds assumes sub-minute bars. Add it to a 40-tick NQ chart.)d",
    R"d(Stacked imbalances as zones on the price, with or without the footprint: a bar's stack of inputs.stackRows or more adjacent rows where one side's aggression beat the other's on the diagonal by inputs.ratio (buyers at a row against sellers one row below; sellers against buyers one row above), with inputs.minVolume, inputs.minDifference and inputs.includeZero as the footprint reads them, on rows of inputs.rowTicks (auto: the contract's footprint rows, NQ 4 ticks, ES 1). Each zone covers its stack's rows and runs right from its bar until a later bar trades back into it or three trading days pass; buy stacks in the ask colour, sell stacks in the bid colour. inputs.tested keeps zones price came back to, ended at the bar that touched them; off shows only the zones still open. An alert fires when price returns to one: alerts.create with subject {kind: "stacked_imbalance", side, ratio, minVolume, minDifference, includeZero, rowTicks}, op at_least and the minimum stack as the value. The numbers are market.get_footprint's.)d",
    R"d(The opening range and the initial balance of every session, with extensions beyond them, as levels on the price: each session's high and low over its first inputs.minutes minutes (the opening range, default 15) and its first inputs.ib minutes (the initial balance, default 60), timed from the regular open (inputs.open rth, the default) or from the session's open (session). A market without a regular session times them from its session's open. Each level is one horizontal line from its window's open to the session's end: the window's final high or low once it closes, the high or low so far while it trades. The extensions appear once the range they extend has closed. inputs.extensions picks what the ±50% and ±100% lines extend: the initial balance's range (ib, the default) or the opening range's (range). Measured from the session's one-minute bars, so the levels are the same on every interval, tick and volume bars included; the initial balance matches concepts.get_levels group ib for the same minutes.)d",
    R"d(A custom indicator written in JavaScript (the user's or the analyst's), computed by the runtime's script engine over the chart's bars: params.indicator is its id from indicators.list, params.version pins a saved version (the latest when omitted, so saves show at once); params.inputs and params.style follow its own declaration (indicators.get), like a built-in indicator's.)d",
};

// The index is not checked: `kind` must be a named enumerator, since a number of 21 or more cast
// to the enum would read outside the table. The reference points into constant data and stays
// valid for the whole run.
const KindRow& row(LayerKind kind) { return kRows[static_cast<std::size_t>(kind)]; }

// The description up to the first "." outside parentheses that a space follows.
std::string first_sentence(const std::string& text) {
  // Counts open parentheses so that a stop inside them does not end the sentence. In the levels
  // text, "(vendor/package, e.g. Acme · Classic)" has a stop followed by a space, but the depth is
  // 1 there and the scan goes on.
  int depth = 0;
  // Works on bytes although the texts hold characters such as σ and ×. In UTF-8 the bytes of a
  // multi-byte character never equal an ASCII parenthesis, stop or space, so no cut can land
  // inside one.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // A closing parenthesis without a partner takes the depth below zero, which the next test
      // still counts as outside. An opening one left unclosed keeps it above zero, so later
      // sentence ends would be passed over.
      --depth;
    } else if (c == '.' && depth <= 0 && i + 1 < text.size() && text[i + 1] == ' ') {
      // Keeps the stop and drops the space after it. Dotted names such as inputs.length do not get
      // here, because a letter follows their stop.
      return text.substr(0, i + 1);
    }
  }
  // Reached by texts of one sentence: the SMA text ends in a stop with nothing behind it and comes
  // back whole. For the same reason, cutting an already cut text changes nothing.
  return text;
}

// Brings ids and search texts to one spelling: "volume_profile" and "volume-profile" both become
// "volume profile". Runs are not merged, so "volume--profile" keeps two spaces and does not match
// that id.
std::string spaced(std::string text) {
  for (char& c : text) {
    if (c == '_' || c == '-') c = ' ';
  }
  return text;
}

}  // namespace

const json::Enum& json_decl(json::Tag<LayerRequirement>) {
  // Built on the first call and shared afterwards. The language runs this initialisation once even
  // when several threads arrive together, so the function needs no lock.
  static const json::Enum e =
      json::enumeration<LayerRequirement>("LayerRequirement",
                                          "Data a layer kind needs from the connection serving the chart's instrument.")
          .word(LayerRequirement::footprint, "footprint", "Footprint data (`capabilities.footprint`).");
  return e;
}

// Sets the JSON form of an entry. The member is called requires_data because `requires` is a C++20
// keyword; the JSON name is free of that limit. Each skip_if_none belongs to the field just before
// it, so a new field must not be put between the two.
const json::Record& json_decl(json::Tag<LayerKindEntry>) {
  using E = LayerKindEntry;
  static const json::Record r =
      json::record<E>("LayerKindEntry", "One entry of the registry, as `chart.list_layer_kinds` reports it.")
          .field("kind", &E::kind, "Kind.")
          .field("title", &E::title, "Title (`VWAP`).")
          .field("description", &E::description, "What it shows: in full, or its first sentence in a compact list.")
          .field("drawn", &E::drawn, "The UI draws it; `chart.add_layer` refuses kinds that are not drawn yet.")
          .field("requires", &E::requires_data, "Data it needs from the chart's connection.")
          .field("paramsSchema", &E::params_schema, "JSON Schema of its params; listed in full entries only.")
          .skip_if_none()
          .field("indicator", &E::indicator,
                 "Indicators: what it takes and draws (inputs, plots, fills, placement); listed in full\n"
                 "entries only.")
          .skip_if_none();
  return r;
}

// Leaves the given entry untouched. The two fields it empties are the ones the JSON declaration
// skips when none, which is how they drop out of a compact listing.
LayerKindEntry LayerKindEntry::compact(const LayerKindEntry& entry) {
  // The values are given by position, in the order the struct declares its members. Moving a
  // member in the header means moving its value here: title and description are both strings, so
  // swapping those two would still compile, with the texts exchanged.
  LayerKindEntry out{entry.kind, entry.title, first_sentence(entry.description), entry.drawn, entry.requires_data,
                     std::nullopt, std::nullopt};
  return out;
}

// A plain substring match, not word by word: "ma" finds SMA, EMA and WMA, but also MACD and the
// market profile. The text is trimmed before its separators become spaces, so "-" alone searches
// for one space and is not a blank text.
bool LayerKindEntry::matches_search(const LayerKindEntry& entry, std::string_view text) {
  // Titles and kind ids are ASCII, so lower-casing ASCII letters is all the matching needs.
  const std::string wanted = spaced(core::ascii_lower(core::trim_unicode_space(text)));
  // An empty string occurs in any string, so the tests below would accept it too; returning here
  // skips their copies.
  if (wanted.empty()) return true;
  // "big-trades" and "BIG_TRADES" both arrive as "big trades" and match the id `big_trades`. id
  // returns a view, hence the copy into a string that spaced can alter.
  if (spaced(std::string(id(entry.kind))).find(wanted) != std::string::npos) return true;
  // Catches words that the title has and the id lacks: "tpo" is absent from "market profile" but
  // present in "market profile (tpo)", and "cvd" is found in "delta and cvd".
  return core::ascii_lower(entry.title).find(wanted) != std::string::npos;
}

// Reads the row alone, so asking costs no strings, declaration or schema.
bool layer_kind_drawn(LayerKind kind) { return row(kind).drawn; }

// Gives none for the fifteen kinds that need no footprint data. A second kind of requirement would
// take a new enumerator and JSON word, a new column in the rows, and a branch both here and in
// layer_kind_entry.
std::optional<LayerRequirement> layer_kind_requirement(LayerKind kind) {
  if (row(kind).needs_footprint) return LayerRequirement::footprint;
  return std::nullopt;
}

// Fills in the table facts first, then the declaration, then a schema chosen by whether a
// declaration came back. The entry owns its strings, so changing it does not touch the tables.
LayerKindEntry layer_kind_entry(LayerKind kind) {
  const KindRow& r = row(kind);
  LayerKindEntry entry;
  entry.kind = kind;
  entry.title = r.title;
  // Copies the whole text; compact does the shortening. The table is indexed by the same value as
  // the rows, so its order must match theirs or a title would be paired with another kind's text.
  entry.description = kDescriptions[static_cast<std::size_t>(kind)];
  entry.drawn = r.drawn;
  // Otherwise the member keeps its default of none.
  if (r.needs_footprint) entry.requires_data = LayerRequirement::footprint;
  // Has to run before the schema is chosen, since the choice tests this result and not the row's
  // `declared` flag.
  entry.indicator = builtin_indicator_spec(kind);
  if (entry.indicator) {
    // The schema comes from the same declaration the entry carries in `indicator`, so the two
    // describe the same inputs. parse_layer_params also completes params against what
    // builtin_indicator_spec returns for the kind.
    entry.params_schema = entry.indicator->params_schema();
  } else if (kind == LayerKind::levels) {
    // `levels` and `custom` have no built-in declaration, so each takes the schema of its own
    // params type.
    entry.params_schema = LevelsLayerParams::root_schema();
  } else if (kind == LayerKind::custom) {
    entry.params_schema = CustomLayerParams::root_schema();
  } else {
    // `sessions` ends here. The schema asks for an object and names no properties, which keeps the
    // field filled in its full entry as well; parse_layer_params refuses params for this kind.
    entry.params_schema = json::Value(json::Object{{"type", "object"}});
  }
  return entry;
}

// Builds all 21 entries in full on each call, so a caller that needs one kind does better with
// layer_kind_entry. Kinds that are not drawn are included, and filtering is left to the caller.
std::vector<LayerKindEntry> layer_kind_entries() {
  std::vector<LayerKindEntry> out;
  out.reserve(kKinds);
  // The cast relies on the enum's values running from 0 to 20 without gaps, as the table lookups
  // do. An entry's position in the result is therefore its kind's number: VWAP is at index 1.
  for (std::size_t i = 0; i < kKinds; ++i) out.push_back(layer_kind_entry(static_cast<LayerKind>(i)));
  return out;
}

// Answers from the table, so no declaration is built just to learn whether there is one.
bool has_indicator_declaration(LayerKind kind) { return row(kind).declared; }

}  // namespace corvane::protocol
