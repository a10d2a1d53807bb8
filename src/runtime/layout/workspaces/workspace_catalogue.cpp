/*
 * Holds the fixed table of tools for workspaces, charts, templates, presets and areas, and turns
 * its rows into the specs the tool host takes. A row is pure data: texts, risk, group and optional
 * flags. Lookups go by exact name, giving either the row or its position, and the whole table can
 * be walked in its written order. The path to a spec runs from a name to its row, then field by
 * field into a new ToolSpec. The table is constant and nothing else is shared, so the functions
 * can be called in any order and from any thread.
 */
#include "runtime/layout/workspaces/workspace_catalogue.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <string>

namespace corvane::runtime::layout {

using host::ToolRisk;
using host::ToolSpec;

namespace {

// clang-format off
constexpr CatalogueEntry kCatalogue[] = {
    {
      .name = "layout.get",
      .title = "Get layout",
      .activity_label = "Read layout",
      .risk = ToolRisk::read,
      .group = CatalogueGroup::always,
      .result_view = "layout",
      .description =
          "The workspace layout: dock tree (UI-owned JSON), chart tiles with symbol, timeframe, layers, "
          "annotations and last viewport.",
    },
    {
      .name = "layout.save",
      .title = "Save layout",
      .activity_label = "Saved layout",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .idempotent = true,
      .description =
          "Writes the UI-owned parts of a layout (name, dock tree, active chart, chart tiles). Pass "
          "expectedRevision to fail on concurrent changes. Like every change to a workspace, it stays unsaved "
          "(`unsaved` in layout.get) until workspace.save; a name and the trade setup are kept at once. Its "
          "trade setup (`trade`: the account the workspace's tickets trade, quantity, entry, OCO) is the "
          "user's alone: agents are refused.",
    },
    {
      .name = "workspace.save",
      .title = "Save workspace",
      .activity_label = "Saved the workspace",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .idempotent = true,
      .description =
          "Saves a workspace like a document: its unsaved changes (charts, tiles and their arrangement, "
          "whoever made them) become what it opens with. Until then a change stays unsaved, and leaving the "
          "workspace asks the user whether to save it.",
    },
    {
      .name = "workspace.revert",
      .title = "Revert workspace",
      .activity_label = "Reverted the workspace",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .idempotent = true,
      .always_ask = true,
      .description =
          "Drops a workspace's unsaved changes: it goes back to what the user last saved. The user is asked "
          "first.",
    },
    {
      .name = "layout.list",
      .title = "List layouts",
      .activity_label = "Listed layouts",
      .risk = ToolRisk::read,
      .group = CatalogueGroup::always,
      .result_view = "table",
      .description =
          "Every saved layout (workspace): id, name, revision, its charts' symbols and timeframes, and whether "
          "it has unsaved changes (`recovered`: kept from a Corvane that closed before they were saved), with "
          "the active (default) layout's id.",
    },
    {
      .name = "layout.delete",
      .title = "Delete layout",
      .activity_label = "Deleted layout",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .description =
          "Deletes a saved layout (workspace) and its charts. The active (default) layout cannot be deleted.",
    },
    {
      .name = "workspace.open_tile",
      .title = "Open a tile",
      .activity_label = "Opened a tile",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .description =
          "Opens a tile on the desk. `dom` (the DOM ladder: the book, session volume, the position and working "
          "orders at their prices) or `tape` (time & sales: the prints newest first) go in the column to the "
          "right of the chart they follow: pin one with `instrument`, or have it follow colour link group "
          "`link` (`1`\u2013`4`); with neither it follows the active chart; one of that kind with the same pin "
          "and link already open is shown instead of a second. `chart` adds a chart on `instrument` (else the "
          "symbol of the chart it opens beside), with that chart's interval, set up from the default chart "
          "template, unlinked when its symbol differs: `placement` `split` (default) gives it a pane of its "
          "own beside the pane of chart `beside` (else the active chart's), splitting that pane's longer side, "
          "`tab` makes it a tab in that pane, the one it shows; adding never rearranges the other panes nor "
          "splits their tabs apart. The centre splits into at most six panes (past that a split opens as a "
          "tab) and a workspace holds at most 24 charts; `workspace.list_tiles` gives each tile's pane "
          "(`group`). `settings` sets what a DOM or a tape shows (the DOM's volume traded at the bid and ask, "
          "pulling and stacking, order counts, refills, queue position, P&L in ticks, row size; time & sales' "
          "filters and highlight: see the field), applied to the one already open too. `trade` (the trading "
          "panel), `analyst`, `positions`, `accounts`, `alerts`, `journal`, `indicators` (every study and the "
          "user's own scripts, added to the active chart from there), `copy` (the trade copier): the one there "
          "is is shown where it is docked (its edge opened), else it comes back where it was last closed, else "
          "at its place in a fresh workspace. `markets` shows the Markets area (an area now: prefer "
          "ui.show_area). The desk opens it at once when it shows the layout, else when it next does. It never "
          "trades: the DOM and Trade send orders only on the user's own clicks.",
    },
    {
      .name = "chart.get_state",
      .title = "Read chart",
      .activity_label = "Read chart context",
      .risk = ToolRisk::read,
      .group = CatalogueGroup::always,
      .result_view = "chart_state",
      .description =
          "A chart tile's model: instrument, timeframe, layers, annotations, drawings (each with the "
          "instrument it was drawn on; the chart shows those of its instrument) and the last viewport the UI "
          "reported. viewport.profiles lists each volume profile with some of its rows or its POC, VAH or VAL "
          "lines on screen at that report (each volume_profile layer's periods, composite, range, anchored or "
          "visible profile) with its span, POC, VAH and VAL; a profile that drew nothing in view (no volume "
          "read yet, its prices or its span off screen, or hours the bars cannot show) is not listed. After "
          "adding a profile, read it here before saying it is drawn; one not listed yet may still be reading, "
          "so ask again in a few seconds. Defaults to the active chart.",
    },
    {
      .name = "chart.set_symbol",
      .title = "Change chart symbol",
      .activity_label = "Changed symbol",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .idempotent = true,
      .description =
          "Changes a chart's instrument (and every chart in its link group).",
    },
    {
      .name = "chart.set_timeframe",
      .title = "Change chart timeframe",
      .activity_label = "Changed timeframe",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .idempotent = true,
      .description =
          "Changes a chart's timeframe, any count of s, m, h or D (15s 1m 7m 90m 2h 1D 2D), or with printBars "
          "draws bars built from prints instead: tick (a bar every size prints), range (high to low within "
          "size ticks), volume (a bar every size contracts), delta (a bar until its net delta reaches size "
          "either way) or renko (bricks size ticks tall), each starting again at the session's open "
          "(market.get_print_bars). A call without printBars returns the chart to time bars.",
    },
    {
      .name = "chart.set_chart_type",
      .title = "Change chart type",
      .activity_label = "Changed chart type",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .idempotent = true,
      .description =
          "Changes how a chart draws its price series: candles, bars (OHLC), line (the closes) or none, which "
          "hides the price on this chart only while its price axis, studies and drawings stay (a profile-only "
          "chart; any other type shows the price again). chart.get_state shows it as chartType (absent: "
          "candles, the default). Defaults to the active chart.",
    },
    {
      .name = "chart.set_hours",
      .title = "Change chart hours",
      .activity_label = "Changed chart hours",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .idempotent = true,
      .description =
          "Sets which hours a chart shows: rth (regular trading hours only: the bars outside them leave the "
          "chart and its time axis) or eth (every hour, the default). Every study on the chart follows it, its "
          "volume profiles included, unless a profile sets hours of its own. chart.get_state shows it as hours "
          "(absent: eth). Defaults to the active chart.",
    },
    {
      .name = "chart.set_drawing_sources",
      .title = "Show drawings from other charts",
      .activity_label = "Changed which charts' drawings a chart shows",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .idempotent = true,
      .description =
          "Picks which other charts of the workspace a chart also shows drawings from, by tile id (from "
          "chart.get_state or layout.get), whatever their timeframe: an NQ 1m chart given [\"chart-2\"] shows "
          "chart-2's NQ drawings beside its own. A drawing stays on the chart it was made on; a chart with "
          "none picked shows only its own, and a new chart picks none. `from` replaces the list ([] shows only "
          "its own). chart.get_state lists the picked charts as chart.drawingsFrom and their drawings under "
          "pulled. Defaults to the active chart.",
    },
    {
      .name = "chart.add_layer",
      .title = "Add chart layer",
      .activity_label = "Added layer",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .description =
          "Adds a layer to a chart: an indicator (sma, ema, wma, vwap, bollinger on the price; volume, rsi, "
          "atr, macd, stochastic in their own panes), an order-flow view (footprint, volume_profile, "
          "big_trades and effort on the price; delta in its own pane; each needs prints with an aggressor side "
          "from the chart's connection) or levels ({vendor, package} or {group}, optional fields). Indicator "
          "params are {inputs, style}: e.g. {inputs: {length: 50, source: \"hlc3\"}}, {inputs: {band1: true, "
          "band2: true}} for VWAP \u03c3 bands, {style: {plots: {ma: {color: \"brass\", width: 2}}}}; {style: "
          "{labels: {priceScale: true, name: true, value: false}}} for the labels its lines carry (each line's "
          "last value on the price scale; its name, and optionally its value, at its right end); omitted "
          "values take the defaults (the user's saved default for that indicator when there is one, "
          "chart.set_indicator_default), and the stored layer shows them all. chart.list_layer_kinds gives "
          "each kind's inputs, plots, defaults and schema, and which kinds are available on the chart (a kind "
          "whose data the chart's connection does not offer answers unsupported, with the reason). Agent "
          "layers are tagged with the session. The user sees an agent indicator's main line (its first line "
          "plot) in the analyst's aqua while that line has its default colour; a colour you give it (or the "
          "user does) shows as given.",
    },
    {
      .name = "chart.list_layer_kinds",
      .title = "List chart layer kinds",
      .activity_label = "Listed layer kinds",
      .risk = ToolRisk::read,
      .group = CatalogueGroup::always,
      .result_view = "table",
      .description =
          "The chart layer kinds, each with its title, data requirement and whether chart.add_layer accepts it "
          "on the target chart (drawn by the chart, and the chart's connection offers the data it needs). With "
          "no filter each kind comes with the first sentence of its description; name one with kind "
          "(`volume_profile`, or words of its title such as `profile`) for its whole description, params "
          "schema and indicator spec, or pass full: true. limit caps the list; omitted counts what it left "
          "out. Defaults to the active chart.",
    },
    {
      .name = "chart.update_layer",
      .title = "Edit chart layer",
      .activity_label = "Edited layer",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .idempotent = true,
      .description =
          "Edits a chart layer by id: params is a JSON merge patch over its current params (an indicator's "
          "{inputs: {length: 21}} or {style: {plots: {rsi: {color: \"brass\", line: \"dash\"}}, fills: {zone: "
          "{visible: false}}}}, or its lines' labels {style: {labels: {priceScale: false, name: true, value: "
          "true}}}; null returns a value to its default), validated against the kind's schema; visible shows "
          "or hides it. chart.apply_indicator_preset puts a saved preset's settings on it whole. An agent "
          "indicator's main line shows in the analyst's aqua only while it keeps its default colour.",
    },
    {
      .name = "chart.remove_layer",
      .title = "Remove chart layer",
      .activity_label = "Removed layer",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .description =
          "Removes a layer from a chart by id.",
    },
    {
      .name = "chart.annotate",
      .title = "Annotate chart",
      .activity_label = "Annotated chart",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .description =
          "Draws a box, arrow, zone, marker, horizontal line or text on a chart: the analyst's marks, dashed, "
          "AI-tagged and cleared together with chart.clear_annotations. For a drawing the user can select, "
          "edit and keep like their own, use chart.add_drawing. Marks stay where they are put: levels, zones "
          "or names that should follow new sessions (each session's high and low until swept, named on its "
          "line) are a custom indicator's lines, labels and boxes (draw.line with a label in its JavaScript, "
          "indicators.create_custom).",
    },
    {
      .name = "chart.clear_annotations",
      .title = "Clear annotations",
      .activity_label = "Cleared annotations",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .idempotent = true,
      .description =
          "Removes annotations from a chart: by default the agent namespace, optionally only one session's.",
    },
    {
      .name = "chart.report_viewport",
      .title = "Report chart viewport",
      .activity_label = {},
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .idempotent = true,
      .hidden = true,
      .user_only = true,
      .quiet = true,
      .rate_limit = host::ToolRateLimit{10, 20},
      .invalidates = "chart.get_state",
      .description =
          "UI telemetry: the visible range of a chart, read back by chart.get_state.",
    },
    {
      .name = "chart.add_drawing",
      .title = "Draw on chart",
      .activity_label = "Drew on chart",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .description =
          "Draws on a chart, on its current instrument: trend_line, ray or extended_line (2 anchors), "
          "trend_angle (2: a trend line with its angle from the horizontal in degrees as the chart shows it), "
          "horizontal_line (1 anchor, price only), horizontal_ray (1), vertical_line (1, time only), "
          "cross_line (1: a horizontal and a vertical line through one bar's time and price), rectangle (2 "
          "corners), parallel_channel (3: the line's two anchors, then one whose price sets the parallel), "
          "fib_retracement (2: level 1 at the first anchor, 0 at the second; default levels 0, 0.236, 0.382, "
          "0.5, 0.618, 0.786, 1), fib_extension (3: a move's start and end, then the end of its pullback; each "
          "level is the third anchor's price plus the move times the level, so 1 is a second move as long as "
          "the first; default levels 0, 0.236, 0.382, 0.5, 0.618, 0.786, 1, 1.618, 2), fib_fan (2: rays from "
          "the first anchor through each level of the rise to the second, at the second's time, 1 being the "
          "line to the second; default levels 0.382, 0.5, 0.618; extend none stops the rays at the second "
          "anchor's time), text (1, with text), price_range, date_range or measure (2). A volume profile over "
          "a range or from an anchor is a study, not a drawing: chart.add_layer volume_profile with "
          "inputs.period range or anchored. Each anchor is {t: bar time (RFC 3339 or ns), price}. Style: color "
          "(a swatch or #rrggbb), width 0.5\u20134, line solid|dash|dot, extend none|left|right|both. Label: "
          "words ON a line or shape (every kind but text and measure), so a level reads `Asia high` without a "
          "separate note: label {text (\\n breaks lines), color (default: the line's), size 8\u201340 px (12), "
          "bold, italic, align left|center|right along it (a vertical line: foot, middle, top), position "
          "above|on|below it (a rectangle or range: over its top, in its middle, under its bottom), showPrice "
          "(horizontal_line, horizontal_ray and cross_line: the price after the words)}; on a sloped line the "
          "words run along it. A Fibonacci drawing's labels are its levels: label {showLevels, showPrice "
          "(retracement and extension), align and position (a fan's sit flat beside each ray at the second "
          "anchor's time), size, color\u2026} and no text; levels [ratios] sets which it draws. An agent's "
          "drawing shows in the analyst's aqua while it has the default colour (mist); a color you give it (or "
          "the user does) shows as given. A drawing is the user's to select, edit and keep, like their own, "
          "and chart.clear_annotations leaves it; for temporary analyst marks use chart.annotate. Returns the "
          "drawing with its id; chart.get_state lists every drawing. Defaults to the active chart.",
    },
    {
      .name = "chart.update_drawing",
      .title = "Edit drawing",
      .activity_label = "Edited drawing",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .idempotent = true,
      .description =
          "Changes a drawing (by drawingId, from chart.get_state): new anchors (as many as its kind takes), "
          "style fields (absent ones keep theirs), a note's text, the label (absent fields keep theirs: label "
          "{text: \"PDH\"} names a line, {text: \"\"} clears its words, {color: \"\"} follows the line's "
          "colour again; a Fibonacci drawing's {showLevels, showPrice}), a Fibonacci drawing's levels, or "
          "locked. A locked drawing is not moved until it is unlocked (locked: false in the same call unlocks "
          "it). Defaults to the active chart.",
    },
    {
      .name = "chart.remove_drawing",
      .title = "Remove drawing",
      .activity_label = "Removed drawing",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .description =
          "Removes a drawing by drawingId, or with all: true every drawing on the chart's current instrument "
          "(an agent's all removes only agent drawings). Defaults to the active chart.",
    },
    {
      .name = "workspace.close_tile",
      .title = "Close a tile",
      .activity_label = "Closed a tile",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .description =
          "Closes a tile of the desk (its tab's \u00d7, its header's Close, \u2318W), named by `tileId` "
          "(workspace.list_tiles; a chart's is its chart-N tile id) or by `kind` (chart: the active chart; "
          "dom, tape: the first open; trade, analyst, positions, accounts, alerts, journal, indicators, copy: "
          "the one there is). Every tile closes, an edge's last and the last chart too (the desk then shows "
          "its empty state); a closed tile comes back where it was with workspace.open_tile or focus_tile, "
          "while a closed chart goes with its indicators and drawings. The desk closes it at once when it "
          "shows the layout, else when it next does. Markets is an area now, not a tile (ui.show_area).",
    },
    {
      .name = "workspace.focus_tile",
      .title = "Show a tile",
      .activity_label = "Showed a tile",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .description =
          "Brings a tile of the desk to the front, named by `tileId` (workspace.list_tiles) or by `kind` (as "
          "workspace.close_tile): it becomes the visible tab of its group and its edge opens; a chart becomes "
          "the active chart, the one chart tools act on without a tileId. An edge's tile that was closed comes "
          "back to its edge. The user's keyboard focus stays where it is. `kind: markets` shows the Markets "
          "area (an area now: prefer ui.show_area).",
    },
    {
      .name = "workspace.apply_preset",
      .title = "Arrange the workspace",
      .activity_label = "Arranged the workspace",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .description =
          "Arranges the desk as the layout menu does. `1`, `2h` (two side by side), `2v` (two stacked), `3` "
          "(one beside two), `4` (2 \u00d7 2), `6` (3 \u00d7 2): the workspace's charts in that arrangement; "
          "charts it lacks copy the active chart (symbol, interval, indicators, link), charts past its count "
          "close (the active chart always stays); the edges and other tiles stay. `trade`, `scalp` (1m order "
          "flow, DOM, time & sales), `analyse` (1h and 5m linked), `review`: a story, made as a NEW workspace "
          "on the active chart's symbol and shown (the workspace shown is never overwritten; layout.list lists "
          "it after). `reset`: the workspace's layout rebuilt as its story (or the default) has it, its charts "
          "unchanged.",
    },
    {
      .name = "workspace.set_tile_settings",
      .title = "Change a tile's settings",
      .activity_label = "Changed a tile's settings",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .description =
          "Changes a tile's own settings (what its settings popover or tab row sets), only the fields given. "
          "Positions: account (an account id from portfolio.get_accounts, or all: whose positions, orders and "
          "fills it lists). DOM: rowTicks (1, 2, 4, 5 or 10 ticks a row), volumeColumn (session, recent or "
          "off), traded (volume traded at the bid and the ask: session, recent or off), pullStack (size added "
          "or pulled per level over 5, 10 or 30 s; 0 off), orders (resting orders per level), refills (levels "
          "that refilled as they traded), queue (size ahead of the user's resting limit orders), pnl (P&L in "
          "ticks), autoCentre (bool), link (1\u20134 or null), instrument (pin, or null to follow). Time & "
          "sales: minSize (rows smaller are left out), highlight (auto: Corvane's big-trade size, or a size), "
          "side (all, buy, sell), aggregate (one row per aggressor order, else per print), millis (times to "
          "the millisecond), link, instrument. Chart settings have their own chart.* tools. Read the tile's "
          "current settings with workspace.list_tiles. None of these trade: the DOM sends orders only on the "
          "user's own clicks.",
    },
    {
      .name = "workspace.move_tile",
      .title = "Move a tile",
      .activity_label = "Moved a tile",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .description =
          "Moves a tile of the desk, named by `tileId` (workspace.list_tiles) or by `kind` (as "
          "workspace.close_tile), as the tab menu's Move to and Float do: `to` left, right or bottom (a tab of "
          "that edge, opened), centre (beside the active chart) or floating (over the desk, 640 \u00d7 480). "
          "The user can undo it from the toast. A tile goes to its own window only from the user's own Pop out "
          "(a window opens only on the user's own click).",
    },
    {
      .name = "workspace.set_view",
      .title = "Open or collapse the edges",
      .activity_label = "Changed the desk's view",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .description =
          "Changes how the desk is laid out; only the fields given change. `left`, `right`, `bottom`: open "
          "(true) or collapse to its strip (false) the left edge (empty by default: it holds what the user "
          "moved there), the right edge (Trade and the analyst as tabs in a fresh workspace) or the bottom "
          "edge (Positions and Accounts in a fresh workspace), as \u2318B, \u2325\u2318B and \u2325\u2318P do. "
          "`shareInterval`: the charts share their interval (a change on one applies to all; turning it on "
          "gives them the active chart's), as the tab menu's Share interval. `focus`: focus mode "
          "(\u2325\u2318F), every edge collapsed for now and put back as it was when it ends. "
          "workspace.list_tiles says which edges are collapsed.",
    },
    {
      .name = "workspace.list_tiles",
      .title = "List the tiles",
      .activity_label = "Listed the tiles",
      .risk = ToolRisk::read,
      .group = CatalogueGroup::always,
      .result_view = "table",
      .description =
          "The tiles of a workspace as its desk last saved them: each one's id, kind (chart, trade, analyst, "
          "positions, accounts, dom, tape, journal; an older desk's markets), title, place (centre, left, "
          "right: either part of the right edge, bottom, floating, popout: its own window), whether it is the "
          "tab its group shows with its edge open, and its own settings (a DOM's row size, a tape's filters, a "
          "link). Also which edges are collapsed. A workspace the desk has not saved yet lists its charts "
          "alone.",
    },
    {
      .name = "workspace.maximize_tile",
      .title = "Maximize a tile",
      .activity_label = "Maximized a tile",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .description =
          "Maximizes a tile of the desk over the whole desk, as \u21e7\u2318\u23ce and the panel header's "
          "Maximise do (an edge's tile goes back to its edge when restored; Esc restores too), named by "
          "`tileId` (workspace.list_tiles) or `kind` (chart: the active chart; a kind there is one of: that "
          "one); `restore: true` puts it back where it was. A tile in its own window does not maximize. The "
          "desk does it at once when it shows the layout.",
    },
    {
      .name = "chart.set_link",
      .title = "Link a chart",
      .activity_label = "Linked a chart",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .idempotent = true,
      .description =
          "Puts a chart in colour link group 1\u20134, or none (link null or omitted). The charts of a group "
          "show one symbol: a symbol change on one moves them all, and joining a group takes the group's "
          "symbol (the chart's marks go with its old symbol); leaving one keeps the chart as it is. `all: "
          "true` is the layout menu's Link all charts: every chart of the workspace joins `link` on this "
          "chart's symbol, or (link null) leaves its group. DOM and time & sales follow a group through their "
          "own link (workspace.set_tile_settings).",
    },
    {
      .name = "chart.set_viewport",
      .title = "Move a chart's view",
      .activity_label = "Moved a chart's view",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .description =
          "Moves what a chart shows, as the user's pan, zoom and scale do. The time axis one way: `from` and "
          "`to` (bar times, RFC 3339 or ns; `to` defaults to now) shows that span, from the bar that spans "
          "`from`; `lastBars` the last N bars, following new ones; `fitAll` every bar the chart holds. The "
          "price axis: `priceMin` with `priceMax` fixes it, `autoScale: true` makes it follow the bars again. "
          "The chart menu's Reset scale is {lastBars: 150, autoScale: true}. The chart reads older history "
          "until it holds what was asked, and keeps that view through tab switches until the user moves it. "
          "`shown` is what it then shows (first and last bar, bars) with `short`, why it shows less than was "
          "asked (the history it holds or can read stops short); absent when the chart did not answer in a few "
          "seconds (not on screen, or still reading), and chart.get_state reads it later.",
    },
    {
      .name = "chart.undo_drawing",
      .title = "Undo a drawing edit",
      .activity_label = "Undid a drawing edit",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .description =
          "Undoes the chart's last drawing edit (a drawing placed, moved, restyled or removed by the user in "
          "the desk), as \u2318Z on the chart does; chart.redo_drawing does it again. The desk keeps that "
          "history for the user's own edits since the chart was shown; nothing happens when it is empty. To "
          "change a drawing directly use chart.update_drawing or chart.remove_drawing. Defaults to the active "
          "chart.",
    },
    {
      .name = "chart.redo_drawing",
      .title = "Redo a drawing edit",
      .activity_label = "Redid a drawing edit",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .description =
          "Redoes the drawing edit chart.undo_drawing (or the user's \u2318Z) last undid on the chart, as "
          "\u21e7\u2318Z does. Defaults to the active chart.",
    },
    {
      .name = "trade.get_panel",
      .title = "Read the Trade panel",
      .activity_label = "Read the Trade panel",
      .risk = ToolRisk::read,
      .group = CatalogueGroup::always,
      .description =
          "A chart's Trade panel setup, what the user's own clicks in Trade, on the chart and on its DOM send "
          "with: the account it trades (null: the account new tickets start with, the one last picked), "
          "contracts per entry, sizing by contracts or by the money at risk at the stop (risk), a stop limit's "
          "offset in ticks, which contract of the family it executes (chart, full, micro), whether its bracket "
          "section and the bracket's rules are open; and the brackets the workspace keeps per account and "
          "instrument root ({on, stop, target: {on, unit ticks|points|usd|pct, value}, breakeven: {on, "
          "trigger, offset}, trail: {on, ticks, trigger, step}}; none kept: a 40-tick stop and an 80-tick "
          "target). Defaults to the active chart. trade.set_panel changes it, with the user's approval.",
    },
    {
      .name = "trade.set_panel",
      .title = "Set up the Trade panel",
      .activity_label = "Set up the Trade panel",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::always,
      .always_ask = true,
      .description =
          "Changes a chart's Trade panel setup, what the user's own clicks then send with (as their own picks "
          "in the panel do); only the fields given change. accountId (portfolio.get_accounts), qty "
          "(1\u20131000 contracts), sizing (qty, or risk: the size comes from the money at risk at the stop "
          "the user clicks), risk (that money), stopLimitTicks (0\u201399), execute (chart, full or micro: "
          "which contract of the family), bracketOpen and rulesOpen (the sections shown), and oco: the bracket "
          "every entry from the panel carries for that account and contract: {on, stop: {on, unit: "
          "ticks|points|usd|pct, value}, target: {\u2026}, breakeven: {on, trigger ticks, offset ticks}, "
          "trail: {on, ticks behind the best price, trigger ticks of profit before it starts, step ticks per "
          "move}}. It ALWAYS asks the user first, whatever the session's mode: say what you prepared and that "
          "they allow it in Corvane; never retry one that is waiting. Once allowed the desk applies it (at "
          "once to the chart Trade shows; a bracket for another chart when its panel next shows). It sends no "
          "order. trade.get_panel reads it.",
    },
    {
      .name = "chart.list_templates",
      .title = "List chart templates",
      .activity_label = "Listed chart templates",
      .risk = ToolRisk::read,
      .group = CatalogueGroup::templates,
      .result_view = "table",
      .description =
          "The user's chart templates: each a name, an optional chart type and its indicators (kind, params, "
          "visible) in order, and the default new charts start with (defaultId). chart.apply_template puts one "
          "on a chart, or the built-in `Order flow` (not listed here).",
    },
    {
      .name = "chart.save_template",
      .title = "Save chart template",
      .activity_label = "Saved chart template",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::templates,
      .description =
          "Saves a chart's setup as a template under a name: its indicators in order with their inputs, "
          "styles, pane heights and visibility, and its chart type (or chartType). A template with the same "
          "name (any case) is replaced. Levels, drawings, the symbol and the interval are not part of a "
          "template. default: true also makes it the template new charts start with. Defaults to the active "
          "chart.",
    },
    {
      .name = "chart.apply_template",
      .title = "Apply chart template",
      .activity_label = "Applied chart template",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::templates,
      .idempotent = true,
      .description =
          "Puts a template (by id or name) on a chart: its indicators replace the chart's indicators, and its "
          "chart type replaces the chart's when it has one. Levels, drawings, the symbol and the interval "
          "stay. Besides the user's own (chart.list_templates) there is the built-in `Order flow`: footprint, "
          "the session volume profile, big trades and the CVD pane, each at its defaults. A template is the "
          "user's own setup: the indicators it puts on the chart are the user's and keep the template's "
          "colours (an agent's call records its session). Defaults to the active chart.",
    },
    {
      .name = "chart.edit_template",
      .title = "Edit chart template",
      .activity_label = "Edited chart template",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::templates,
      .idempotent = true,
      .description =
          "Renames a template (by id or name; names are unique ignoring case) and/or makes it the template new "
          "charts start with (default: true), or stops it being that (default: false: new charts then start "
          "without indicators). To change what a template holds, apply it, edit the chart, and save it again "
          "under its name.",
    },
    {
      .name = "chart.delete_template",
      .title = "Delete chart template",
      .activity_label = "Deleted chart template",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::templates,
      .description =
          "Deletes a template (by id or name). Charts it was applied to keep their indicators; if it was the "
          "default, new charts start without indicators.",
    },
    {
      .name = "chart.list_drawing_templates",
      .title = "List drawing templates",
      .activity_label = "Listed drawing templates",
      .risk = ToolRisk::read,
      .group = CatalogueGroup::drawing_templates,
      .result_view = "table",
      .description =
          "The user's drawing templates (all kinds, or one kind's): each a name, the kind of drawing it "
          "styles, its style (color, width, line, extend), its label's look (color, size, bold, italic, align, "
          "position, showPrice, showLevels; never words) and a Fibonacci drawing's levels. "
          "chart.apply_drawing_template puts one on a drawing; what new drawings of a kind take is the "
          "chart.drawingTools setting's styles (chart.set_default_drawing_template).",
    },
    {
      .name = "chart.save_drawing_template",
      .title = "Save drawing template",
      .activity_label = "Saved drawing template",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::drawing_templates,
      .description =
          "Saves a drawing's look as a template of its kind under a name: drawingId (from chart.get_state; "
          "tileId and layoutId find its chart), or kind with style, label (its look; a template keeps no "
          "words) and levels over the kind's built-in look. Its kind's template of the same name (any case) is "
          "replaced; another kind may share the name. newDrawings: true also makes it what new drawings of its "
          "kind take.",
    },
    {
      .name = "chart.apply_drawing_template",
      .title = "Apply drawing template",
      .activity_label = "Applied drawing template",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::drawing_templates,
      .idempotent = true,
      .description =
          "Gives a drawing (drawingId) a template's look: a template of its kind by id or name, or `built-in` "
          "for the kind's built-in look (mist, 1 px, solid, its default label). Its style, its label's look "
          "and a Fibonacci drawing's levels change; its words and anchors stay. Defaults to the active chart.",
    },
    {
      .name = "chart.set_default_drawing_template",
      .title = "Set new drawings' template",
      .activity_label = "Set new drawings' look",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::drawing_templates,
      .idempotent = true,
      .description =
          "What new drawings of a kind take (the style bar's Apply to new drawings): a template (by id or "
          "name; kind tells two kinds' templates of one name apart) gives every new drawing of its kind its "
          "look; kind without a template gives them the built-in look again. Writes that kind's entry of the "
          "chart.drawingTools setting's styles; the user's last chosen style sets it too.",
    },
    {
      .name = "chart.rename_drawing_template",
      .title = "Rename drawing template",
      .activity_label = "Renamed drawing template",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::drawing_templates,
      .idempotent = true,
      .description =
          "Renames a drawing template (by id or name; kind tells two kinds' templates of one name apart). "
          "Names are unique within a kind, ignoring case. To change what a template holds, apply it, restyle "
          "the drawing, and save it again under its name.",
    },
    {
      .name = "chart.delete_drawing_template",
      .title = "Delete drawing template",
      .activity_label = "Deleted drawing template",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::drawing_templates,
      .description =
          "Deletes a drawing template (by id or name; kind tells two kinds' templates of one name apart). "
          "Drawings it was applied to keep their look, and so do new drawings of its kind if they took it.",
    },
    {
      .name = "chart.list_indicator_presets",
      .title = "List indicator presets",
      .activity_label = "Listed indicator presets",
      .risk = ToolRisk::read,
      .group = CatalogueGroup::presets,
      .result_view = "table",
      .description =
          "The user's indicator presets: each a name, the indicator it is for (a built-in's kind such as ema, "
          "or a custom indicator's id) and its settings ({inputs, style}); and defaults, the settings a new "
          "indicator of a kind starts from, by indicator. indicator narrows it to one indicator's.",
    },
    {
      .name = "chart.save_indicator_preset",
      .title = "Save indicator preset",
      .activity_label = "Saved indicator preset",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::presets,
      .description =
          "Keeps an indicator's settings under a name (Save preset as\u2026): a chart indicator layer's "
          "current inputs and style (layer_id, on the active chart by default), or settings you give for an "
          "indicator (indicator: a kind such as ema or a custom indicator's id, and params {inputs, style}; "
          "omitted values take its defaults). The pane height is not part of a preset. The indicator's preset "
          "of the same name (any case) is replaced. chart.apply_indicator_preset puts it on an indicator.",
    },
    {
      .name = "chart.apply_indicator_preset",
      .title = "Apply indicator preset",
      .activity_label = "Applied indicator preset",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::presets,
      .idempotent = true,
      .description =
          "Puts a preset's settings on a chart indicator layer (layer_id): its inputs and style are replaced "
          "whole; its pane height and visibility stay. preset is one of the layer's indicator's presets by id "
          "or name, `default` for the saved default (Reset settings: the indicator's own defaults when none is "
          "saved), or `factory` for the indicator's own defaults. A preset saved before a custom indicator "
          "changed keeps what still fits it. Defaults to the active chart.",
    },
    {
      .name = "chart.edit_indicator_preset",
      .title = "Rename indicator preset",
      .activity_label = "Renamed indicator preset",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::presets,
      .idempotent = true,
      .description =
          "Renames a preset (by id or name; an indicator's preset names are unique ignoring case). To change "
          "what a preset holds, apply it, change the indicator, and save it again under its name.",
    },
    {
      .name = "chart.delete_indicator_preset",
      .title = "Delete indicator preset",
      .activity_label = "Deleted indicator preset",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::presets,
      .description =
          "Deletes a preset (by id or name). Indicators it was applied to keep their settings; the default is "
          "apart from presets (chart.set_indicator_default clear: true removes it).",
    },
    {
      .name = "chart.set_indicator_default",
      .title = "Set indicator default",
      .activity_label = "Set indicator default",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::presets,
      .idempotent = true,
      .description =
          "Sets the settings a new indicator of one kind starts from (Save as default), for the user's adds "
          "and chart.add_layer alike: a chart indicator layer's current settings (layer_id), one of the "
          "indicator's presets (indicator and preset), settings given (indicator and params {inputs, style}), "
          "or clear: true with the indicator to start from its own defaults again. Indicators already on "
          "charts keep their settings.",
    },
    {
      .name = "ui.show_area",
      .title = "Show an area",
      .activity_label = "Showed an area",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::settings,
      .idempotent = true,
      .description =
          "Switches the area the window shows, as its left rail does, and where in it: desk (charts, Trade, "
          "the analyst, Positions, Accounts), markets (every instrument the connections serve, the watchlists, "
          "an instrument's detail), agents (the analyst's sessions at full size), indicators, research, "
          "journal, copy (the Trade copier: its copy groups, each leader's followers and whether each holds "
          "its size), settings (every preference, at the rail's foot; open it when the user asks to change one "
          "by hand) or profile (the user's Corvane account, under Settings: who is signed in, sign out; only "
          "in a build with accounts). `item` opens Settings on a page (connections, trading: Trading and risk, "
          "chart, alerts: Alerts and sounds, analyst, data, appearance: the theme and the saved themes, app) "
          "or a setting's row (trading.commission); on a connection, connections.<connection id> (an id from "
          "connections.list), or a drafted levels source, connections.draft:<its id>; on an add form, "
          "connections.add.rithmic or connections.add.spec; on the section by exchange (each exchange's market "
          "data and the account its orders go from), connections.exchanges. Markets on an instrument (an id or "
          "symbol, selected with its detail), Agents on a session, Indicators on an indicator (a built-in kind "
          "or a custom id), Research on a study. `journal` opens the Journal where it says: {section, tradeId "
          "(its page; omitted: the trade page closes), date (a day), setupId, reportTab, groupBy, account, "
          "range, filter (as journal.list_trades takes it), sort, ascending}; e.g. {section: reports, "
          "reportTab: breakdowns, groupBy: setup} or {tradeId: \"T-12\"}. `markets` says what Markets shows, "
          "only the fields given changing: {list (all: every contract the connections serve, watchlist, "
          "recent, positions), watchlist (an id from watchlists.list; giving it shows that list), connection "
          "(a connection's instruments only; \"\": every connection), query (search text; \"\" clears), moving "
          "(only what is moving, biggest absolute % change first), instrument (selected; \"\": none)}; e.g. "
          "{area: markets, markets: {list: all, moving: true}} or {area: markets, item: \"NQ\"}. The desk "
          "stays live under the other areas. What each area shows now (the user's own moves too) is the "
          "ui.view setting; the area shown is ui.area.",
    },
    {
      .name = "ui.show_workspace",
      .title = "Show a workspace",
      .activity_label = "Showed a workspace",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::settings,
      .idempotent = true,
      .description =
          "Shows a saved workspace (a layout id from layout.list) on the desk, as the frame's workspace menu "
          "does; the area switches to the desk. The workspace shown is the ui.workspace setting (empty: the "
          "default, workspace.activeLayoutId); chart and workspace tools act on the default unless given its "
          "layoutId.",
    },
    {
      .name = "workspace.create",
      .title = "New workspace",
      .activity_label = "Made a workspace",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::settings,
      .description =
          "Makes a new workspace, as the workspace menu's New workspace does: one chart on `instrument` at "
          "`timeframe` (default: chart.defaultTimeframe) with the default chart template's indicators, named "
          "`name` (default `Workspace N`), and shows it on the desk unless `show: false` (the desk lays it "
          "out: Trade and the analyst as tabs on the right, Positions and Accounts at the bottom). "
          "`instrument` defaults to the one you last charted, or market.defaultInstrument when it is set; with "
          "neither, the workspace opens on an empty desk to pick a market. For a story's workspace (Trade, "
          "Scalp, Analyse, Review) use workspace.apply_preset; to copy one, workspace.duplicate.",
    },
    {
      .name = "workspace.duplicate",
      .title = "Duplicate a workspace",
      .activity_label = "Duplicated a workspace",
      .risk = ToolRisk::modify,
      .group = CatalogueGroup::settings,
      .description =
          "Copies a workspace (default: the one the desk shows), as the workspace menu's Duplicate does: its "
          "charts with their indicators, drawings and links, and its tiles where they are, under `name` "
          "(default `<name> copy`); its Trade panel setup is not copied (the copy's panels start fresh). Shows "
          "the copy on the desk unless `show: false`.",
    },
};
// clang-format on

}  // namespace

// Hands out a read-only view of the table itself, without copying rows. The array is constexpr, so
// it is ready before any dynamic initialisation and lives until the program ends; the span and
// pointers to its rows can be kept. Rows come in written order, layout.get first and
// workspace.duplicate last, with the rows of one group next to each other. Code that walks the
// span sees that order, so moving a row changes what it sees, and also what catalogue_place
// answers.
std::span<const CatalogueEntry> workspace_catalogue() { return kCatalogue; }

// Finds a row by walking the table from the top and comparing names. The match is exact and
// case-sensitive: "layout.get" finds the first row, while "Layout.get", "layout" and an empty name
// find nothing and give nullptr. The caller must test for that before reading a field. Unlike
// catalogue_spec, this is the lookup for a name that may not belong to the catalogue. A found
// pointer refers to the constant table, so it stays valid for the whole run and is not the
// caller's to free.
const CatalogueEntry* catalogue_entry(std::string_view name) {
  // The projection &CatalogueEntry::name makes find compare just the name of each row with the
  // argument, so no dummy entry has to be built for the search. The search stops at the first
  // match. Names therefore have to be unique in the table: with two rows of one name, the lookups
  // by name would reach the upper one alone, while a walk over workspace_catalogue() would still
  // show both. Nothing in this function checks for that, so look for the name before adding a row.
  const auto it = std::ranges::find(kCatalogue, name, &CatalogueEntry::name);
  // A miss is reported by find as the end of the array, one past the last row, where there is no
  // entry to read. It is turned into nullptr here so that callers have a plain test and never hold
  // that end position. On a hit, &*it gives the address of the row inside the table and not of a
  // copy, which is why the result outlives this call.
  return it == std::end(kCatalogue) ? nullptr : &*it;
}

// Gives the zero-based position of a tool in the table: layout.get is 0, layout.save is 1,
// workspace.revert is 3. An unknown name is no error here; it gives the number of rows, one more
// than the last valid index. Used as a sort key, the result keeps the table's order and puts
// unknown names after the known ones, but all unknown names share that one value. Compare the
// result with workspace_catalogue().size() before using it as an index.
std::size_t catalogue_place(std::string_view name) {
  // The same exact search as in catalogue_entry, but the iterator is kept instead of a pointer
  // that may be null, because the end position is a useful answer here. If the comparison rule
  // changes, change it in both functions; otherwise a name could have a row in one and count as
  // unknown in the other.
  const auto it = std::ranges::find(kCatalogue, name, &CatalogueEntry::name);
  // Subtracting the start of the array turns the iterator into an index. For workspace.save, the
  // third row, it is 2. For a name that was not found, the end minus the start is the row count,
  // so the miss needs no branch of its own. The difference has a signed type but cannot be
  // negative, since find never returns a position before the start, so the cast to size_t keeps
  // its value.
  return static_cast<std::size_t>(it - std::begin(kCatalogue));
}

// Translates one row into a ToolSpec. Name, title, risk, description and timeout are passed for
// every row; the remaining fields are passed only when the row sets them, so an omitted field
// leaves what ToolSpec::make chose. For ui.show_area that means the required five, then its
// activity label and idempotent true, and nothing more. The group is not carried over: code that
// needs it has to read the entry. A field added to CatalogueEntry has no effect on specs until a
// line for it is added here.
ToolSpec spec_of(const CatalogueEntry& e) {
  // The chain ends in an initialisation with auto, which makes spec an object of its own and not a
  // reference into the temporary that make returned, so the later lines can go on changing it. The
  // std::string(...) conversions build new strings from the row's texts, leaving the table
  // untouched. No row writes timeout_ms, so the value passed here is the default from
  // CatalogueEntry; changing that default changes the timeout in the spec of every row at once,
  // and a single slow tool can be given its own in its row.
  auto spec = ToolSpec::make(std::string(e.name), std::string(e.title), e.risk)
                  .with_description(std::string(e.description))
                  .with_timeout_ms(e.timeout_ms);
  // An empty label counts as not given, so the setter is skipped instead of storing an empty text.
  // chart.report_viewport is the one row that takes this path, by writing {} for its label; the
  // other rows each give a phrase such as "Saved layout". From here on the setters are called for
  // their effect on spec and their results are dropped.
  if (!e.activity_label.empty()) spec.with_activity_label(std::string(e.activity_label));
  // The condition asks whether the row says anything about idempotence, not whether the answer is
  // true; the value itself is passed by the dereference. So there are three cases: true is passed
  // on, an explicit false would be passed on too, and an omitted field leaves the value from
  // ToolSpec::make. The rows in the table use just the first and the last: chart.set_symbol writes
  // true, while chart.add_layer, where a second call adds a second layer, leaves it out. Testing
  // *e.idempotent in the condition would lose an explicit false and would read an empty optional.
  if (e.idempotent) spec.with_idempotent(*e.idempotent);
  // Hidden and the three flags after it are plain switches, unlike idempotent. Their setters take
  // no argument, so a row can turn the property on, but false and an omitted field mean the same:
  // the setter is not called and the spec keeps what make gave it. chart.report_viewport is the
  // row that sets this one; it is telemetry from the UI about the visible range.
  if (e.hidden) spec.with_hidden();
  // Separate from hidden, though chart.report_viewport sets both: a row that sets one does not get
  // the other. The flag applies to a tool as a whole. layout.save shows the difference: its
  // description says agents are refused the trade setup, yet the row leaves user_only unset,
  // because the other parts of its input are not restricted that way. A limit on part of an input
  // cannot be expressed in this table except as words in the description.
  if (e.user_only) spec.with_user_only();
  // The field and the setter have different names: always_ask in a row becomes
  // with_confirm_changes on the spec. Two rows set it, workspace.revert, which drops unsaved
  // changes, and trade.set_panel, which changes what the user's own clicks send. Both descriptions
  // also tell the caller that the user is asked first. The text and the flag are independent data,
  // so change them together; dropping the flag alone would leave a description promising a
  // question that the spec no longer requests.
  if (e.always_ask) spec.with_confirm_changes();
  // Quiet does not follow from the empty activity label or from hidden; each is passed on by its
  // own line. chart.report_viewport sets all of them, so a new telemetry row modelled on it has to
  // repeat each one it wants.
  if (e.quiet) spec.with_quiet();
  // The limit is optional and its two numbers are read only after the test, since an empty
  // optional has nothing to read. A row gives both numbers or none, so a rate never reaches the
  // spec without its burst. Rows without a limit, which is all but chart.report_viewport, make no
  // call here and keep whatever make set; no zero is passed for them, as a zero could be taken for
  // a real limit.
  if (e.rate_limit) spec.with_rate_limit(e.rate_limit->per_second, e.rate_limit->burst);
  // Names the tool whose earlier answer is out of date once this one has run.
  // chart.report_viewport names chart.get_state, because the viewport it reports is part of what
  // chart.get_state reads back. The field is a single text and the braces wrap just that one name,
  // so two names written into it with a comma would arrive as one unknown name; a row that needs
  // several calls for a different field type. The name is not looked up in the table, so renaming
  // a tool means changing it here by hand.
  if (!e.invalidates.empty()) spec.with_invalidates({std::string(e.invalidates)});
  // Passes the view name through as it is written; it is not compared with a list of known views,
  // so a misspelt one compiles and reaches the spec. The table uses three: "layout" for
  // layout.get, "chart_state" for chart.get_state and "table" for the listing tools. Only rows
  // with read risk give one, and trade.get_panel shows that a read tool may go without: its empty
  // field skips the call.
  if (!e.result_view.empty()) spec.with_result_view(std::string(e.result_view));
  // The spec is returned by value and shares nothing with the row it came from. A caller can go on
  // adding to it without changing the table or a spec built from the same row by another call.
  return spec;
}

// The short way from a name to a spec, for code that registers a tool it knows to be in the table.
// Precondition: name matches a row exactly. A name that comes from input, or that may be absent
// for another reason, belongs in catalogue_entry, whose nullptr can be handled. Each call searches
// the table and builds a new spec with its own strings, so a caller that needs a spec often should
// keep it. For example, "ui.show_area" gives the spec titled "Show an area" with modify risk.
ToolSpec catalogue_spec(std::string_view name) {
  // The pointer form of the lookup is used and not catalogue_place, since the row itself is needed
  // and null marks a miss clearly. The pointer is only borrowed from the static table.
  const auto* entry = catalogue_entry(name);
  // Catches a tool whose code and table row have drifted apart, such as a name changed in one
  // place only. The string literal is a non-null pointer and so counts as true; the condition
  // depends on entry alone, and the text is there to appear in the failure message. The standard
  // assert is active only in builds without NDEBUG, so it is a development check and not error
  // handling: keeping the names in step remains the caller's duty.
  assert(entry && "a workspace tool without its catalogue entry");
  // Needs the non-null entry that the precondition promises. The row is passed by reference, so
  // nothing is copied until spec_of builds its strings, and the result is exactly what spec_of
  // gives for the same row reached through workspace_catalogue(); both ways to a spec stay equal
  // as long as no field is added or changed here.
  return spec_of(*entry);
}

}  // namespace corvane::runtime::layout
