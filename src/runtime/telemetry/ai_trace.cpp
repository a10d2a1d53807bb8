/*
 * Turns a finished turn's summary and its tool calls into analytics events, without sending them.
 * Small lambdas fill the properties that several events share, so the trace and the generation
 * cannot disagree about the turn. Ids are drawn in order: the trace's, the generation's, then one
 * per span, which makes five calls of new_id for three spans.
 */
#include "runtime/telemetry/ai_trace.hpp"

#include <cmath>

#include "core/text.hpp"

namespace corvane::runtime::telemetry {
using core::json::Value;

namespace {

std::string_view turn_end_text(corvane::agent::TurnEnd end) {
  switch (end) {
    case corvane::agent::TurnEnd::completed: return "completed";
    case corvane::agent::TurnEnd::interrupted: return "interrupted";
    case corvane::agent::TurnEnd::failed: return "failed";
    case corvane::agent::TurnEnd::loop_guard: return "loop_guard";
  }
  // Reached only by a value outside the enum's names. The switch has no default, so compilers can
  // warn when a new ending is not handled.
  return "completed";
}

// JSON has no NaN or infinity, so such a duration becomes null.
Value seconds_or_null(double seconds) { return std::isfinite(seconds) ? Value(seconds) : Value(); }

}  // namespace

std::string_view ai_provider(std::string_view provider) {
  if (provider == "claude-code") return "anthropic";
  if (provider == "codex") return "openai";
  // The view points into the caller's text here, so that text must outlive the result.
  return provider;
}

std::vector<AiEvent> ai_trace_events(const corvane::agent::TurnSummary& turn, std::span<const ToolCallSpan> spans,
                                     const std::function<std::string()>& new_id) {
  const std::string trace_id = new_id();
  // The count is taken as nanoseconds: 2,500,000,000 becomes 2.5 seconds.
  const double latency = static_cast<double>(turn.latency.count()) / 1e9;
  // Interrupted and loop_guard turns are not errors here, though `$ai_error` still carries any
  // error text they have.
  const bool failed = turn.turn_end == corvane::agent::TurnEnd::failed;
  const Value error = turn.error ? Value(core::first_chars(*turn.error, kAiErrorChars)) : Value();
  Value tools = Value::array();
  // Repeats stay in, in call order, so the list is as long as `tool_calls`.
  for (const auto& span : spans) tools.push_back(span.tool);

  auto common = [&] {
    Value props = Value::object();
    props["$ai_trace_id"] = trace_id;
    props["$ai_session_id"] = turn.session_id;
    props["agent_provider"] = turn.provider;
    return props;
  };
  // What the trace and the generation both tell of the turn.
  auto turn_facts = [&](Value& props) {
    props["$ai_latency"] = seconds_or_null(latency);
    props["$ai_is_error"] = failed;
    props["$ai_error"] = error;
  };
  auto turn_counts = [&](Value& props) {
    props["turn_end"] = std::string(turn_end_text(turn.turn_end));
    props["tool_calls"] = static_cast<std::uint64_t>(spans.size());
    props["tools_called"] = tools;
  };

  std::vector<AiEvent> out;
  out.reserve(2 + spans.size());

  Value trace = common();
  trace["$ai_span_name"] = "analyst turn";
  turn_facts(trace);
  turn_counts(trace);
  out.push_back({"$ai_trace", std::move(trace)});

  Value generation = common();
  generation["$ai_parent_id"] = trace_id;
  generation["$ai_span_id"] = new_id();
  generation["$ai_span_name"] = "model";
  generation["$ai_provider"] = std::string(ai_provider(turn.provider));
  generation["$ai_model"] = turn.model ? Value(*turn.model) : Value();
  turn_facts(generation);
  generation["effort"] = turn.effort ? Value(*turn.effort) : Value();
  turn_counts(generation);
  // Without usage the token keys are left out altogether, unlike the model and the effort, which
  // are sent as null.
  if (turn.usage) {
    generation["$ai_input_tokens"] = turn.usage->input;
    generation["$ai_output_tokens"] = turn.usage->output;
    generation["$ai_cache_read_input_tokens"] = turn.usage->cache_read;
    generation["$ai_reasoning_tokens"] = turn.usage->reasoning;
  }
  out.push_back({"$ai_generation", std::move(generation)});

  for (const auto& span : spans) {
    Value props = common();
    props["$ai_parent_id"] = trace_id;
    props["$ai_span_id"] = new_id();
    props["$ai_span_name"] = span.tool;
    props["$ai_latency"] = seconds_or_null(span.latency);
    // Any status but ok counts as an error, including the default `running`; `outcome` keeps the
    // exact status.
    props["$ai_is_error"] = span.status != host::ToolCallStatus::ok;
    props["outcome"] = std::string(host::tool_call_status_text(span.status));
    out.push_back({"$ai_span", std::move(props)});
  }
  return out;
}

}  // namespace corvane::runtime::telemetry
