#pragma once
// The desk's areas, views and tiles, and the dock requests through which tools change
// it. The runtime draws nothing itself: ui.show_area and ui.show_workspace say what the
// window shows, and a tool that changes the dock stores a DockRequest in the layout's
// dock value (`dock.corvane.ops`) for the desk to carry out. Plain values, safe from any
// thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"
#include "protocol/io.hpp"

namespace corvane::protocol {

namespace json = core::json;

// ---- Areas and their views ----

// The areas of the window's rail.
enum class UiArea { desk, markets, agents, indicators, research, journal, copy, settings, profile };
const json::Enum& json_decl(json::Tag<UiArea>);

enum class MarketsList { all, watchlist, futures, index, stocks, crypto, other, recent, positions };
const json::Enum& json_decl(json::Tag<MarketsList>);

// What the Markets area shows. Given to ui.show_area, only the fields given change and
// "" clears a text field.
struct MarketsView {
  std::optional<MarketsList> list;
  std::optional<std::string> watchlist;
  std::optional<std::string> connection;
  std::optional<std::string> query;
  std::optional<bool> moving;
  std::optional<std::string> instrument;
  friend bool operator==(const MarketsView&, const MarketsView&) = default;
};
const json::Record& json_decl(json::Tag<MarketsView>);

enum class JournalSection { overview, trades, days, reports, playbooks, import, settings };
const json::Enum& json_decl(json::Tag<JournalSection>);

enum class JournalReportTab { overview, time, risk, symbols, breakdowns, behaviour };
const json::Enum& json_decl(json::Tag<JournalReportTab>);

enum class JournalRange { week, month, last_30d, last_90d, ytd, all };
const json::Enum& json_decl(json::Tag<JournalRange>);

// What the Journal area shows; every field optional, all eleven written (null when not
// given).
struct JournalView {
  std::optional<JournalSection> section;
  std::optional<std::string> trade_id;
  std::optional<std::string> date;
  std::optional<std::string> setup_id;
  std::optional<JournalReportTab> report_tab;
  std::optional<std::string> group_by;
  std::optional<std::string> account;
  std::optional<JournalRange> range;
  std::optional<json::Value> filter;
  std::optional<std::string> sort;
  std::optional<bool> ascending;
  friend bool operator==(const JournalView&, const JournalView&) = default;
};
const json::Record& json_decl(json::Tag<JournalView>);

struct UiShowAreaInput {
  UiArea area = UiArea::desk;
  std::optional<std::string> item;
  std::optional<JournalView> journal;
  std::optional<MarketsView> markets;
};
const json::Record& json_decl(json::Tag<UiShowAreaInput>);

struct UiShowAreaOutput {
  UiArea area = UiArea::desk;
  std::optional<UiArea> previous;  // none: no area was shown before
};
const json::Record& json_decl(json::Tag<UiShowAreaOutput>);

struct UiShowWorkspaceInput {
  std::string layout_id;
};
const json::Record& json_decl(json::Tag<UiShowWorkspaceInput>);

struct UiShowWorkspaceOutput {
  std::string layout_id;
  std::optional<std::string> previous;  // none: the default workspace
};
const json::Record& json_decl(json::Tag<UiShowWorkspaceOutput>);

// What workspace.apply_preset applies: an arrangement, a story (a new workspace) or a reset.
enum class WorkspacePreset { one, two_h, two_v, three, four, six, trade, scalp, analyse, review, reset };
const json::Enum& json_decl(json::Tag<WorkspacePreset>);

// ---- Tiles ----

enum class TilePlace { centre, left, right, bottom, floating, popout };
const json::Enum& json_decl(json::Tag<TilePlace>);

// One tile as the saved dock holds it. `kind` stays the dock's own text, a kind of
// another build included.
struct TileInfo {
  std::string tile_id;
  std::string kind;
  std::string title;
  TilePlace place = TilePlace::centre;
  bool visible = false;
  std::optional<std::string> group;  // none: in its own window, or no saved tree yet
  json::Value params;
  friend bool operator==(const TileInfo&, const TileInfo&) = default;
};
const json::Record& json_decl(json::Tag<TileInfo>);

struct WorkspaceTilesOutput {
  std::string layout_id;
  std::uint64_t revision = 0;
  std::vector<TileInfo> tiles;
  std::vector<TilePlace> collapsed;
};
const json::Record& json_decl(json::Tag<WorkspaceTilesOutput>);

struct WorkspaceListTilesInput {
  std::optional<std::string> layout_id;
};
const json::Record& json_decl(json::Tag<WorkspaceListTilesInput>);

// A tile by its id, or by its kind.
struct WorkspaceTileInput {
  std::optional<std::string> tile_id;
  std::optional<OpenTileKind> kind;
  std::optional<std::string> layout_id;
};
const json::Record& json_decl(json::Tag<WorkspaceTileInput>);

struct WorkspaceMoveTileInput {
  std::optional<std::string> tile_id;
  std::optional<OpenTileKind> kind;
  TilePlace to = TilePlace::centre;
  std::optional<std::string> layout_id;
};
const json::Record& json_decl(json::Tag<WorkspaceMoveTileInput>);

struct WorkspaceSetViewInput {
  std::optional<bool> left;
  std::optional<bool> right;
  std::optional<bool> bottom;
  std::optional<bool> share_interval;
  std::optional<bool> focus;
  std::optional<std::string> layout_id;
};
const json::Record& json_decl(json::Tag<WorkspaceSetViewInput>);

struct WorkspaceMaximizeTileInput {
  std::optional<std::string> tile_id;
  std::optional<OpenTileKind> kind;
  std::optional<bool> restore;
  std::optional<std::string> layout_id;
};
const json::Record& json_decl(json::Tag<WorkspaceMaximizeTileInput>);

struct WorkspaceApplyPresetInput {
  WorkspacePreset preset = WorkspacePreset::one;
  std::optional<std::string> layout_id;
};
const json::Record& json_decl(json::Tag<WorkspaceApplyPresetInput>);

struct WorkspaceSetTileSettingsInput {
  std::string tile_id;
  json::Value settings;
  std::optional<std::string> layout_id;
};
const json::Record& json_decl(json::Tag<WorkspaceSetTileSettingsInput>);

// `link` is carried as free text; the tool decides what it takes.
struct ChartSetLinkInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  std::optional<std::string> link;
  std::optional<bool> all;
};
const json::Record& json_decl(json::Tag<ChartSetLinkInput>);

// What a chart shows; the rules between the fields are the viewport edit's.
struct ChartSetViewportInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  std::optional<core::Timestamp> from;
  std::optional<core::Timestamp> to;
  std::optional<std::uint32_t> last_bars;
  std::optional<bool> fit_all;
  std::optional<double> price_min;
  std::optional<double> price_max;
  std::optional<bool> auto_scale;
};
const json::Record& json_decl(json::Tag<ChartSetViewportInput>);

// ---- Dock requests ----

enum class DockOp { close, focus, preset, settings, move, view, maximize, viewport, drawings, trade };
const json::Enum& json_decl(json::Tag<DockOp>);

// One change the desk is asked to make to a layout's dock. `id` is "op-" and the layout
// revision that stored it, or "area-markets" when the Markets area was shown instead.
// The fields an op does not use are none.
struct DockRequest {
  std::string id;
  DockOp op = DockOp::close;
  std::optional<std::string> tile_id;
  std::optional<OpenTileKind> kind;
  std::optional<WorkspacePreset> preset;
  std::optional<json::Value> settings;
  std::optional<TilePlace> place;
  friend bool operator==(const DockRequest&, const DockRequest&) = default;
};
const json::Record& json_decl(json::Tag<DockRequest>);

struct WorkspaceDockOutput {
  std::string layout_id;
  std::uint64_t revision = 0;
  DockRequest request;
};
const json::Record& json_decl(json::Tag<WorkspaceDockOutput>);

struct WorkspaceOpenTileOutput {
  std::string layout_id;
  std::uint64_t revision = 0;
  TileRequest request;
};
const json::Record& json_decl(json::Tag<WorkspaceOpenTileOutput>);

}  // namespace corvane::protocol
