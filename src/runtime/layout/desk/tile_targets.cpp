/*
 * Reads tile kinds out of a saved dock value and turns a caller's tileId or kind into a
 * TileTarget. The kind look-ups all go through panel_kind_and_params, so placeholder panels and
 * alias names read alike for every caller. read_tile_target holds the rules common to all tools,
 * and the two resolvers add their own demand that a tile named by kind be open. A dock without a
 * usable panels object gives null or none, and the demand for an open tile is then dropped.
 */
#include "runtime/layout/desk/tile_targets.hpp"

#include <fmt/format.h>

#include "core/json/declare.hpp"
#include "core/text.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using host::ToolErrorCode;
using protocol::OpenTileKind;

namespace {

// ---- messages ----
constexpr std::string_view kOneOfThem = "name the tile by tileId or by kind, one of them";
constexpr std::string_view kNoTile = "no tile {} in {} (workspace.list_tiles lists them)";
constexpr std::string_view kNoneOpen = "no {} is open in {}";
constexpr std::string_view kNoneOpenToOpen = "no {} is open in {}: workspace.open_tile opens one";

ToolErrorInfo refused(ToolErrorCode code, std::string text) { return ToolErrorInfo(code, std::move(text)); }

// Tests for an object first, so look-ups can be made on a value of any type. The pointer aims into
// `v` and is good only while `v` is alive and unchanged.
const json::Value* member(const json::Value& v, std::string_view key) { return v.is_object() ? v.find(key) : nullptr; }

}  // namespace

// An empty `panels` object is not null: a saved dock with no tiles still counts as saved, and an
// unknown id is refused against it.
const json::Object* dock_panels(const json::Value& dock) {
  const auto* panels = member(dock, "panels");
  return panels && panels->is_object() ? &panels->as_object() : nullptr;
}

PanelKind panel_kind_and_params(const json::Value& panel) {
  const auto* component = member(panel, "contentComponent");
  std::string name = component && component->is_string() ? component->as_string() : std::string();
  const auto* params = member(panel, "params");
  json::Value kept = params ? *params : json::Value();
  if (name == "unknown-tile")
    if (const auto* original = member(kept, "originalComponent"); original && original->is_string()) {
      // Both `original` and `original_params` point into `kept`. The name is therefore copied out
      // before `kept` is replaced, and the conditional builds a new value before the assignment
      // starts.
      name = original->as_string();
      const auto* original_params = kept.find("originalParams");
      kept = original_params ? *original_params : json::Value();
    }
  // Done after the unwrapping, so the original name of an unknown-tile panel is mapped too. A
  // panel without a text component ends up with an empty kind.
  if (auto kind = protocol::tile_kind_from_name(name)) name = std::string(json::word_of(*kind));
  return PanelKind{std::move(name), std::move(kept)};
}

std::string dock_panel_kind(const json::Value& panel) { return panel_kind_and_params(panel).kind; }

std::optional<std::string> dock_tile_kind(const json::Value& dock, std::string_view panel_id) {
  const auto* panels = dock_panels(dock);
  if (!panels) return std::nullopt;
  const auto* panel = panels->find(panel_id);
  if (!panel) return std::nullopt;
  return dock_panel_kind(*panel);
}

bool dock_has_kind(const json::Value& dock, OpenTileKind kind) {
  const auto* panels = dock_panels(dock);
  if (!panels) return false;
  const std::string_view word = json::word_of(kind);
  // Comparing words is enough because dock_panel_kind has already mapped aliases; a compare with
  // the raw component would miss a "watchlist" panel when asked for markets.
  for (const auto& [id, panel] : *panels)
    if (dock_panel_kind(panel) == word) return true;
  return false;
}

std::string_view tile_kind_label(OpenTileKind kind) {
  // There is no default case, so a compiler can warn when a new kind has no label; the return
  // after the switch covers a value outside the enumerators.
  switch (kind) {
    case OpenTileKind::chart: return "chart";
    case OpenTileKind::trade: return "Trade";
    case OpenTileKind::analyst: return "the analyst";
    case OpenTileKind::markets: return "Markets";
    case OpenTileKind::positions: return "Positions";
    case OpenTileKind::accounts: return "Accounts";
    case OpenTileKind::alerts: return "Alerts";
    case OpenTileKind::dom: return "DOM";
    case OpenTileKind::tape: return "time & sales";
    case OpenTileKind::journal: return "the journal";
    case OpenTileKind::indicators: return "the indicators";
    case OpenTileKind::copy: return "the trade copier";
  }
  return "tile";
}

Answer<TileTarget> read_tile_target(const Layout& layout, const std::optional<std::string>& tile_id,
                                    std::optional<OpenTileKind> kind) {
  std::optional<std::string> id;
  if (tile_id) {
    auto trimmed = core::trim_unicode_whitespace(*tile_id);
    if (!trimmed.empty()) id = std::string(trimmed);
  }
  // One test refuses both wrong forms: id and kind both given, or neither.
  if (id.has_value() == kind.has_value())
    return std::unexpected(refused(ToolErrorCode::invalid_input, std::string(kOneOfThem)));
  if (kind) {
    if (*kind == OpenTileKind::markets)
      return std::unexpected(refused(ToolErrorCode::invalid_input, std::string(kMarketsIsAnArea)));
    // An empty tile_id tells the resolvers that the tile was named by kind and that nothing has
    // yet checked whether one is open.
    return TileTarget{std::nullopt, kind};
  }
  const auto panel_kind = dock_tile_kind(layout.dock, *id);
  const bool chart = layout.charts.contains(*id);
  if (!chart && !panel_kind && dock_panels(layout.dock))
    return std::unexpected(refused(ToolErrorCode::not_found, fmt::format(fmt::runtime(kNoTile), *id, layout.id)));
  std::optional<OpenTileKind> found;
  if (panel_kind) found = protocol::tile_kind_from_name(*panel_kind);
  // The earlier Markets test sees only a kind given by the caller; this one catches an id that
  // leads to a Markets panel.
  if (found == OpenTileKind::markets)
    return std::unexpected(refused(ToolErrorCode::invalid_input, std::string(kMarketsIsAnArea)));
  // Reached with nothing found when the panel's name is no known kind or there is no panel. An id
  // that is no chart either keeps an empty kind, and the target carries the id alone.
  if (!found && chart) found = OpenTileKind::chart;
  return TileTarget{std::move(id), found};
}

Answer<TileTarget> resolve_tile_target(const Layout& layout, const std::optional<std::string>& tile_id,
                                       std::optional<OpenTileKind> kind) {
  auto target = read_tile_target(layout, tile_id, kind);
  if (!target) return target;
  // Without the dock_panels test, a dock that was never saved would make every DOM look closed.
  // Other kinds pass even when none is open.
  if (!target->tile_id && (target->kind == OpenTileKind::dom || target->kind == OpenTileKind::tape) &&
      dock_panels(layout.dock) && !dock_has_kind(layout.dock, *target->kind))
    return std::unexpected(refused(ToolErrorCode::not_found, fmt::format(fmt::runtime(kNoneOpenToOpen),
                                                                         tile_kind_label(*target->kind), layout.id)));
  return target;
}

Answer<TileTarget> resolve_tile_to_close(const Layout& layout, const std::optional<std::string>& tile_id,
                                         std::optional<OpenTileKind> kind) {
  auto target = read_tile_target(layout, tile_id, kind);
  if (!target) return target;
  // Chart is exempt. On a dock whose only panel is a chart, the kind positions gives not_found,
  // while the kind chart gives a target with no id.
  if (!target->tile_id && target->kind && *target->kind != OpenTileKind::chart && dock_panels(layout.dock) &&
      !dock_has_kind(layout.dock, *target->kind))
    return std::unexpected(refused(ToolErrorCode::not_found, fmt::format(fmt::runtime(kNoneOpen),
                                                                         tile_kind_label(*target->kind), layout.id)));
  return target;
}

}  // namespace corvane::runtime::layout
