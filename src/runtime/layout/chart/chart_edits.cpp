/*
 * Helpers for the chart tools: some find a chart on the layout being edited, others shape the
 * answer, the refusal or the ownership.
 */
#include "runtime/layout/chart/chart_edits.hpp"

#include <fmt/format.h>

namespace corvane::runtime::layout {

// The view points into the caller's string, which must outlive it; a temporary argument would
// leave it dangling.
std::optional<std::string_view> tile_view(const std::optional<std::string>& tile_id) {
  if (!tile_id) return std::nullopt;
  return std::string_view(*tile_id);
}

ToolErrorInfo invalid_input(std::string_view message) {
  return ToolErrorInfo(host::ToolErrorCode::invalid_input, std::string(message));
}

// The pointer leads into the given layout itself, so writes through it change that layout; it must
// not be kept beyond the edit.
Answer<ChartState*> target_chart(Layout& layout, std::optional<std::string_view> tile_id) {
  auto tile = resolve_chart_id(layout, tile_id);
  if (!tile) return std::unexpected(std::move(tile).error());
  return &layout.charts.at(*tile);
}

Answer<protocol::ChartChangeOutput> chart_by_id(const Layout& layout, std::string_view tile_id) {
  auto it = layout.charts.find(std::string(tile_id));
  if (it == layout.charts.end())
    return std::unexpected(ToolErrorInfo(host::ToolErrorCode::not_found, fmt::format("no chart tile {}", tile_id)));
  return protocol::ChartChangeOutput{layout.id, layout.revision, it->second};
}

PlacedBy placed_by(const core::Origin& origin) {
  if (origin.is_user()) return {protocol::OverlayNamespace::user, std::nullopt};
  // The user's branch leaves the session empty even though user marks are stored the same way.
  if (const auto* agent = origin.agent()) return {protocol::OverlayNamespace::agent, agent->session_id};
  return {protocol::OverlayNamespace::agent, std::nullopt};
}

}  // namespace corvane::runtime::layout
