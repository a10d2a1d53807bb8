#pragma once
// Start-up moves of settings that older builds kept elsewhere: the layers of a new
// chart (ui.preferences newChartLayers -> chart.templates) and old level names in
// chart.levels (the older single watchlist moves in runtime/watchlists).
// Each reads stored values only, writes through Settings::set (validated, stored,
// published) and never fails the start: a failure is logged and the old data stays.
// Running them again finds nothing to do.
// Threading: run on the start-up task, one after the other, each awaited.
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "core/json/value.hpp"
#include "runtime/settings/settings.hpp"

namespace corvane::runtime::settings {

// chart.levels rewritten onto level keys; none when the value is not an object or
// nothing moves.
std::optional<core::json::Value> migrate_chart_levels(const core::json::Value& levels);

boost::asio::awaitable<void> move_new_chart_layers(Settings& settings);
boost::asio::awaitable<void> move_level_keys(Settings& settings);

}  // namespace corvane::runtime::settings
