/*
 * Turns a trader's feedback into text for an agent, and the agent's free-form reply into a
 * WriteUp. write_up_prompt builds the request that goes with the fixed instruction, and
 * parse_write_up reads what comes back. Both pass their text through redact_text with the caller's
 * ids, so the note is redacted on the way out and the agent's wording again on the way in. Nothing
 * is kept between calls except the JSON declaration of the answer.
 */
#include "runtime/feedback/write_up.hpp"

#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/text.hpp"
#include "core/unicode_space.hpp"
#include "runtime/feedback/feedback_facts.hpp"
#include "runtime/feedback/feedback_report.hpp"
#include "runtime/report_text.hpp"
#include "runtime/redact_text.hpp"

namespace corvane::runtime::feedback {

namespace json = core::json;

namespace {

// The cut applies to the detail of one fact at a time, so the whole prompt still grows with the
// number of facts.
constexpr std::size_t kPromptDetailChars = 6000;

// The answer's object; every key may be left out.
struct Drafted {
  std::string title;
  // Steps, expected and actual stay raw JSON, because an agent may answer with a list, a number or
  // null where text was asked for; value_text flattens them afterwards.
  std::vector<json::Value> steps;
  json::Value expected;
  json::Value actual;
};

const json::Record& json_decl(json::Tag<Drafted>) {
  // Built on the first call and kept for the life of the process, which is what makes returning a
  // reference valid.
  static const json::Record r = json::record<Drafted>("Drafted")
                                    .field("title", &Drafted::title)
                                    .defaulted()
                                    .field("steps", &Drafted::steps)
                                    .defaulted()
                                    .field("expected", &Drafted::expected)
                                    .defaulted()
                                    .field("actual", &Drafted::actual)
                                    .defaulted();
  return r;
}

// Null is empty, a string itself, an array its elements joined by spaces, anything else
// its compact JSON.
std::string value_text(const json::Value& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return v.as_string();
  if (v.is_array()) {
    std::string out;
    bool first = true;
    for (const auto& e : v.as_array()) {
      // The flag, not an empty `out`, decides the separator, so a null element still gets its
      // space: ["a", null, ["b", "c"]] gives "a", two spaces, then "b c".
      if (!first) out += ' ';
      out += value_text(e);
      first = false;
    }
    return out;
  }
  return json::print(v);
}


}  // namespace

std::string_view write_up_instruction() {
  return "You write up a trader's feedback about Corvane, a trading app, for its team. You get the trader's note and "
         "facts Corvane attached (its version, the account kind, the protect mode, the focused chart, the latest order "
         "and protect events, recent runtime errors). Do not call any tool. Use only the note and the facts; do not "
         "invent events, prices or numbers, and never write account numbers, names, hosts or credentials. Answer with "
         "one JSON object and nothing else: {\"title\": a short title (under 80 characters), \"steps\": an array of "
         "short steps to reproduce, \"expected\": what the trader expected, \"actual\": what happened}. For an idea, "
         "steps are how the trader would use it, expected is what they want and actual is what Corvane does today. "
         "Write plainly, in the trader's language.";
}

std::string write_up_prompt(const protocol::FeedbackWriteUpInput& input, std::span<const std::string> ids) {
  std::string prompt = "Kind: ";
  prompt += protocol::feedback_kind_name(input.kind);
  prompt += "\n\nThe trader's note:\n";
  prompt += redact_text(ids, core::trim_unicode_space(input.text));
  prompt += "\n\nFacts Corvane attached:\n";
  for (const auto& item : input.context) {
    auto fact = clean_item(item, ids);
    // A fact that clean_item gives nothing for leaves no line in the prompt.
    if (!fact) continue;
    prompt += "- " + fact->label + ": " + fact->value + "\n";
    if (fact->detail) prompt += "```text\n" + core::first_chars(*fact->detail, kPromptDetailChars) + "\n```\n";
  }
  return prompt;
}

std::optional<WriteUp> parse_write_up(std::string_view answer, std::span<const std::string> ids) {
  // Prose or a code fence around the object is skipped: in `Sure: {"title":"x"} ok` the braces are
  // at 6 and 18, so 13 characters are read. A stray brace in the prose widens the span, and the
  // JSON read then decides.
  const auto open = answer.find('{');
  const auto close = answer.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  auto drafted = json::from_text<Drafted>(answer.substr(open, close - open + 1));
  if (!drafted) return std::nullopt;
  WriteUp up;
  // Redaction comes before the cut, here and below; cutting first could split an id so that it no
  // longer matches.
  up.title = core::ellipsize(redact_text(ids, drafted->title), kTitleChars);
  if (up.title.empty()) return std::nullopt;
  for (const auto& step : drafted->steps) {
    // The limit counts steps kept, not steps read, so blank ones do not use up places.
    if (up.steps.size() == kReportSteps) break;
    auto text = core::ellipsize(redact_text(ids, value_text(step)), kStepChars);
    if (!text.empty()) up.steps.push_back(std::move(text));
  }
  // Empty text is accepted for expected and actual; only the title is required.
  up.expected = core::ellipsize(redact_text(ids, value_text(drafted->expected)), runtime::kReportTextChars);
  up.actual = core::ellipsize(redact_text(ids, value_text(drafted->actual)), runtime::kReportTextChars);
  return up;
}

}  // namespace corvane::runtime::feedback
