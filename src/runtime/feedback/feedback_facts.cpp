/*
 * Turns raw runtime values into the short texts of a feedback report and cleans them before they
 * leave. The line builders put in what their input holds and redact nothing; clean_item is the
 * step that redacts and cuts, so their output has to pass through it. Audited calls go through
 * input_text and order_event_line into order_event_lines, which filters and caps them.
 * account_identifiers gathers what must be hidden, and order_identifiers puts it in the order
 * redaction receives.
 */
#include "runtime/feedback/feedback_facts.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include <date/date.h>
#include <fmt/format.h>

#include "core/json/value.hpp"
#include "core/text.hpp"
#include "core/unicode_space.hpp"
#include "core/version.hpp"
#include "runtime/redact_text.hpp"

namespace corvane::runtime::feedback {

namespace json = core::json;

namespace {

constexpr std::size_t kLabelChars = 60;
constexpr std::size_t kValueChars = 500;
constexpr std::size_t kDetailChars = 40000;
constexpr std::size_t kKeyBytes = 40;
constexpr std::size_t kEventLines = 50;

std::optional<std::string> clean_key(std::string_view raw) {
  std::string key = core::ascii_lower(core::trim_unicode_space(raw));
  if (key.empty() || key.size() > kKeyBytes || key[0] < 'a' || key[0] > 'z') return std::nullopt;
  for (char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    if (!ok) return std::nullopt;
  }
  return key;
}

std::string utc_millis(core::Timestamp at) {
  // Floors to whole milliseconds, so a time before 1970 also rounds towards the past. With a
  // millisecond time point %S prints three decimals: 1500000000 ns gives 1970-01-01 00:00:01.500Z.
  const date::sys_time<std::chrono::milliseconds> t{
      std::chrono::floor<std::chrono::milliseconds>(std::chrono::nanoseconds(at.ns))};
  return date::format("%Y-%m-%d %H:%M:%S", t) + "Z";
}

// The text an input value shows in an event line, or none.
std::optional<std::string> value_text(std::string_view key, const json::Value& v) {
  // A true flag shows as its own name, so reduceOnly=true prints reduceOnly; a false flag prints
  // nothing, the same as a missing one.
  if (v.is_bool()) return v.as_bool() ? std::optional<std::string>(std::string(key)) : std::nullopt;
  if (v.is_number()) return json::print(v);
  if (v.is_string() && !v.as_string().empty()) return v.as_string();
  return std::nullopt;
}

std::optional<std::string> input_text(const host::ToolCallRecord& call, std::string_view key) {
  if (!call.input.is_object()) return std::nullopt;
  const auto* v = call.input.find(key);
  if (!v) return std::nullopt;
  return value_text(key, *v);
}

// The root of an instrument text: up to its first ".", " " or ":", upper-cased.
std::string instrument_root(std::string_view text) {
  const auto cut = text.find_first_of(". :");
  return core::ascii_upper(text.substr(0, cut));
}

bool is_month_code(char c) { return std::string_view("FGHJKMNQUVXZ").find(c) != std::string_view::npos; }

std::string_view origin_word(const core::Origin& origin) {
  if (origin.agent()) return "analyst";
  if (origin.external()) return "mcp client";
  return "trader";
}

}  // namespace

std::string_view runtime_version() { return core::kVersion; }

std::vector<std::string> order_identifiers(std::span<const std::string> seen) {
  std::vector<std::string> ids;
  for (const auto& id : seen) {
    auto trimmed = core::trim_unicode_space(id);
    // Counted in characters, not bytes, so a name in a multi-byte script is judged like an ASCII
    // one. An identifier of one or two characters would match inside ordinary words and numbers.
    if (core::utf8_char_count(trimmed) >= 3) ids.emplace_back(trimmed);
  }
  // A shorter identifier can be part of a longer one, as 12345 is of rithmic:12345; with the
  // longer first, it can be replaced whole before its part is looked for.
  std::stable_sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::optional<protocol::FeedbackItem> clean_item(const protocol::FeedbackItem& item, std::span<const std::string> ids) {
  auto key = clean_key(item.key);
  if (!key) return std::nullopt;
  protocol::FeedbackItem out;
  out.key = std::move(*key);
  // Redaction comes before the cut, here and in the fields below. Cut first, an identifier that
  // crosses the 60th character of a label would lose its tail, no longer match and leave its first
  // part readable.
  out.label = core::ellipsize(redact_text(ids, item.label), kLabelChars);
  out.value = core::ellipsize(redact_text(ids, item.value), kValueChars);
  if (item.detail) {
    auto detail = core::ellipsize(redact_text(ids, *item.detail), kDetailChars);
    if (!detail.empty()) out.detail = std::move(detail);
  }
  return out;
}

std::string build_line(const protocol::FeedbackApp& app) {
  const auto own = runtime_version();
  std::string line = "Corvane ";
  line += app.version.empty() ? own : std::string_view(app.version);
  if (app.commit && !app.commit->empty()) line += " (" + *app.commit + ")";
  if (!app.version.empty() && app.version != own) line += fmt::format(" · runtime {}", own);
  return line;
}

std::string system_line(const protocol::FeedbackApp& app) {
#if defined(__x86_64__)
  std::string line = "Linux · x86_64";
#elif defined(__aarch64__)
  std::string line = "Linux · aarch64";
#else
#error "name this processor's architecture for feedback reports"
#endif
  if (app.shell == "desktop") line += " · desktop app";
  else if (app.shell == "browser") line += " · browser";
  return line;
}

std::string_view broker_label(std::string_view broker_id) {
  const auto id = core::ascii_lower(broker_id);
  // Tested from the top, so the first match wins: rithmic-paper is Paper, not Rithmic, and a mock
  // id with paper in it is Paper too.
  if (id.find("paper") != std::string::npos) return "Paper";
  if (id.starts_with("rithmic")) return "Rithmic";
  if (id.starts_with("mock") || id.find("fake") != std::string::npos) return "Test connection";
  return "Other";
}

std::string_view environment_word(core::Environment environment) {
  switch (environment) {
    case core::Environment::paper: return "Paper";
    case core::Environment::sim: return "Broker simulation";
    case core::Environment::eval: return "Evaluation";
    case core::Environment::funded: return "Funded";
    case core::Environment::live: return "Live";
  }
  return "Live";
}

std::string_view bracket_sentence(bool per_entry) {
  return per_entry ? "Per entry: each entry keeps its own stop and target"
                   : "Grow: one stop and one target for the whole position";
}

std::string lock_sentence(core::LockKind kind, core::Timestamp until) {
  // Rounds down to the minute: a lock that ends at 14:30:59 reads 14:30Z.
  const date::sys_time<std::chrono::minutes> end{
      std::chrono::floor<std::chrono::minutes>(std::chrono::nanoseconds(until.ns))};
  const auto when = date::format("%Y-%m-%d %H:%M", end) + "Z";
  if (kind == core::LockKind::manual)
    return "Locked by the trader: entries refused until " + when + "; exits, stops and targets work";
  return "Daily loss limit reached: entries refused until " + when + "; exits work";
}

std::vector<std::string> account_identifiers(std::span<const core::TradingAccount> accounts) {
  std::vector<std::string> ids;
  for (const auto& a : accounts) {
    if (a.environment == core::Environment::paper) continue;
    const std::string id(a.id.text());
    ids.push_back(id);
    ids.push_back(a.display_name);
    // Cuts at the first colon only: rithmic:ABC:1 adds ABC:1. An empty display name may go in
    // above; order_identifiers drops it later for its length.
    if (auto colon = id.find(':'); colon != std::string::npos) ids.push_back(id.substr(colon + 1));
    if (a.external_ref_masked) ids.push_back(*a.external_ref_masked);
  }
  return ids;
}

std::span<const std::string> order_event_tools() {
  // Static because the returned span points into the array; a local one would be gone when the
  // caller reads it.
  static const std::array<std::string, 11> tools{"orders.submit",         "orders.create_draft", "orders.modify",
                                                 "orders.cancel",         "orders.cancel_all",   "orders.flatten",
                                                 "orders.merge_brackets", "orders.breakeven",    "orders.reverse",
                                                 "orders.protect",        "orders.copy"};
  return tools;
}

bool instrument_matches(std::string_view asked, std::string_view event) {
  const auto a = instrument_root(asked);
  const auto b = instrument_root(event);
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  // Only the longer root may carry the month code, whichever side it is on. NQ against NQZ25
  // leaves Z25, a month letter and two digits, so they match. NQZ2 against NQZ25 leaves 5, which
  // is too short, so two different contracts do not. Differing roots of equal length fail
  // starts_with.
  const auto& longer = a.size() > b.size() ? a : b;
  const auto& shorter = a.size() > b.size() ? b : a;
  if (!longer.starts_with(shorter)) return false;
  const std::string_view rest = std::string_view(longer).substr(shorter.size());
  if (rest.size() < 2 || rest.size() > 3 || !is_month_code(rest[0])) return false;
  return std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> input_instrument(const host::ToolCallRecord& call) { return input_text(call, "instrument"); }
std::optional<std::string> input_order_id(const host::ToolCallRecord& call) { return input_text(call, "orderId"); }

std::string order_event_line(const host::ToolCallRecord& call, const std::optional<std::string>& instrument) {
  std::vector<std::string> parts{utc_millis(call.started_at), call.tool, std::string(origin_word(call.origin)),
                                 std::string(host::tool_call_status_text(call.status))};
  // The list fixes the order of the fields, whatever order the input holds them in; a field that
  // is absent, empty, an object or an array is skipped and leaves no gap.
  for (std::string_view key : {"side", "qty", "orderType", "limitPrice", "stopPrice", "tif", "reduceOnly", "mode"}) {
    auto text = input_text(call, key);
    if (!text) continue;
    // Drops the five letters of Price, so a limitPrice of 21000.25 prints limit=21000.25 and the
    // two prices stay apart in the line.
    if (key == "limitPrice" || key == "stopPrice")
      parts.push_back(fmt::format("{}={}", key.substr(0, key.size() - 5), *text));
    else
      parts.push_back(std::move(*text));
  }
  if (call.input.is_object()) {
    if (const auto* steps = call.input.find("steps"); steps && steps->is_array())
      parts.push_back(fmt::format("{} steps", steps->as_array().size()));
  }
  if (instrument) parts.push_back(*instrument);
  std::string line = fmt::format("{}", fmt::join(parts, "  "));
  if (call.summary && !call.summary->empty()) line += " — " + *call.summary;
  if (call.error) line += " — refused: " + call.error->message;
  return line;
}

std::vector<std::string> order_event_lines(std::span<const EventCall> newest_first,
                                           const std::optional<std::string>& chart) {
  std::vector<std::string> lines;
  for (const auto& e : newest_first) {
    // Counts kept lines, not calls read, so skipped calls take no place among the 50. The input is
    // newest first, so stopping here keeps the newest; the reverse below then puts the oldest on
    // top.
    if (lines.size() == kEventLines) break;
    if (e.call.status == host::ToolCallStatus::pending_approval) continue;
    if (chart && !(e.instrument && instrument_matches(*chart, *e.instrument))) continue;
    lines.push_back(order_event_line(e.call, e.instrument));
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

std::string order_events_value(std::size_t lines, const std::optional<std::string>& chart) {
  std::string value = lines == 0 ? "None" : lines == 1 ? "The last one" : fmt::format("The last {}", lines);
  if (chart) value += " on " + *chart;
  return value;
}

std::string errors_value(std::size_t lines) {
  if (lines == 0) return "None since Corvane started";
  if (lines == 1) return "1 since Corvane started";
  return fmt::format("The last {} since Corvane started", lines);
}

}  // namespace corvane::runtime::feedback
