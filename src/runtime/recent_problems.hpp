#pragma once
// One kept problem of the runtime (a warning of its own code or an error of any code, as
// the logging saw it) and the line a feedback report shows for it:
//   2026-03-07 09:05:03.045Z WARN corvane_market::hub: rithmic reconnect failed
// The time is UTC with its milliseconds truncated; nothing is quoted, padded, cut or
// redacted here (the report redacts its texts as a whole). Pure: safe from any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/time.hpp"

namespace corvane::runtime {

enum class ProblemLevel : std::uint8_t { warn, error };

// "WARN" or "ERROR".
std::string_view problem_level_text(ProblemLevel level);

struct RecentProblem {
  std::string target;  // the module path that logged it ("corvane_market::hub")
  std::string text;    // the message followed by its other fields
  ProblemLevel level = ProblemLevel::warn;
  core::Timestamp at;
};

std::string recent_problem_line(const RecentProblem& problem);

}  // namespace corvane::runtime
