#pragma once
// The five chart-template tools: chart.list_templates, chart.save_template,
// chart.apply_template, chart.edit_template and chart.delete_template. Save, edit and delete
// hold the chart-template store's lock from their read of the document to its write; list
// and apply read without it. Saving reads a copy of the chart; applying is one layout edit
// (reason chart.apply_template) and never holds the store's lock with it.
//
// Threading: the tools are shared read-only and may run on any thread.
#include <memory>
#include <string>
#include <vector>

#include "host/tool.hpp"
#include "runtime/chart_stores/chart_store_summaries.hpp"
#include "runtime/chart_stores/chart_stores.hpp"

namespace corvane::runtime::chart_stores {

// The tools in registration order: list, save, apply, edit, delete.
std::vector<std::shared_ptr<host::Tool>> make_chart_template_tools(std::shared_ptr<ChartTemplateStore> store);

}  // namespace corvane::runtime::chart_stores
