#pragma once
// The one-line summaries of the chart-template, drawing-template and indicator-preset
// tools, worded from each tool's answer before it is written. Nouns stay plural for every
// count ("1 templates", "1 drawing templates", "1 presets"); a drawing kind reads as its
// JSON name with every "_" a space; " · " is a space, a middle dot and a space.
// Threading: pure functions.
#include <string>

#include "protocol/chart_tools.hpp"
#include "protocol/drawing_templates.hpp"
#include "protocol/drawing_tools.hpp"
#include "protocol/presets.hpp"
#include "protocol/templates.hpp"

namespace corvane::runtime::chart_stores {

// ---- chart templates ----
// "{n} templates · default {name}", or "… · no default" when there is no default or no
// template has its id: list, edit and delete.
std::string template_list_summary(const protocol::ChartTemplates& doc);
// "saved {name} · {n} indicators", or "replaced …".
std::string template_saved_summary(const protocol::ChartTemplateSavedOutput& out);

// ---- drawing templates ----
// "saved {name} · {kind}", or "replaced …".
std::string drawing_template_saved_summary(const protocol::DrawingTemplateSavedOutput& out);
// "{kind} {drawing id} on {tile}": the drawing a template was put on.
std::string drawing_template_applied_summary(const protocol::ChartDrawingOutput& out);
// "{n} drawing templates": list, rename and delete.
std::string drawing_templates_summary(const protocol::DrawingTemplates& doc);
// "new {kind} drawings: {template name}", or "…: built-in" without a template.
std::string drawing_default_summary(const protocol::DrawingDefaultOutput& out);

// ---- indicator presets ----
// "{n} presets · {m} defaults": list, edit, delete and set default.
std::string presets_summary(const protocol::IndicatorPresets& doc);
// "saved {name} · {indicator}", or "replaced …".
std::string preset_saved_summary(const protocol::ChartIndicatorPresetSavedOutput& out);

}  // namespace corvane::runtime::chart_stores
