#pragma once
// The catalogue of the twelve research tools, in registration order: each tool's name,
// title, risk, activity label, call timeout and the description an AI caller reads (its
// own text, and for four of them the ledger preamble after one space). Category
// `research`, idempotent exactly for the read tools, userOnly false, no icon or result
// view: what `ToolSpec::make` gives. Plain data, safe from any thread.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/tool_spec.hpp"

namespace corvane::research {

struct ResearchToolEntry {
  std::string_view name;
  std::string_view title;
  host::ToolRisk risk;
  std::string_view activity_label;
  std::uint64_t timeout_ms;
  bool preamble;  // the description ends with the ledger preamble
};

extern const std::array<ResearchToolEntry, 12> kResearchTools;

// The ledger preamble that four descriptions end with (753 characters).
std::string_view ledger_preamble();
// The tool's whole description.
std::string research_tool_description(std::string_view name);
// The spec of the research tool of that name; asserts that it is one of the twelve.
host::ToolSpec research_tool_spec(std::string_view name);

}  // namespace corvane::research
