/*
 * Redacts one optional text, then shortens it.
 */
#include "runtime/report_text.hpp"

#include "core/text.hpp"

namespace corvane::runtime {

std::optional<std::string> clean_report_text(const ReportRedactor& redact, const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string cleaned = core::ellipsize(redact(*text), kReportTextChars);
  // Tested after both steps, so a text they reduce to nothing becomes none.
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

}  // namespace corvane::runtime
