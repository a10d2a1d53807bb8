#pragma once
// Small steps that the chart tools share inside their edits: the chart a change targets
// on the working copy, the answer built from a committed layout, and the owner a caller
// gives the drawings and annotations it places. Pure functions over values: safe from
// any thread.
#include <optional>
#include <string_view>

#include "core/ids.hpp"
#include "core/origin.hpp"
#include "protocol/chart_tools.hpp"
#include "protocol/drawings.hpp"
#include "runtime/layout/layout_service.hpp"

namespace corvane::runtime::layout {

// A tool input's optional tile id as the chart resolvers take it.
std::optional<std::string_view> tile_view(const std::optional<std::string>& tile_id);
// The refusal of a tool's own input check: invalid_input, no details, not retryable.
ToolErrorInfo invalid_input(std::string_view message);

// The chart `tile_id` names on the working copy (else the active chart, else the first),
// with resolve_chart_id's errors.
Answer<ChartState*> target_chart(Layout& layout, std::optional<std::string_view> tile_id);

// {layoutId, revision, chart} of a committed layout; not_found "no chart tile {id}".
Answer<protocol::ChartChangeOutput> chart_by_id(const Layout& layout, std::string_view tile_id);

// Who owns what a call places: the user's calls `user`; an agent's `agent` with its
// session; an outside client's `agent` without a session.
struct PlacedBy {
  protocol::OverlayNamespace namespace_ = protocol::OverlayNamespace::user;
  std::optional<core::SessionId> session_id;
};
PlacedBy placed_by(const core::Origin& origin);

}  // namespace corvane::runtime::layout
