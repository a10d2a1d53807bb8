#pragma once
// The journal's tool catalogue: one static table of its 35 tools in registration order
// (name, title, risk, the description callers read) and the one registration loop that
// turns each row whose handler exists into a tool of category "journal". A row without
// a maker is passed over; the first refusal of the registry ends the loop with its error.
// Threading: the table is constant; registration runs on the start-up path.
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/tool.hpp"
#include "host/tool_registry.hpp"
#include "host/tool_spec.hpp"

namespace corvane::journal {

struct JournalToolRow {
  std::string_view name;
  std::string_view title;
  host::ToolRisk risk = host::ToolRisk::read;
  std::string_view description;
};

// The 35 rows.
std::span<const JournalToolRow> journal_tool_rows();

// The row's spec: the constructor's defaults, the row's description, category "journal".
host::ToolSpec journal_tool_spec(const JournalToolRow& row);

// Builds a row's tool from its spec.
using JournalToolMaker = std::function<std::shared_ptr<host::Tool>(host::ToolSpec)>;
using JournalToolMakers = std::map<std::string, JournalToolMaker, std::less<>>;

std::expected<void, host::RegisterError> register_journal_tools(host::ToolRegistry& registry,
                                                                std::span<const JournalToolRow> rows,
                                                                const JournalToolMakers& makers);

}  // namespace corvane::journal
