/*
 * Holds the table of 100 colour keys with their defaults and the lookups over it. The functions at
 * the end hand out views of constant arrays or turn a full key name into its place in the table.
 * resolve.cpp indexes its per-key arrays by that place, so row order matters beyond display. Name
 * lookups go through a second array of places sorted by name and built on first use, so the table
 * itself can stay in the order that resolves references. Nothing changes after that, so no call
 * has to come before another.
 */
#include "protocol/theme/color_keys.hpp"

#include <algorithm>
#include <array>
#include <numeric>

namespace corvane::protocol {
namespace {

// A reference must name a row above its own, since resolve_theme walks downwards once and reads
// the referred colour as already final. Factors multiply along a chain: orders.stopZone takes
// orders.stop at 0.07, and that leads through palette.down to semantics.down, so #e0523f ends with
// alpha 255 * 0.07 = 17.85, rounded to 18, as #e0523f12. A factor of 0.0, as in
// canvas.gridVertical, still yields a colour, a fully clear one, unlike none(). Rows before place
// 44 are app keys. A new row needs its count raised in the header; too few rows would compile and
// leave empty ones at the end.
constexpr std::array<ColorKey, kColorKeyCount> kColorKeys = {{
    {"surfaces.ground", "Ground", ColorDefault::fixed("#05080b"),
     "Behind everything: the stage, the gaps between panels, the window, and the chart unless the chart sets its own."},
    {"surfaces.panel", "Panels", ColorDefault::fixed("#0b1116"),
     "The sidebar, panels, dock tabs and settings cards."},
    {"surfaces.raise", "Raised", ColorDefault::fixed("#0d1319"),
     "Inputs, raised rows, a pressed toggle and the chart's crosshair labels."},
    {"surfaces.hover", "Hover", ColorDefault::reference("surfaces.raise", 1.0),
     "A row, tab or button under the pointer."},
    {"surfaces.menu", "Menus and dialogs", ColorDefault::reference("surfaces.panel", 1.0),
     "Menus, popovers, tooltips, sheets and dialogs."},
    {"surfaces.selection", "Selection", ColorDefault::fixed("#073f4f"),
     "Selected text, the page you are on in the sidebar, and selected rows."},
    {"surfaces.scrim", "Overlay", ColorDefault::reference("surfaces.ground", 0.7),
     "The veil behind a dialog or a takeover."},
    {"surfaces.shadow", "Shadow", ColorDefault::reference("surfaces.ground", 0.72),
     "The one shadow under menus, sheets and floating panels."},
    {"ink.t1", "Text", ColorDefault::fixed("#e8eef3"),
     "Body text, figures and titles."},
    {"ink.t2", "Secondary text", ColorDefault::fixed("#aebcc8"),
     "Labels, secondary figures and inactive tabs."},
    {"ink.t3", "Quiet text", ColorDefault::fixed("#7c8b99"),
     "Hints, units, timestamps and placeholders."},
    {"ink.t4", "Faint text", ColorDefault::reference("ink.t3", 1.0),
     "Disabled controls and the faintest notes."},
    {"lines.hairline", "Hairlines", ColorDefault::fixed("#1b2730"),
     "The lines between panels, table rules and the chart's borders."},
    {"lines.line2", "Rules", ColorDefault::reference("ink.t1", 0.12),
     "Dividers inside a panel and scrollbars."},
    {"lines.line3", "Strong rules", ColorDefault::reference("ink.t1", 0.22),
     "Emphasised dividers and a splitter under the pointer."},
    {"accents.aqua", "Ice", ColorDefault::fixed("#8ed1fc"),
     "Links, drop targets, and the analyst unless semantics.agent sets its own."},
    {"accents.teal", "Brand blue", ColorDefault::fixed("#0071a9"),
     "Focus rings, the primary button and a field being edited."},
    {"accents.deep", "Teal deep", ColorDefault::fixed("#073f4f"),
     "The splash, the analyst's draft frame and the Approve button."},
    {"accents.onDeep", "On teal deep", ColorDefault::fixed("#e8eef3"),
     "Text on teal deep and on the primary button."},
    {"accents.onDeep2", "Quiet on teal deep", ColorDefault::fixed("#aebcc8"),
     "Secondary text on teal deep."},
    {"semantics.up", "Up", ColorDefault::fixed("#2fd3b4"),
     "Up moves, gains, buying and targets, in the app and on the chart."},
    {"semantics.down", "Down", ColorDefault::fixed("#e0523f"),
     "Down moves, losses, selling and stops; the one warm colour."},
    {"semantics.agent", "Analyst", ColorDefault::reference("accents.aqua", 1.0),
     "The analyst's words, marks, lines and drafts."},
    {"semantics.hazard", "Limit", ColorDefault::fixed("#d8b26a"),
     "A limit that binds now and an evaluation account."},
    {"semantics.active", "Active", ColorDefault::reference("semantics.hazard", 1.0),
     "The open position, the active workspace and the active tab."},
    {"card.paper", "Order card", ColorDefault::fixed("#f6f9f9"),
     "The paper card an order draft is written on."},
    {"card.expired", "Expired card", ColorDefault::fixed("#e8eeef"),
     "An order draft that went stale."},
    {"card.ink", "Card text", ColorDefault::fixed("#0b1418"),
     "Figures and words on the order card."},
    {"card.t2", "Card secondary", ColorDefault::fixed("#56646b"),
     "Labels on the order card."},
    {"card.t3", "Card quiet", ColorDefault::fixed("#5a676d"),
     "Hints on the order card."},
    {"card.t4", "Card faint", ColorDefault::fixed("#7b888e"),
     "The faintest notes on the order card."},
    {"card.line", "Card rules", ColorDefault::fixed("#dde5e7"),
     "Rules on the order card."},
    {"card.line2", "Card edges", ColorDefault::fixed("#cdd7da"),
     "The order card's edges."},
    {"card.idle", "Approve at rest", ColorDefault::fixed("#e3eaec"),
     "The Approve button before it arms."},
    {"card.blue", "Card blue", ColorDefault::reference("accents.teal", 1.0),
     "Brand blue on the order card."},
    {"card.gold", "Card gold", ColorDefault::fixed("#7a5f27"),
     "A limit on the order card."},
    {"categorical.c1", "Group 1", ColorDefault::fixed("#7f9fbf"),
     "The first link group of charts and the first journal tag colour."},
    {"categorical.c2", "Group 2", ColorDefault::fixed("#9bab78"),
     "The third link group and the second tag colour."},
    {"categorical.c3", "Group 3", ColorDefault::fixed("#b98f7a"),
     "The fourth link group and the third tag colour."},
    {"categorical.c4", "Group 4", ColorDefault::fixed("#a597cf"),
     "The second link group and the fourth tag colour."},
    {"categorical.c5", "Group 5", ColorDefault::fixed("#6fa8a0"),
     "The fifth tag colour."},
    {"categorical.c6", "Group 6", ColorDefault::fixed("#c4a46b"),
     "The sixth tag colour."},
    {"categorical.c7", "Group 7", ColorDefault::fixed("#b07f9a"),
     "The seventh tag colour."},
    {"categorical.c8", "Group 8", ColorDefault::fixed("#8c96a8"),
     "The eighth tag colour."},
    {"palette.background", "Background", ColorDefault::reference("surfaces.ground", 1.0),
     "The chart's ground."},
    {"palette.text", "Text", ColorDefault::reference("ink.t1", 1.0),
     "Values: the legend's figures, the crosshair's readout, the line chart."},
    {"palette.subtle", "Secondary text", ColorDefault::reference("ink.t2", 1.0),
     "A new session's day, prior-day levels, a lone working order."},
    {"palette.muted", "Quiet text", ColorDefault::reference("ink.t3", 1.0),
     "Axis prices and times, and the legend's labels."},
    {"palette.mist", "Lines", ColorDefault::reference("ink.t1", 1.0),
     "The grid, the crosshair and resting liquidity."},
    {"palette.up", "Up", ColorDefault::reference("semantics.up", 1.0),
     "Up candles, buying, targets; every up colour derives from it."},
    {"palette.down", "Down", ColorDefault::reference("semantics.down", 1.0),
     "Down candles, selling, stops; every down colour derives from it."},
    {"palette.analyst", "Analyst", ColorDefault::reference("semantics.agent", 1.0),
     "The analyst's lines, drafts and marks."},
    {"palette.hazard", "Limit", ColorDefault::reference("semantics.hazard", 1.0),
     "A limit that binds now (the daily loss limit)."},
    {"palette.active", "Active", ColorDefault::reference("semantics.active", 1.0),
     "An open position: its entry line and tag."},
    {"canvas.gridHorizontal", "Horizontal grid", ColorDefault::reference("palette.mist", 0.032),
     "Lines at the price axis's steps."},
    {"canvas.gridVertical", "Vertical grid", ColorDefault::reference("palette.mist", 0.0),
     "Lines at the time axis's steps (none by default)."},
    {"canvas.border", "Borders", ColorDefault::reference("lines.hairline", 1.0),
     "Scale lines and the separators between panes."},
    {"canvas.sessions", "Session separators", ColorDefault::reference("lines.hairline", 1.0),
     "The dashed line where a new session starts."},
    {"axis.text", "Axis text", ColorDefault::reference("palette.muted", 1.0),
     "Prices and times on the axes, and the legend's labels."},
    {"axis.day", "New day", ColorDefault::reference("palette.subtle", 1.0),
     "A new session's day on the time axis."},
    {"crosshair.line", "Crosshair", ColorDefault::reference("palette.mist", 0.32),
     "The crosshair's dashed lines."},
    {"crosshair.label", "Crosshair labels", ColorDefault::reference("surfaces.raise", 1.0),
     "The ground of the crosshair's price and time on the axes."},
    {"lastPrice.line", "Last price line", ColorDefault::reference("palette.text", 0.55),
     "The dotted line at the last price."},
    {"lastPrice.label", "Last price label", ColorDefault::reference("palette.text", 1.0),
     "The last price's box on the axis."},
    {"candles.upBody", "Up body", ColorDefault::reference("palette.up", 1.0),
     "The body of an up candle."},
    {"candles.downBody", "Down body", ColorDefault::reference("palette.down", 1.0),
     "The body of a down candle."},
    {"candles.upWick", "Up wick", ColorDefault::reference("candles.upBody", 1.0),
     "The wick of an up candle."},
    {"candles.downWick", "Down wick", ColorDefault::reference("candles.downBody", 1.0),
     "The wick of a down candle."},
    {"candles.upBorder", "Up border", ColorDefault::reference("candles.upBody", 1.0),
     "The edge of an up candle's body."},
    {"candles.downBorder", "Down border", ColorDefault::reference("candles.downBody", 1.0),
     "The edge of a down candle's body."},
    {"candles.barUp", "Up bar", ColorDefault::reference("palette.up", 1.0),
     "An up OHLC bar."},
    {"candles.barDown", "Down bar", ColorDefault::reference("palette.down", 1.0),
     "A down OHLC bar."},
    {"candles.line", "Line", ColorDefault::reference("palette.text", 1.0),
     "The line chart through the closes."},
    {"volume.up", "Up volume", ColorDefault::reference("palette.up", 1.0),
     "Volume bars of up candles (drawn at the volume indicator's opacity)."},
    {"volume.down", "Down volume", ColorDefault::reference("palette.down", 1.0),
     "Volume bars of down candles."},
    {"levels.custom", "Other levels", ColorDefault::reference("palette.subtle", 1.0),
     "Any other level."},
    {"orders.position", "Position", ColorDefault::reference("palette.active", 1.0),
     "An open position's or a bracket's entry line and tag."},
    {"orders.working", "Working order", ColorDefault::reference("palette.subtle", 1.0),
     "A lone working order."},
    {"orders.stop", "Stop", ColorDefault::reference("palette.down", 1.0),
     "A stop leg, its line and its zone."},
    {"orders.target", "Target", ColorDefault::reference("palette.up", 1.0),
     "A target leg, its line and its zone."},
    {"orders.stopZone", "Stop zone", ColorDefault::reference("orders.stop", 0.07),
     "The band from a position's entry to its stop; clear to hide it."},
    {"orders.targetZone", "Target zone", ColorDefault::reference("orders.target", 0.07),
     "The band from a position's entry to its target; clear to hide it."},
    {"orders.draft", "Draft", ColorDefault::reference("palette.analyst", 1.0),
     "An order the analyst drafted, until you approve it."},
    {"profile.bar", "Profile", ColorDefault::reference("palette.subtle", 0.22),
     "Volume profile rows."},
    {"profile.valueArea", "Value area", ColorDefault::reference("palette.subtle", 0.42),
     "Volume profile rows inside the value area."},
    {"profile.poc", "Point of control", ColorDefault::reference("palette.mist", 0.72),
     "The profile's point of control row."},
    {"profile.buy", "Profile buying", ColorDefault::reference("palette.up", 0.24),
     "The buying side of a split profile row."},
    {"profile.sell", "Profile selling", ColorDefault::reference("palette.down", 0.28),
     "The selling side of a split profile row."},
    {"footprint.text", "Footprint figures", ColorDefault::reference("palette.text", 0.82),
     "The footprint's counts."},
    {"footprint.ask", "Footprint buying", ColorDefault::reference("palette.up", 1.0),
     "Cells and figures of aggressive buying (at the ask)."},
    {"footprint.bid", "Footprint selling", ColorDefault::reference("palette.down", 1.0),
     "Cells and figures of aggressive selling (at the bid)."},
    {"footprint.imbalanceAsk", "Buy imbalance", ColorDefault::reference("footprint.ask", 1.0),
     "A buying imbalance and stacked buying zones."},
    {"footprint.imbalanceBid", "Sell imbalance", ColorDefault::reference("footprint.bid", 1.0),
     "A selling imbalance and stacked selling zones."},
    {"footprint.volume", "Volume tint", ColorDefault::reference("palette.mist", 1.0),
     "Cells tinted by volume."},
    {"footprint.poc", "Footprint POC", ColorDefault::reference("palette.mist", 1.0),
     "A bar's point of control outline."},
    {"delta.positive", "Positive delta", ColorDefault::reference("palette.up", 1.0),
     "Delta and cumulative delta above zero."},
    {"delta.negative", "Negative delta", ColorDefault::reference("palette.down", 1.0),
     "Delta and cumulative delta below zero."},
    {"bigTrades.buy", "Big buys", ColorDefault::reference("palette.up", 0.25),
     "Big-trade bubbles of aggressive buying. The colour's opacity is the bubble's: an opaque colour draws a solid bubble."},
    {"bigTrades.sell", "Big sells", ColorDefault::reference("palette.down", 0.25),
     "Big-trade bubbles of aggressive selling. The colour's opacity is the bubble's: an opaque colour draws a solid bubble."},
    {"drawings.handles", "Drawing handles", ColorDefault::none(),
     "A selected drawing's handles (unset: the drawing's own colour)."},
}};

// Written by hand beside kColorKeys rather than derived from it, so a new group has to be added in
// both. resolve_theme looks for a value's own colours only under the groups listed here: a key
// whose group is absent would still resolve to its default, but a theme value could not set it.
// App groups must stay in front of chart groups because the two are told apart by position alone.
// The array size is fixed at 21 and has to follow each addition.
constexpr std::array<std::string_view, 21> kGroups = {
    "surfaces", "ink",    "lines",  "accents", "semantics", "card",    "categorical",
    "palette",  "canvas", "axis",   "crosshair", "lastPrice", "candles", "volume",
    "levels",   "orders", "profile", "footprint", "delta",   "bigTrades", "drawings"};
// The split point in kGroups: places 0 to 6 run from surfaces to categorical, and palette at place
// 7 opens the chart groups. A new app group must raise this, or the last app group would be
// reported as a chart group.
constexpr std::size_t kAppGroupCount = 7;

// Sorts places instead of rows, which leaves the walk order of kColorKeys untouched. The result
// maps a rank by name to a place in the table: rank 0 holds 15, the place of accents.aqua, and
// rank 1 holds 17, the place of accents.deep, while accents.teal at place 16 comes only at rank 4.
const std::array<std::size_t, kColorKeyCount>& by_name() {
  // A function-local static is initialised once even when several threads arrive together, so the
  // sort runs a single time and later calls only read.
  static const std::array<std::size_t, kColorKeyCount> order = [] {
    std::array<std::size_t, kColorKeyCount> o{};
    // Starts as 0, 1, 2 and so on up to 99, so that each place occurs exactly once and the sort
    // merely permutes them.
    std::iota(o.begin(), o.end(), std::size_t{0});
    // Compares full names byte by byte, so capitals sort before small letters and a prefix before
    // its longer form, as with accents.onDeep and accents.onDeep2. The binary search in
    // color_key_index relies on this same ordering. Names must be unique, since a duplicate would
    // leave one of the two rows out of reach by name.
    std::sort(o.begin(), o.end(), [](std::size_t a, std::size_t b) { return kColorKeys[a].name < kColorKeys[b].name; });
    return o;
  }();
  return order;
}

}  // namespace

// The view has a fixed extent, so its length is known at compile time. It points at constant
// static data and stays valid for the whole run.
std::span<const ColorKey, kColorKeyCount> color_keys() { return kColorKeys; }
// Cuts by count and not by group name, so kAppColorKeyCount has to grow with each app row added.
std::span<const ColorKey> app_color_keys() { return std::span(kColorKeys).first(kAppColorKeyCount); }
// Places in this view start again at 0: palette.background is 0 here but 44 in color_keys(). Add
// kAppColorKeyCount before using such a place with color_keys(), ResolvedTheme::colors or its
// bitsets.
std::span<const ColorKey> chart_color_keys() { return std::span(kColorKeys).subspan(kAppColorKeyCount); }

std::span<const std::string_view> color_groups() { return kGroups; }
// Covers the first seven groups, in the order in which their keys appear in the table.
std::span<const std::string_view> app_color_groups() { return std::span(kGroups).first(kAppGroupCount); }
// Covers the rest of kGroups, so a group appended at the end counts as a chart group without
// further change.
std::span<const std::string_view> chart_color_groups() { return std::span(kGroups).subspan(kAppGroupCount); }
// Takes the bare group name, so "ink" matches while "ink." and "ink.t1" do not. A linear scan is
// enough for 21 short names, and letter case counts.
bool is_color_group(std::string_view name) {
  return std::find(kGroups.begin(), kGroups.end(), name) != kGroups.end();
}

// Returns a place in color_keys(), not a rank in the sorted order. The match is exact, with no
// trimming or case folding, and an empty optional is the normal answer for a name taken from user
// input that is no key.
std::optional<std::size_t> color_key_index(std::string_view name) {
  const auto& order = by_name();
  // Halves the 100 sorted places and so compares about seven names. The elements are places and
  // the sought value is a name, hence a comparator with two different parameter types. It must
  // order names just as the sort in by_name() does, or the search could miss keys that exist.
  auto it = std::lower_bound(order.begin(), order.end(), name,
                             [](std::size_t i, std::string_view n) { return kColorKeys[i].name < n; });
  // The search stops at the first name not less than the one sought, which may be a different key:
  // "ink.t5" stops at lastPrice.label. A name after volume.up, the last in byte order, gives
  // end(), so that test has to come before the dereference.
  if (it == order.end() || kColorKeys[*it].name != name) return std::nullopt;
  return *it;
}

// The pointer leads into the constant table, so it never dangles and the caller must not free it.
// It is null for an unknown name.
const ColorKey* find_color_key(std::string_view name) {
  auto i = color_key_index(name);
  return i ? &kColorKeys[*i] : nullptr;
}

// Use each element as an index into color_keys() or ResolvedTheme::colors to list keys by name.
// The first call from anywhere builds the order, be it this one or a lookup.
std::span<const std::size_t, kColorKeyCount> color_keys_by_name() { return by_name(); }

}  // namespace corvane::protocol
