#pragma once
// The report `feedback.send` files: its id and time, and the checks and cleaning that turn
// what the user wrote into the report that leaves (every text redacted with the user's
// account identifiers, cut to its bound; the picture checked, kept as given).
// Pure functions (the id reads the system's randomness): safe from any thread.
#include <span>
#include <string>
#include <string_view>
#include <expected>

#include "core/time.hpp"
#include "host/tool_error.hpp"
#include "protocol/feedback.hpp"
#include "runtime/cloud/cloud_records.hpp"

namespace corvane::runtime::feedback {

// The bounds of a report: characters of its texts, steps and facts kept, the picture's
// bytes. A write-up's draft keeps the title and step bounds too.
inline constexpr std::size_t kUserTextChars = 8000;
inline constexpr std::size_t kTitleChars = 200;
inline constexpr std::size_t kStepChars = 500;
inline constexpr std::size_t kReportSteps = 20;
inline constexpr std::size_t kReportFacts = 20;
inline constexpr std::size_t kScreenshotBytes = 8 * 1024 * 1024;

// "fb-" and the last 12 hex digits of a fresh random UUID.
std::string new_report_id();

// The decoded size of standard base64 text with its "=" fill, or none when the text is
// not that (another alphabet, a missing or misplaced fill, white space).
std::optional<std::size_t> strict_base64_size(std::string_view text);

// The report, or invalid_input: "the report is longer than 8000 characters", "the report
// is empty", "the screenshot is not a PNG or JPEG", "the screenshot is not base64", "the
// screenshot is larger than 8 MB".
std::expected<cloud::FeedbackReport, host::ToolErrorInfo> build_report(const protocol::FeedbackSendInput& input,
                                                                      std::string id, core::Timestamp created_at,
                                                                      std::span<const std::string> ids);

}  // namespace corvane::runtime::feedback
