/*
 * Looks up the texts of error codes, builds errors from JSON failures, shortens messages that
 * quote long input texts and declares the JSON form of the code and the error. One table, indexed
 * by the numeric value of the code, feeds both lookups and the JSON enumeration, so the word a
 * client reads and the name in a message come from the same row. Shortening runs in a fixed order:
 * gather the long texts of the input, replace them in the message, then cap the message.
 */
#include "host/tool_error.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

namespace corvane::host {

namespace json = core::json;

namespace {
struct CodeWords {
  std::string_view text;
  std::string_view name;
};
// The rows must stand in the order of ToolErrorCode, because the enum value is the index: timeout
// is 10 and finds the eleventh row. A new code needs its row at the same position and a larger
// array size.
constexpr std::array<CodeWords, 14> kCodes = {{
    {"unknown_tool", "UnknownTool"},
    {"invalid_input", "InvalidInput"},
    {"not_found", "NotFound"},
    {"unavailable", "Unavailable"},
    {"unsupported", "Unsupported"},
    {"permission_denied", "PermissionDenied"},
    {"rate_limited", "RateLimited"},
    {"loop_guard", "LoopGuard"},
    {"conflict", "Conflict"},
    {"stale", "Stale"},
    {"timeout", "Timeout"},
    {"outcome_unknown", "OutcomeUnknown"},
    {"rejected", "Rejected"},
    {"internal", "Internal"},
}};
}  // namespace

std::string_view tool_error_code_text(ToolErrorCode code) {
  return kCodes[static_cast<std::size_t>(code)].text;
}

std::string_view tool_error_code_name(ToolErrorCode code) {
  return kCodes[static_cast<std::size_t>(code)].name;
}

ToolErrorInfo ToolErrorInfo::from_json_error(const json::Error& error) {
  return ToolErrorInfo(ToolErrorCode::invalid_input, error.to_string());
}

namespace detail {
ToolErrorInfo unreadable_input(const json::Error& error) {
  return ToolErrorInfo(ToolErrorCode::invalid_input, "invalid input: " + error.to_string());
}
ToolErrorInfo unwritable_output(const json::Error& error) {
  return ToolErrorInfo(ToolErrorCode::internal, "output serialization failed: " + error.to_string());
}

namespace {
// The texts (strings and keys, at any depth) of an input longer than a message quotes.
void long_texts(const json::Value& v, std::vector<std::string_view>& out) {
  const auto keep = [&](std::string_view t) {
    // size() counts bytes, so this first test only spares short texts the call; clipped() then
    // decides, and a text it returns unchanged needs no replacing.
    if (t.size() > json::msg::kQuotedChars && json::msg::clipped(t) != t) out.push_back(t);
  };
  if (v.is_string()) {
    keep(v.as_string());
  } else if (v.is_array()) {
    for (const auto& e : v.as_array()) long_texts(e, out);
  } else if (v.is_object()) {
    for (const auto& [k, e] : v.as_object()) {
      keep(k);
      long_texts(e, out);
    }
  }
}

// At most `n` bytes of `text`, cut where a character starts.
std::size_t cut_at(std::string_view text, std::size_t n) {
  // Returning here also keeps text[n] in range for the loop. With n = 4096 inside a three-byte
  // character that starts at byte 4095, the loop steps back once and the whole character is
  // dropped.
  if (n >= text.size()) return text.size();
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) --n;
  return n;
}
}  // namespace

ToolErrorInfo quoting_input_briefly(ToolErrorInfo error, const json::Value& input) {
  // Views into the strings of `input`, not copies, so `input` must stay unchanged until the loop
  // below is done.
  std::vector<std::string_view> texts;
  long_texts(input, texts);
  // The longest first, so that a text quoted inside a longer one is found whole.
  std::sort(texts.begin(), texts.end(), [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  std::string& m = error.message;
  for (std::string_view t : texts) {
    if (t.size() > m.size()) continue;
    const std::string brief = json::msg::clipped(t);
    // The search goes on behind the inserted brief text, so a replacement is not itself searched
    // again.
    for (auto at = m.find(t); at != std::string::npos; at = m.find(t, at + brief.size())) m.replace(at, t.size(), brief);
  }
  // Capping comes last: shortened quotes may already have brought the message under the limit, and
  // a cut made earlier could split a quoted text so that find() misses it.
  if (m.size() > kMaxErrorBytes) {
    m.resize(cut_at(m, kMaxErrorBytes));
    m += "\u2026";
  }
  return error;
}
}  // namespace detail

std::string ToolErrorInfo::to_string() const {
  return fmt::format("{}: {}", tool_error_code_name(code), message);
}

const json::Enum& json_decl(json::Tag<ToolErrorCode>) {
  // Built once, on the first call; later calls return the same object.
  static const json::Enum e = [] {
    auto b = json::enumeration<ToolErrorCode>("ToolErrorCode", "Why a tool call failed or was refused.");
    for (std::size_t i = 0; i < kCodes.size(); ++i)
      b.word(static_cast<ToolErrorCode>(i), std::string(kCodes[i].text));
    return json::Enum(b.take_spec());
  }();
  return e;
}

const json::Record& json_decl(json::Tag<ToolErrorInfo>) {
  static const json::Record r =
      json::record<ToolErrorInfo>("ToolErrorInfo", "The error of a failed or refused tool call.")
          .field("code", &ToolErrorInfo::code, "What kind of failure it is.")
          .field("message", &ToolErrorInfo::message, "What went wrong, in plain words.")
          .field("details", &ToolErrorInfo::details, "Further facts about the failure, or null.")
          .field("retryable", &ToolErrorInfo::retryable, "Whether the same call may succeed later.");
  return r;
}

}  // namespace corvane::host
