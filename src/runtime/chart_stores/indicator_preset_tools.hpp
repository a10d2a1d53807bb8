#pragma once
// The indicator-preset tools that read and change the chart.indicatorPresets document:
// chart.list_indicator_presets, chart.save_indicator_preset, chart.apply_indicator_preset,
// chart.edit_indicator_preset, chart.delete_indicator_preset and chart.set_indicator_default.
// The changing ones hold the preset store's lock from their read of the document to its
// write; a layer's settings are read from a copy of the chart first, outside the lock.
// Applying only reads the document and runs chart.update_layer's edit, never under the
// store's lock.
//
// Threading: the tools are shared read-only and may run on any thread.
#include <memory>
#include <vector>

#include "host/tool.hpp"
#include "runtime/chart_stores/chart_stores.hpp"

namespace corvane::runtime::chart_stores {

// The tools in registration order: list, save, apply, edit, delete, set default.
std::vector<std::shared_ptr<host::Tool>> make_indicator_preset_tools(std::shared_ptr<IndicatorPresetStore> store);

}  // namespace corvane::runtime::chart_stores
