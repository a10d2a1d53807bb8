#pragma once
// An analyst turn in the analytics service's AI-observability form: one "$ai_trace",
// one "$ai_generation" (the model's part) and one "$ai_span" per tool call the agent
// made during the turn, tied together by the trace id; spans hang under the trace.
// Plain functions; safe from any thread.
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "agent/turn_summary.hpp"
#include "core/json/value.hpp"
#include "host/call_record.hpp"

namespace corvane::runtime::telemetry {

// One tool call an agent session made since its last finished turn.
struct ToolCallSpan {
  std::string tool;
  double latency = 0.0;  // seconds; 0 when the call has no duration
  host::ToolCallStatus status = host::ToolCallStatus::running;
};

inline constexpr std::size_t kAiErrorChars = 200;

struct AiEvent {
  std::string name;
  core::json::Value properties;  // before the common ones
};

// The events of one turn, in the order trace, generation, spans. `new_id` makes each
// trace and span id (a version 7 UUID in the runtime).
std::vector<AiEvent> ai_trace_events(const corvane::agent::TurnSummary& turn, std::span<const ToolCallSpan> spans,
                                     const std::function<std::string()>& new_id);

// The analytics name of the model's vendor: "anthropic" for "claude-code", "openai" for
// "codex", else the provider id itself.
std::string_view ai_provider(std::string_view provider);

}  // namespace corvane::runtime::telemetry
