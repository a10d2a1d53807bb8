/*
 * Builds the JSON descriptors of the session log types and gives the tag word of an event. A
 * caller picks a descriptor by the type inside json::Tag and gets a reference to a static local,
 * built on the first call and kept until the program ends. Enum descriptors pair enumerators with
 * words, record descriptors pair members with keys, and the union descriptor joins the event
 * shapes under their tags. Keys and words are what the log stores: renaming a C++ member leaves
 * the JSON alone, while editing a string changes the format for entries already written.
 */
#include "agent/event.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::agent {

// The parameter has no name because only its type matters: it selects this overload. The language
// guards the initialization of a static local, so threads that arrive together still share one
// descriptor, built once.
const json::Enum& json_decl(json::Tag<StepStatus>) {
  // The pairs are listed by hand and nothing in this function checks them against the enum, so a
  // new StepStatus needs a line here too. Words are tied to enumerators, not to their numbers, so
  // reordering the enum leaves them as they are.
  static const json::Enum e = json::enumeration<StepStatus>("StepStatus", "The state of one plan step.")
                                  .word(StepStatus::pending, "pending")
                                  .word(StepStatus::in_progress, "in_progress")
                                  .word(StepStatus::done, "done")
                                  .word(StepStatus::failed, "failed");
  return e;
}

const json::Enum& json_decl(json::Tag<AgentActivity>) {
  // These words reach the log through Status::state, so they are values of the key "state" and are
  // separate from the tag words of the union.
  static const json::Enum e = json::enumeration<AgentActivity>("AgentActivity", "What the analyst is doing.")
                                  .word(AgentActivity::idle, "idle")
                                  .word(AgentActivity::thinking, "thinking")
                                  .word(AgentActivity::running_tool, "running_tool")
                                  .word(AgentActivity::writing, "writing");
  return e;
}

const json::Enum& json_decl(json::Tag<TurnEnd>) {
  // Only loop_guard has a third argument, a description of that single word. The word "failed"
  // also occurs in StepStatus without a clash, since each enum has its own descriptor.
  static const json::Enum e = json::enumeration<TurnEnd>("TurnEnd", "How a turn ended.")
                                  .word(TurnEnd::completed, "completed")
                                  .word(TurnEnd::interrupted, "interrupted")
                                  .word(TurnEnd::failed, "failed")
                                  .word(TurnEnd::loop_guard, "loop_guard", "Stopped by the loop guard.");
  return e;
}

const json::Record& json_decl(json::Tag<ContentBlock>) {
  using B = ContentBlock;
  // A block travels inside an AssistantMessage and is no event of its own, so it is declared with
  // json::record and a description, not with json::struct_variant and the name of the union.
  static const json::Record r = json::record<B>("ContentBlock", "One block of an assistant message.")
                                    .field("kind", &B::kind, "What sort of statement the block is.")
                                    .field("title", &B::title, "Its heading.")
                                    .field("text", &B::text, "Its text.")
                                    .field("sourceCallId", &B::source_call_id, "The tool call it was taken from.")
                                    .field("rows", &B::rows, "Label and value rows, in display order.");
  return r;
}

const json::Record& json_decl(json::Tag<PlanStep>) {
  // The status member is an enum, so its value is one of the words declared for StepStatus: a step
  // being worked on has "in_progress" there, not the number 1.
  static const json::Record r = json::record<PlanStep>("PlanStep", "One step of a plan.")
                                    .field("text", &PlanStep::text, "The step.")
                                    .field("status", &PlanStep::status, "Its state.");
  return r;
}

const json::Record& json_decl(json::Tag<Suggestion>) {
  // This is one item of the list in the Suggestions event. Only Suggestions is an alternative of
  // AgentEvent; a single Suggestion cannot be logged by itself.
  static const json::Record r = json::record<Suggestion>("Suggestion", "A next action offered to the user.")
                                    .field("label", &Suggestion::label, "Its words.")
                                    .field("tool", &Suggestion::tool, "The tool it calls.")
                                    .field("input", &Suggestion::input, "The call's input.");
  return r;
}

namespace {
// The shape records and the union take the name from this one constant, so the name a shape refers
// to cannot drift from the name the union declares.
constexpr const char* kEvent = "AgentEvent";
}

const json::Record& json_decl(json::Tag<UserMessage>) {
  // Neither a description nor a tag is given here. Both stand in the union's variant line for this
  // type, which is the place that ties UserMessage to "user_message".
  static const json::Record r = json::struct_variant<UserMessage>(kEvent, "UserMessage")
                                    .field("text", &UserMessage::text, "The message.")
                                    .field("attachments", &UserMessage::attachments, "Its attachments.");
  return r;
}
const json::Record& json_decl(json::Tag<AssistantDelta>) {
  // Pieces with the same messageId make up one answer in the order of the log: "Hel" followed by
  // "lo" reads "Hello".
  static const json::Record r = json::struct_variant<AssistantDelta>(kEvent, "AssistantDelta")
                                    .field("messageId", &AssistantDelta::message_id, "The answer it belongs to.")
                                    .field("text", &AssistantDelta::text, "The next piece of the answer.");
  return r;
}
const json::Record& json_decl(json::Tag<AssistantMessage>) {
  // The text is the whole answer, not a last piece. A reader that has joined the deltas of this
  // messageId must replace its text with this one; appending would turn "Hello" into "HelloHello".
  static const json::Record r = json::struct_variant<AssistantMessage>(kEvent, "AssistantMessage")
                                    .field("messageId", &AssistantMessage::message_id, "The answer.")
                                    .field("text", &AssistantMessage::text, "Its whole text.")
                                    .field("blocks", &AssistantMessage::blocks, "Its result blocks.");
  return r;
}
const json::Record& json_decl(json::Tag<ReasoningSummary>) {
  static const json::Record r = json::struct_variant<ReasoningSummary>(kEvent, "ReasoningSummary")
                                    .field("text", &ReasoningSummary::text, "The summary.")
                                    .field("durationMs", &ReasoningSummary::duration_ms, "How long it reasoned.");
  return r;
}
const json::Record& json_decl(json::Tag<Plan>) {
  static const json::Record r =
      json::struct_variant<Plan>(kEvent, "Plan").field("steps", &Plan::steps, "The plan's steps.");
  return r;
}
const json::Record& json_decl(json::Tag<ToolCallStarted>) {
  using T = ToolCallStarted;
  // callId links this entry to its ToolCallFinished. The finishing entry does not repeat args or
  // title, so a reader that wants them with the result has to keep them from here.
  static const json::Record r = json::struct_variant<T>(kEvent, "ToolCallStarted")
                                    .field("callId", &T::call_id, "The call.")
                                    .field("tool", &T::tool, "The tool's name.")
                                    .field("risk", &T::risk, "The tool's risk.")
                                    .field("args", &T::args, "The call's input.")
                                    .field("title", &T::title, "What the call does, in words.");
  return r;
}
const json::Record& json_decl(json::Tag<ToolCallFinished>) {
  using T = ToolCallFinished;
  // skip_if_none follows result and acts on that field, so a new field must not be put between the
  // two. The other optional fields, resultSummary and error, do not have it. Tool and risk are
  // written again here, which lets a reader show a finished call without looking up its start.
  static const json::Record r = json::struct_variant<T>(kEvent, "ToolCallFinished")
                                    .field("callId", &T::call_id, "The call.")
                                    .field("tool", &T::tool, "The tool's name.")
                                    .field("risk", &T::risk, "The tool's risk.")
                                    .field("outcome", &T::outcome, "How it ended.")
                                    .field("resultSummary", &T::result_summary, "One line on its result.")
                                    .field("artifactRefs", &T::artifact_refs, "Artifacts it made.")
                                    .field("durationMs", &T::duration_ms, "How long it took.")
                                    .field("error", &T::error, "Its error.")
                                    .field("result", &T::result, "Its result text.")
                                    .skip_if_none();
  return r;
}
const json::Record& json_decl(json::Tag<ApprovalRequested>) {
  using T = ApprovalRequested;
  // approvalId is the key for matching the answer, because ApprovalResolved carries neither the
  // tool nor the draft.
  static const json::Record r = json::struct_variant<T>(kEvent, "ApprovalRequested")
                                    .field("approvalId", &T::approval_id, "The approval.")
                                    .field("draftId", &T::draft_id, "Its draft.")
                                    .field("tool", &T::tool, "The tool waiting for it.")
                                    .field("kind", &T::kind, "What it approves.");
  return r;
}
const json::Record& json_decl(json::Tag<ApprovalResolved>) {
  static const json::Record r = json::struct_variant<ApprovalResolved>(kEvent, "ApprovalResolved")
                                    .field("approvalId", &ApprovalResolved::approval_id, "The approval.")
                                    .field("status", &ApprovalResolved::status, "How it was resolved.");
  return r;
}
const json::Record& json_decl(json::Tag<Artifact>) {
  // kind is a plain string here, unlike the enum under the same key in ApprovalRequested, so this
  // descriptor does not limit it to a set of words.
  static const json::Record r = json::struct_variant<Artifact>(kEvent, "Artifact")
                                    .field("artifactId", &Artifact::artifact_id, "The artifact.")
                                    .field("kind", &Artifact::kind, "What it is.")
                                    .field("title", &Artifact::title, "Its title.")
                                    .field("data", &Artifact::data, "Its data.");
  return r;
}
const json::Record& json_decl(json::Tag<Status>) {
  // step and totalSteps are separate fields, and nothing here ties them together. Step 2 of 5 is
  // written as "step": 2 and "totalSteps": 5.
  static const json::Record r = json::struct_variant<Status>(kEvent, "Status")
                                    .field("state", &Status::state, "What the analyst is doing.")
                                    .field("text", &Status::text, "In words.")
                                    .field("step", &Status::step, "The step it is on.")
                                    .field("totalSteps", &Status::total_steps, "Steps in all.");
  return r;
}
const json::Record& json_decl(json::Tag<Error>) {
  static const json::Record r = json::struct_variant<Error>(kEvent, "Error")
                                    .field("code", &Error::code, "What failed.")
                                    .field("message", &Error::message, "In words.")
                                    .field("retryable", &Error::retryable, "Trying again may work.");
  return r;
}
const json::Record& json_decl(json::Tag<TurnStarted>) {
  static const json::Record r =
      json::struct_variant<TurnStarted>(kEvent, "TurnStarted").field("turnId", &TurnStarted::turn_id, "The turn.");
  return r;
}
const json::Record& json_decl(json::Tag<TurnFinished>) {
  // The key "end" holds a TurnEnd word, so a turn stopped by the loop guard has "loop_guard" here
  // and can be told from one that failed.
  static const json::Record r = json::struct_variant<TurnFinished>(kEvent, "TurnFinished")
                                    .field("turnId", &TurnFinished::turn_id, "The turn.")
                                    .field("end", &TurnFinished::end, "How it ended.")
                                    .field("durationMs", &TurnFinished::duration_ms, "How long it ran.")
                                    .field("toolCalls", &TurnFinished::tool_calls, "Tool calls it made.");
  return r;
}
const json::Record& json_decl(json::Tag<CardEvent>) {
  // The C++ type is CardEvent, but its schema name is "Card" and its tag is "card". Code that
  // derives one name from another would miss this shape.
  static const json::Record r =
      json::struct_variant<CardEvent>(kEvent, "Card").field("card", &CardEvent::card, "The card.");
  return r;
}
const json::Record& json_decl(json::Tag<Suggestions>) {
  static const json::Record r = json::struct_variant<Suggestions>(kEvent, "Suggestions")
                                    .field("items", &Suggestions::items, "The offered next actions.");
  return r;
}

const json::Union& json_decl(json::Tag<AgentEvent>) {
  // The key "type" holds the tag that tells a reader which shape follows. The lines stand in the
  // order of the std::variant in the header and must stay so. A new shape needs an alternative
  // there, a record of its own, a line here and an entry in the table of event_type.
  static const json::Union u = json::tagged_union<AgentEvent>(kEvent, "type", "An event of an analyst session.")
                                   .variant<UserMessage>("user_message", "A message of the user.")
                                   .variant<AssistantDelta>("assistant_delta", "The answer as it streams.")
                                   .variant<AssistantMessage>("assistant_message", "The whole answer.")
                                   .variant<ReasoningSummary>("reasoning_summary", "A summary of its reasoning.")
                                   .variant<Plan>("plan", "Its plan.")
                                   .variant<ToolCallStarted>("tool_call_started", "A tool call began.")
                                   .variant<ToolCallFinished>("tool_call_finished", "A tool call ended.")
                                   .variant<ApprovalRequested>("approval_requested", "A call waits for the user.")
                                   .variant<ApprovalResolved>("approval_resolved", "The user answered.")
                                   .variant<Artifact>("artifact", "Something the analyst made.")
                                   .variant<Status>("status", "What the analyst is doing.")
                                   .variant<Error>("error", "Something failed.")
                                   .variant<TurnStarted>("turn_started", "A turn began.")
                                   .variant<TurnFinished>("turn_finished", "A turn ended.")
                                   .variant<CardEvent>("card", "A card.")
                                   .variant<Suggestions>("suggestions", "Next actions offered to the user.");
  return u;
}

std::string_view event_type(const AgentEvent& event) {
  // The table is indexed by the variant's position, so its order must match the alternatives and
  // its spelling must match the union's tags. The array size follows the variant: too many names
  // do not compile, but a missing one does, and leaves an empty name at the end. Swapping two
  // names would mislabel both shapes without an error.
  static constexpr std::string_view kNames[std::variant_size_v<AgentEvent>] = {
      "user_message",  "assistant_delta",    "assistant_message", "reasoning_summary", "plan",         "tool_call_started",
      "tool_call_finished", "approval_requested", "approval_resolved", "artifact",  "status",       "error",
      "turn_started",  "turn_finished",      "card",              "suggestions"};
  // A Plan is alternative 4, counted from 0, so it gives "plan". The view points at a string
  // literal and stays valid after the event is gone.
  return kNames[event.index()];
}

const json::Record& json_decl(json::Tag<AgentEventEnvelope>) {
  using E = AgentEventEnvelope;
  // The event is nested under its own key with its "type" inside it, so the envelope's keys cannot
  // collide with those of a shape. A TurnStarted entry thus has room for a turnId at both levels.
  static const json::Record r = json::record<E>("AgentEventEnvelope", "One entry of a session's log.")
                                    .field("sessionId", &E::session_id, "The session.")
                                    .field("seq", &E::seq, "The event's position in the session's log, from 1.")
                                    .field("ts", &E::ts, "When it happened.")
                                    .field("turnId", &E::turn_id, "The turn it belongs to.")
                                    .field("event", &E::event, "The event.");
  return r;
}

}  // namespace corvane::agent
