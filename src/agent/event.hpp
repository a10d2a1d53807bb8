/*
 * Defines the value types of a session's event log and declares the JSON descriptor for each of
 * them. Small parts such as plan steps and content blocks are nested in the event shapes, the
 * shapes are the alternatives of one std::variant, and the envelope adds the log position around
 * it. Because the variant's order gives each shape its index, a new shape goes at the end and must
 * also be added to the union and the name table in the source file.
 */
#pragma once
// What happens in an analyst session, as its log keeps it: an `AgentEvent` (16 shapes,
// tagged by `type`) wrapped in an `AgentEventEnvelope` that names the session, the
// event's place in the session's gapless log, its time and its turn. The envelope is
// what the topic `agent.session` carries and what `agent_events.body` stores verbatim.
// Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/ids.hpp"
#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "core/time.hpp"
#include "host/approval.hpp"
#include "host/card.hpp"
#include "host/tool_error.hpp"
#include "host/tool_spec.hpp"
#include "protocol/agent/sessions.hpp"
#include "protocol/tool_outcome.hpp"

namespace corvane::agent {

namespace json = core::json;

enum class StepStatus : std::uint8_t { pending, in_progress, done, failed };
// Tag<T> brings the namespace of T into argument-dependent lookup, so an unqualified json_decl
// call in another namespace finds these overloads. They have to stay in this namespace for that.
const json::Enum& json_decl(json::Tag<StepStatus>);
enum class AgentActivity : std::uint8_t { idle, thinking, running_tool, writing };
const json::Enum& json_decl(json::Tag<AgentActivity>);
// A new enumerator also needs a word in the json_decl of this enum.
enum class TurnEnd : std::uint8_t { completed, interrupted, failed, loop_guard };
const json::Enum& json_decl(json::Tag<TurnEnd>);

struct ContentBlock {
  // The default is measured, so code that builds a block of another kind has to set this itself.
  protocol::Epistemic kind = protocol::Epistemic::measured;
  std::optional<std::string> title;
  std::string text;
  std::optional<std::string> source_call_id;
  // A vector of pairs keeps the display order and allows the same label twice, which a map would
  // not.
  std::vector<std::pair<std::string, std::string>> rows;  // label, value; written also when empty
  friend bool operator==(const ContentBlock&, const ContentBlock&) = default;
};
const json::Record& json_decl(json::Tag<ContentBlock>);

struct PlanStep {
  std::string text;
  StepStatus status = StepStatus::pending;
  friend bool operator==(const PlanStep&, const PlanStep&) = default;
};
const json::Record& json_decl(json::Tag<PlanStep>);

struct Suggestion {
  std::string label;
  std::string tool;
  // A json::Value, because the shape of the input depends on the tool named beside it.
  json::Value input;
  friend bool operator==(const Suggestion&, const Suggestion&) = default;
};
const json::Record& json_decl(json::Tag<Suggestion>);

// The shapes, in the order of the variant (a reader's shape index follows it).
struct UserMessage {
  std::string text;
  std::vector<protocol::Attachment> attachments;
  friend bool operator==(const UserMessage&, const UserMessage&) = default;
};
struct AssistantDelta {
  std::string message_id;
  std::string text;
  friend bool operator==(const AssistantDelta&, const AssistantDelta&) = default;
};
struct AssistantMessage {
  std::string message_id;
  std::string text;
  std::vector<ContentBlock> blocks;
  friend bool operator==(const AssistantMessage&, const AssistantMessage&) = default;
};
struct ReasoningSummary {
  std::string text;
  // None means that no duration is known, which differs from a measured 0.
  std::optional<double> duration_ms;
  friend bool operator==(const ReasoningSummary&, const ReasoningSummary&) = default;
};
struct Plan {
  // A step has no id, so its position in this list is the only thing that tells two steps with
  // equal text and status apart.
  std::vector<PlanStep> steps;
  friend bool operator==(const Plan&, const Plan&) = default;
};
struct ToolCallStarted {
  std::string call_id;
  std::string tool;
  // The default is read, so a call with any other risk must set it explicitly; the same holds for
  // ToolCallFinished.
  host::ToolRisk risk = host::ToolRisk::read;
  json::Value args;
  std::optional<std::string> title;
  friend bool operator==(const ToolCallStarted&, const ToolCallStarted&) = default;
};
// `duration_ms` is written as null when it is not finite; `result` is left out when none.
struct ToolCallFinished {
  std::string call_id;
  std::string tool;
  host::ToolRisk risk = host::ToolRisk::read;
  // The default is ok, so a producer reporting any other outcome must set it; filling in error
  // alone leaves the outcome at ok.
  protocol::ToolOutcome outcome = protocol::ToolOutcome::ok;
  std::optional<std::string> result_summary;
  std::vector<std::string> artifact_refs;
  // Equality compares this member as a double, so an event whose duration is NaN is not equal even
  // to its own copy.
  double duration_ms = 0;
  std::optional<host::ToolErrorInfo> error;
  std::optional<std::string> result;
  friend bool operator==(const ToolCallFinished&, const ToolCallFinished&) = default;
};
struct ApprovalRequested {
  std::string approval_id;
  std::optional<std::string> draft_id;
  std::string tool;
  host::ApprovalKind kind = host::ApprovalKind::modify;
  friend bool operator==(const ApprovalRequested&, const ApprovalRequested&) = default;
};
struct ApprovalResolved {
  std::string approval_id;
  // The default is approved, so whoever builds this event must set the status for every other
  // answer.
  host::ApprovalStatus status = host::ApprovalStatus::approved;
  friend bool operator==(const ApprovalResolved&, const ApprovalResolved&) = default;
};
struct Artifact {
  std::string artifact_id;
  std::string kind;
  std::string title;
  // None says there is no data at all, which is distinct from holding a json::Value, whatever that
  // value contains.
  std::optional<json::Value> data;
  friend bool operator==(const Artifact&, const Artifact&) = default;
};
struct Status {
  AgentActivity state = AgentActivity::idle;
  std::optional<std::string> text;
  // Unset is distinct from 0, so progress that is unknown need not be written as a number.
  std::optional<std::uint32_t> step;
  std::optional<std::uint32_t> total_steps;
  friend bool operator==(const Status&, const Status&) = default;
};
// `code` is free text, not only the tool error codes.
struct Error {
  std::string code;
  std::string message;
  bool retryable = false;
  friend bool operator==(const Error&, const Error&) = default;
};
struct TurnStarted {
  std::string turn_id;
  friend bool operator==(const TurnStarted&, const TurnStarted&) = default;
};
struct TurnFinished {
  std::string turn_id;
  TurnEnd end = TurnEnd::completed;
  double duration_ms = 0;
  std::uint32_t tool_calls = 0;
  friend bool operator==(const TurnFinished&, const TurnFinished&) = default;
};
struct CardEvent {
  // This struct declares no operator==, unlike the other shapes. Comparing two AgentEvent values
  // with == therefore does not compile, since std::variant needs equality for every alternative;
  // tests and callers compare the held shapes instead.
  host::Card card;
};
struct Suggestions {
  std::vector<Suggestion> items;
  friend bool operator==(const Suggestions&, const Suggestions&) = default;
};

using AgentEvent = std::variant<UserMessage, AssistantDelta, AssistantMessage, ReasoningSummary, Plan, ToolCallStarted,
                                ToolCallFinished, ApprovalRequested, ApprovalResolved, Artifact, Status, Error,
                                TurnStarted, TurnFinished, CardEvent, Suggestions>;

// The `type` tag of an event ("user_message", ...), as the `agent_events.type` column keeps it.
std::string_view event_type(const AgentEvent& event);

struct AgentEventEnvelope {
  core::SessionId session_id;
  // Positions in the log start at 1, so the default 0 marks an envelope that has not been given
  // its place.
  std::uint64_t seq = 0;
  core::Timestamp ts;
  // Optional because an event need not belong to a turn.
  std::optional<std::string> turn_id;
  // A default-built envelope holds an empty UserMessage, the variant's first alternative, and not
  // an empty state. Set the event before use, or it reads as a real message with no text.
  AgentEvent event;
};

const json::Record& json_decl(json::Tag<UserMessage>);
const json::Record& json_decl(json::Tag<AssistantDelta>);
const json::Record& json_decl(json::Tag<AssistantMessage>);
const json::Record& json_decl(json::Tag<ReasoningSummary>);
const json::Record& json_decl(json::Tag<Plan>);
const json::Record& json_decl(json::Tag<ToolCallStarted>);
const json::Record& json_decl(json::Tag<ToolCallFinished>);
const json::Record& json_decl(json::Tag<ApprovalRequested>);
const json::Record& json_decl(json::Tag<ApprovalResolved>);
const json::Record& json_decl(json::Tag<Artifact>);
const json::Record& json_decl(json::Tag<Status>);
const json::Record& json_decl(json::Tag<Error>);
const json::Record& json_decl(json::Tag<TurnStarted>);
const json::Record& json_decl(json::Tag<TurnFinished>);
const json::Record& json_decl(json::Tag<CardEvent>);
const json::Record& json_decl(json::Tag<Suggestions>);
// AgentEvent is an alias of std::variant, yet lookup still reaches this overload, because the
// namespaces of the variant's own template arguments count as well.
const json::Union& json_decl(json::Tag<AgentEvent>);
const json::Record& json_decl(json::Tag<AgentEventEnvelope>);

}  // namespace corvane::agent
