#pragma once
// The catalogue of the workspace module's tools as data: one entry per tool, in the
// module's order of registration, with every text its callers read (title, activity
// label, description) byte for byte and every setting the invoker and the listings
// follow. Each tool's ToolSpec is built from its entry and from nothing else.
// Threading: constants.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "host/tool_spec.hpp"

namespace corvane::runtime::layout {

// What a tool needs of the module to be registered at all.
enum class CatalogueGroup : std::uint8_t {
  always,
  templates,          // the chart-template store
  drawing_templates,  // the drawing-template store
  presets,            // the indicator-preset store
  settings,           // the settings service
};

struct CatalogueEntry {
  std::string_view name;
  std::string_view title;
  std::string_view activity_label;  // empty: none
  host::ToolRisk risk = host::ToolRisk::read;
  CatalogueGroup group = CatalogueGroup::always;
  std::optional<bool> idempotent;  // none: true exactly for read tools
  bool hidden = false;
  bool user_only = false;
  bool always_ask = false;  // asks the user for every call not the user's, whatever the caller's mode
  bool quiet = false;
  std::optional<host::ToolRateLimit> rate_limit;
  std::string_view invalidates;  // empty: none
  std::string_view result_view;  // empty: none
  std::uint64_t timeout_ms = 30000;
  std::string_view description;
};

// Every entry, in the order the module registers them.
std::span<const CatalogueEntry> workspace_catalogue();
// The entry of a tool; none for a name the catalogue does not hold.
const CatalogueEntry* catalogue_entry(std::string_view name);
// The place of a tool in the order of registration; the catalogue's size when it is absent.
std::size_t catalogue_place(std::string_view name);
// The ToolSpec of a catalogued tool (asserts that the catalogue holds it).
host::ToolSpec catalogue_spec(std::string_view name);
host::ToolSpec spec_of(const CatalogueEntry& entry);

}  // namespace corvane::runtime::layout
