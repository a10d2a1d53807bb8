/*
 * Turns the input of a send into the report that leaves, or into an invalid_input refusal, and
 * makes the report ids. The checks run in order (text length, title, picture) and return at the
 * first failure, before any steps, texts or facts are cleaned. The functions here share no state;
 * the caller supplies the id, the creation time and the identifiers to redact.
 */
#include "runtime/feedback/feedback_report.hpp"

#include <array>

#include "core/generated_id.hpp"
#include "core/text.hpp"
#include "core/unicode_space.hpp"
#include "runtime/feedback/feedback_facts.hpp"
#include "runtime/redact_text.hpp"
#include "runtime/report_text.hpp"

namespace corvane::runtime::feedback {

namespace {

constexpr std::size_t kLineTitleChars = 80;
constexpr std::size_t kVersionChars = 64;

host::ToolErrorInfo refused(std::string message) { return host::ToolErrorInfo::invalid_input(std::move(message)); }

// The first line of `text` that is not blank, trimmed.
std::optional<std::string> first_line(std::string_view text) {
  // Blank lines are passed over: "\r\n  Foo \nbar" gives "Foo", since the first line is empty once
  // its "\r" is gone.
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto trimmed = core::trim_unicode_space(line); !trimmed.empty()) return std::string(trimmed);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

bool is_b64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string new_report_id() {
  const auto uuid = core::random_uuid_v4();
  // No randomness from the system: the time-ordered generator still gives a unique id.
  if (!uuid) return "fb-" + core::new_prefixed_id("").substr(20);
  return "fb-" + core::format_prefixed_id("", *uuid).substr(20);
}

// At most the last two characters count as fill; a "=" before them fails the alphabet check, so
// "A===" gives none. "QUI=" has 4 characters and a fill of 1, so 4 / 4 * 3 - 1 = 2 bytes. Empty
// text gives 0.
std::optional<std::size_t> strict_base64_size(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t fill = 0;
  if (!text.empty() && text.back() == '=') fill = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  for (std::size_t i = 0; i < text.size() - fill; ++i)
    if (!is_b64_char(text[i])) return std::nullopt;
  return text.size() / 4 * 3 - fill;
}

std::expected<cloud::FeedbackReport, host::ToolErrorInfo> build_report(const protocol::FeedbackSendInput& input,
                                                                      std::string id, core::Timestamp created_at,
                                                                      std::span<const std::string> ids) {
  // The lambda holds a view of the identifiers, not a copy, so it must not outlive this call.
  const ReportRedactor redact = [ids](std::string_view text) { return redact_text(ids, text); };
  cloud::FeedbackReport report;
  report.text = redact(core::trim_unicode_space(input.text));
  // The length is measured after redaction, on the text that would leave, and in characters rather
  // than bytes.
  if (core::utf8_char_count(report.text) > kUserTextChars)
    return std::unexpected(refused("the report is longer than 8000 characters"));

  // Redaction comes before the cut; the other way round, an identifier split by the bound would no
  // longer match and its first part would stay.
  if (input.title) report.title = core::ellipsize(redact(*input.title), kTitleChars);
  if (report.title.empty()) {
    auto line = first_line(report.text);
    if (!line) return std::unexpected(refused("the report is empty"));
    report.title = core::ellipsize(*line, kLineTitleChars);
  }

  if (input.screenshot) {
    const auto& shot = *input.screenshot;
    if (shot.type != "image/png" && shot.type != "image/jpeg")
      return std::unexpected(refused("the screenshot is not a PNG or JPEG"));
    auto size = strict_base64_size(shot.data);
    if (!size) return std::unexpected(refused("the screenshot is not base64"));
    if (*size > kScreenshotBytes) return std::unexpected(refused("the screenshot is larger than 8 MB"));
    report.screenshot = cloud::FeedbackScreenshot{shot.type, shot.data};
  }

  report.id = std::move(id);
  report.kind = protocol::feedback_kind_name(input.kind);
  for (const auto& step : input.steps) {
    // The bound counts the steps kept, so empty ones use up no place.
    if (report.steps.size() == kReportSteps) break;
    auto cleaned = core::ellipsize(redact(step), kStepChars);
    if (!cleaned.empty()) report.steps.push_back(std::move(cleaned));
  }
  // The two free texts: redacted, trimmed and cut, an empty one none.
  report.expected = clean_report_text(redact, input.expected);
  report.actual = clean_report_text(redact, input.actual);
  for (const auto& item : input.context) {
    if (report.context.size() == kReportFacts) break;
    auto cleaned = clean_item(item, ids);
    if (!cleaned) continue;
    report.context.push_back({std::move(cleaned->key), std::move(cleaned->label), std::move(cleaned->value),
                              std::move(cleaned->detail)});
  }
  report.written_up = input.written_up;
  report.app_version = core::ellipsize(input.app.version.empty() ? runtime_version() : input.app.version, kVersionChars);
  report.created_at = created_at.to_rfc3339();
  return report;
}

}  // namespace corvane::runtime::feedback
