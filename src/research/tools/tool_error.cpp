/*
 * Sorts a finished sentence by its wording alone, so rewording a message where it is made can
 * change the code its caller gets.
 */
#include "research/tools/tool_error.hpp"

#include <array>
#include <string_view>

namespace corvane::research {

host::ToolErrorInfo research_tool_error(std::string sentence) {
  using host::ToolErrorCode;
  constexpr std::array<std::string_view, 4> kMissing{"no study", "no run", "There is no level history", "No session"};
  ToolErrorCode code = ToolErrorCode::invalid_input;
  bool missing = false;
  // Case matters: "no run" matches but "No run" does not, while "No session" needs its capital.
  for (const std::string_view start : kMissing) missing = missing || sentence.starts_with(start);
  if (missing) {
    code = ToolErrorCode::not_found;
  } else if (sentence.find("ledger could not") != std::string::npos) {
    code = ToolErrorCode::internal;
  }
  return host::ToolErrorInfo(code, std::move(sentence));
}

}  // namespace corvane::research
