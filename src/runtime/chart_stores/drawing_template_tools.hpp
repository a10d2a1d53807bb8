#pragma once
// The six drawing-template tools: chart.list_drawing_templates, chart.save_drawing_template,
// chart.apply_drawing_template, chart.set_default_drawing_template,
// chart.rename_drawing_template and chart.delete_drawing_template, over the drawing-template
// store. Save, set default, rename and delete hold the store's lock from their read of the
// documents to their last write; list and apply read without it. Apply changes the drawing
// through the drawing update's own layout edit and never holds the store's lock with it.
//
// Threading: the tools are shared read-only and may run on any thread.
#include <memory>
#include <vector>

#include "host/tool.hpp"
#include "runtime/chart_stores/chart_stores.hpp"

namespace corvane::runtime::chart_stores {

// The tools in their registration order: list, save, apply, set default, rename, delete.
std::vector<std::shared_ptr<host::Tool>> make_drawing_template_tools(std::shared_ptr<DrawingTemplateStore> store);

}  // namespace corvane::runtime::chart_stores
