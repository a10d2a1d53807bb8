#pragma once
// How one tool call of a session's agent program shows in its transcript: the events made
// from what the MCP server reports around the call. The program's own stream is not read
// for calls: every call of an agent reaches the runtime over MCP, and the server's report
// is the one account of it (the stream only says that a tool runs). Pure functions, safe
// from any thread; AgentService::on_call_started and on_call_finished append what they
// give.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "agent/event.hpp"
#include "core/json/value.hpp"
#include "host/call_record.hpp"
#include "host/tool_spec.hpp"

namespace corvane::agent {

// Bounds of the compact JSON text of a call's input and of its output in the transcript.
inline constexpr std::size_t kCallArgsBytes = 8'000;
inline constexpr std::size_t kCallResultBytes = 4'000;

// `text` when it has at most `max_bytes` bytes; else its first `max_bytes` bytes, cut back
// to the start of the character that crosses the bound, and "…".
std::string cut_call_text(std::string_view text, std::size_t max_bytes);

// `args` is the input itself while its compact text fits; else the cut text as a string.
ToolCallStarted call_started_event(std::string call_id, std::string tool, host::ToolRisk risk,
                                   const core::json::Value& input);
// `result` only for an ok call with an output: its compact text, cut.
ToolCallFinished call_finished_event(std::string call_id, std::string tool, host::ToolRisk risk,
                                     const host::CallResult& result);
// The approval a pending call now waits for; none when the result names no approval.
std::optional<ApprovalRequested> approval_event(std::string tool, host::ToolRisk risk,
                                                const host::CallResult& result);
// The card an ok call's output object holds in its member "card"; none when there is no
// such member or it does not read as a card.
std::optional<CardEvent> card_event(const host::CallResult& result);

}  // namespace corvane::agent
