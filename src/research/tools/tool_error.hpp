#pragma once
// How a research failure, one plain sentence, becomes a tool error: the sentence as the
// message, no details, not retryable, and the code picked from it by byte comparisons in
// this order: it begins "no study", "no run", "There is no level history" or "No session"
// (not_found); it holds "ledger could not" anywhere (internal); anything else
// (invalid_input). Pure function, safe from any thread.
#include <string>

#include "host/tool_error.hpp"

namespace corvane::research {

host::ToolErrorInfo research_tool_error(std::string sentence);

}  // namespace corvane::research
