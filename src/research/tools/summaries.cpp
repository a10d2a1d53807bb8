/*
 * Joins a name or a verdict word to one value per line; a verdict other than qualified or lead
 * reads as "Rejected".
 */
#include "research/tools/summaries.hpp"

#include <charconv>

namespace corvane::research {

std::string save_summary(const Study& study) {
  return study.name + " \u00b7 generation " + std::to_string(study.generation);
}

std::string run_summary(const RunDigest& run) {
  std::string_view word = "Rejected";
  if (run.verdict == Verdict::qualified) word = "Qualified";
  if (run.verdict == Verdict::lead) word = "Lead";
  return std::string(word) + ": " + run.reason;
}

std::string signal_summary(const StudySignal& signal) {
  // The shortest digits that read back, in fixed notation: no exponent, no ".0".
  char digits[400];
  // The longest double in fixed notation needs fewer than 400 characters, so the result's error
  // code is not read.
  const auto written = std::to_chars(digits, digits + sizeof digits, signal.position, std::chars_format::fixed);
  return signal.name + ": " + std::string(digits, written.ptr);
}

}  // namespace corvane::research
