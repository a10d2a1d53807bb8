#pragma once
// The chart tools that change what a chart shows (its instrument, timeframe or print
// bars, hours and chart type) and which layers it draws. Each changing tool edits the
// layout through LayoutService::edit with its own name as the reason, so a change is
// numbered, tracked as unsaved, stored and announced on `layout` like every other;
// a refusal changes nothing. The look-ups at the market router (an instrument, a
// connection's history and footprint data) run before the edit lock is taken.
// chart.list_layer_kinds only reads.
// Threading: the functions may run on any task; the service protects itself.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/origin.hpp"
#include "host/tool_registry.hpp"
#include "protocol/chart_tools.hpp"
#include "runtime/layout/layout_service.hpp"

namespace corvane::runtime::layout {

using protocol::ChartChangeOutput;

// ---- chart settings (chart_setting_tools.cpp) ----
boost::asio::awaitable<Answer<ChartChangeOutput>> set_symbol(std::shared_ptr<LayoutService> service,
                                                             protocol::ChartSetSymbolInput input, core::Origin origin);
boost::asio::awaitable<Answer<ChartChangeOutput>> set_timeframe(std::shared_ptr<LayoutService> service,
                                                                protocol::ChartSetTimeframeInput input,
                                                                core::Origin origin);
boost::asio::awaitable<Answer<ChartChangeOutput>> set_hours(std::shared_ptr<LayoutService> service,
                                                            protocol::ChartSetHoursInput input, core::Origin origin);
boost::asio::awaitable<Answer<ChartChangeOutput>> set_chart_type(std::shared_ptr<LayoutService> service,
                                                                 protocol::ChartSetChartTypeInput input,
                                                                 core::Origin origin);

// Whether interval syncing is on: the dock's `corvane.syncInterval` is the boolean true.
bool sync_interval_on(const core::json::Value& dock);
// Whether a connection with these capabilities has history bars of `tf`: the timeframe
// itself, or its unit's base (1s, 1m for minutes and hours, 1D) is listed.
bool offers_history(const core::MarketCapabilities& caps, const core::Timeframe& tf);

// ---- layers (layer_tools.cpp) ----
// The params a new layer of a kind starts from: the user's saved default with the given
// params merged over it; none when the kind has no saved default.
using NewLayerParams = std::function<boost::asio::awaitable<std::optional<core::json::Value>>(
    protocol::LayerKind, std::optional<core::json::Value>)>;

boost::asio::awaitable<Answer<protocol::LayerKindsOutput>> list_layer_kinds(std::shared_ptr<LayoutService> service,
                                                                            protocol::LayerKindsInput input,
                                                                            core::Origin origin);
boost::asio::awaitable<Answer<ChartChangeOutput>> add_layer(std::shared_ptr<LayoutService> service,
                                                            protocol::ChartAddLayerInput input, core::Origin origin,
                                                            NewLayerParams defaults = {});
boost::asio::awaitable<Answer<ChartChangeOutput>> update_layer(std::shared_ptr<LayoutService> service,
                                                               protocol::ChartUpdateLayerInput input,
                                                               core::Origin origin);
boost::asio::awaitable<Answer<protocol::RemovedOutput>> remove_layer(std::shared_ptr<LayoutService> service,
                                                                     protocol::ChartRemoveLayerInput input,
                                                                     core::Origin origin);


// ---- registration (chart_tool_registry.cpp) ----
// The symbol, timeframe, type, hours and layer tools, for the module to register in its
// order; chart.add_layer starts from `defaults` when given.
std::vector<std::shared_ptr<host::Tool>> chart_setting_tools(const std::shared_ptr<LayoutService>& service,
                                                             NewLayerParams defaults = {});

}  // namespace corvane::runtime::layout
