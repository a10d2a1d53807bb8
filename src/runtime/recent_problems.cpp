/*
 * Formats a kept problem as one line of text: UTC time, level, target and message.
 */
#include "runtime/recent_problems.hpp"

#include <chrono>

#include <date/date.h>

namespace corvane::runtime {

std::string_view problem_level_text(ProblemLevel level) { return level == ProblemLevel::error ? "ERROR" : "WARN"; }

std::string recent_problem_line(const RecentProblem& problem) {
  // The millisecond precision of this type makes %S print three decimals; floor turns 1,999,999 ns
  // into 1 ms.
  const date::sys_time<std::chrono::milliseconds> at{
      std::chrono::floor<std::chrono::milliseconds>(std::chrono::nanoseconds(problem.at.ns))};
  std::string line = date::format("%Y-%m-%d %H:%M:%S", at);
  line += "Z ";
  line += problem_level_text(problem.level);
  line += ' ';
  line += problem.target;
  line += ": ";
  line += problem.text;
  return line;
}

}  // namespace corvane::runtime
