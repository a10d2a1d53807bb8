#pragma once
// The cleaning of the free texts a user types into a feedback report: redacted first,
// so that no secret survives in part, then trimmed and cut to kReportTextChars
// characters with "…". Pure: safe from any thread.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::runtime {

inline constexpr std::size_t kReportTextChars = 2000;

// Replaces what the report must not carry (secrets, private names, account ids, the
// home path) by placeholders; the report's redaction context lives inside it.
using ReportRedactor = std::function<std::string(std::string_view)>;

// None for no text, and for a text that is empty once trimmed.
std::optional<std::string> clean_report_text(const ReportRedactor& redact, const std::optional<std::string>& text);

}  // namespace corvane::runtime
