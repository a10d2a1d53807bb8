#pragma once
// The facts a feedback report carries and the rules every feedback text follows: the
// cleaning of a fact before it leaves the runtime, the order of
// the identifiers that redaction replaces, and the lines of the build, the system, the
// account, the order and protect events and the recent problems.
// Pure functions: safe from any thread.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounts.hpp"
#include "core/limits.hpp"
#include "core/time.hpp"
#include "host/call_record.hpp"
#include "protocol/feedback.hpp"
#include "runtime/recent_problems.hpp"

namespace corvane::runtime::feedback {

// The runtime's own version, as the build line names it.
std::string_view runtime_version();

// What redaction receives as the user's account identifiers: trimmed, those under 3
// characters dropped, longest (in bytes) first with ties in their order, repeats dropped.
std::vector<std::string> order_identifiers(std::span<const std::string> seen);

// The fact as it may leave: key trimmed and lower-cased (none when it is empty, over 40
// bytes, not begun by a letter or holding anything but a-z, 0-9, "." and "_"); label,
// value and detail redacted with `ids` and cut to 60, 500 and 40000 characters; an empty
// detail becomes none.
std::optional<protocol::FeedbackItem> clean_item(const protocol::FeedbackItem& item, std::span<const std::string> ids);

// "Corvane 0.2.0 (abc1234) · runtime 0.1.0".
std::string build_line(const protocol::FeedbackApp& app);
// "Linux · x86_64", then " · desktop app" or " · browser" for those shells exactly.
std::string system_line(const protocol::FeedbackApp& app);

// "Paper", "Rithmic", "Test connection" or "Other".
std::string_view broker_label(std::string_view broker_id);
// "Paper", "Broker simulation", "Evaluation", "Funded" or "Live".
std::string_view environment_word(core::Environment environment);
std::string_view bracket_sentence(bool per_entry);
// The trading lock as a sentence, its end in UTC minutes.
std::string lock_sentence(core::LockKind kind, core::Timestamp until);
// The identifiers of the listed accounts that are not paper: id, display name, the part
// after the id's first ":" and the masked reference, in listing order.
std::vector<std::string> account_identifiers(std::span<const core::TradingAccount> accounts);

// The eleven order tools whose audited calls are order and protect events.
std::span<const std::string> order_event_tools();

// Whether an event on `event` belongs to the chart of `asked`: each cut at its first ".",
// " " or ":" and upper-cased; equal, or the longer is the shorter and one month code with
// one or two digits (NQ matches NQZ6 and NQZ25, NQ.CME matches NQZ6.CME).
bool instrument_matches(std::string_view asked, std::string_view event);

// The instrument an audited call acts on: its input's "instrument", else its "orderId"
// through `lookup`.
template <class Lookup>
std::optional<std::string> call_instrument(const host::ToolCallRecord& call, Lookup&& lookup);
std::optional<std::string> input_instrument(const host::ToolCallRecord& call);
std::optional<std::string> input_order_id(const host::ToolCallRecord& call);

// One event line: time, tool, origin word, status and the input's order fields joined
// with two spaces, then " — " and the summary, and " — refused: " and the error.
std::string order_event_line(const host::ToolCallRecord& call, const std::optional<std::string>& instrument);

// Calls newest first in, the kept lines oldest first out: calls waiting for approval are
// skipped, and with a chart instrument only the calls on it stay; at most 50.
struct EventCall {
  host::ToolCallRecord call;
  std::optional<std::string> instrument;
};
std::vector<std::string> order_event_lines(std::span<const EventCall> newest_first,
                                           const std::optional<std::string>& chart);
// "None", "The last one" or "The last 12", then " on " and the chart instrument.
std::string order_events_value(std::size_t lines, const std::optional<std::string>& chart);

// "None since Corvane started", "1 since Corvane started", "The last 7 since ...".
std::string errors_value(std::size_t lines);

}  // namespace corvane::runtime::feedback

template <class Lookup>
std::optional<std::string> corvane::runtime::feedback::call_instrument(const host::ToolCallRecord& call,
                                                                       Lookup&& lookup) {
  if (auto on = input_instrument(call)) return on;
  if (auto order = input_order_id(call)) return lookup(*order);
  return std::nullopt;
}
