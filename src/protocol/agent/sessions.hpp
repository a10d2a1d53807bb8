#pragma once
// The records of the analyst's sessions as the agent tools and the topic `agent.sessions`
// exchange them: a session's summary and queue, the attachments of a user message and
// their upload, transcript pages, search, and the inputs and outputs of the session tools
// (start, send, the queue, stop, model, mode, rename, delete, list). The analyst sessions
// fill them; the tools keep the rules their descriptions state (defaults and bounds,
// "user only"). Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ids.hpp"
#include "core/json/fwd.hpp"
#include "core/origin.hpp"
#include "core/time.hpp"
#include "protocol/session_mode.hpp"
#include "protocol/tool_outcome.hpp"

namespace corvane::protocol {

namespace json = core::json;

enum class AgentSessionStatus : std::uint8_t { idle, running, needs_you };
const json::Enum& json_decl(json::Tag<AgentSessionStatus>);

// How `agent.send` delivers a message while a turn runs, and what it did with it.
enum class Delivery : std::uint8_t { steer, queue };
const json::Enum& json_decl(json::Tag<Delivery>);
enum class Delivered : std::uint8_t { turn, steered, queued };
const json::Enum& json_decl(json::Tag<Delivered>);

enum class AttachmentKind : std::uint8_t { image, file, chart_snapshot, context };
const json::Enum& json_decl(json::Tag<AttachmentKind>);

enum class TranscriptRole : std::uint8_t { user, assistant, tool, approval, error };
const json::Enum& json_decl(json::Tag<TranscriptRole>);

// What kind of claim a result block of an analyst's answer makes.
enum class Epistemic : std::uint8_t { measured, observed, hypothesis, interpretation };
const json::Enum& json_decl(json::Tag<Epistemic>);

// An upload (image, file) carries id, media type and size; a chart snapshot or a context
// a reference. Unset members are left out when written.
struct Attachment {
  AttachmentKind kind = AttachmentKind::image;
  std::string label;
  std::optional<std::string> reference;
  std::optional<std::string> id;
  std::optional<std::string> mime_type;
  std::optional<std::uint64_t> size_bytes;
  friend bool operator==(const Attachment&, const Attachment&) = default;
};
const json::Record& json_decl(json::Tag<Attachment>);

struct QueuedMessage {
  std::string id;
  std::string text;
  std::vector<Attachment> attachments;
  core::Timestamp queued_at;
  friend bool operator==(const QueuedMessage&, const QueuedMessage&) = default;
};
const json::Record& json_decl(json::Tag<QueuedMessage>);

// `model` and `source_label` are written as null when none; `effort`, `thread`, an empty
// queue and a queue that is not held are left out.
struct AgentSessionSummary {
  core::SessionId id;
  std::string title;
  std::string preset;
  std::string provider;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> thread;
  SessionMode mode = SessionMode::supervised;
  AgentSessionStatus status = AgentSessionStatus::idle;
  core::Origin origin;
  std::optional<std::string> source_label;
  core::Timestamp created_at;
  core::Timestamp updated_at;
  std::vector<QueuedMessage> queue;
  bool queue_held = false;
  friend bool operator==(const AgentSessionSummary&, const AgentSessionSummary&) = default;
};
const json::Record& json_decl(json::Tag<AgentSessionSummary>);

struct AgentTranscriptEntry {
  std::uint64_t seq = 0;
  core::Timestamp ts;
  TranscriptRole role = TranscriptRole::user;
  std::string text;
  std::optional<std::string> tool;
  std::optional<ToolOutcome> outcome;
  friend bool operator==(const AgentTranscriptEntry&, const AgentTranscriptEntry&) = default;
};
const json::Record& json_decl(json::Tag<AgentTranscriptEntry>);

struct AgentSessionsOutput {
  std::vector<AgentSessionSummary> sessions;
  friend bool operator==(const AgentSessionsOutput&, const AgentSessionsOutput&) = default;
};
const json::Record& json_decl(json::Tag<AgentSessionsOutput>);

// none: from the start, and the tool's page size.
struct AgentGetTranscriptInput {
  core::SessionId session_id;
  std::optional<std::uint64_t> after_seq;
  std::optional<std::uint32_t> limit;
  friend bool operator==(const AgentGetTranscriptInput&, const AgentGetTranscriptInput&) = default;
};
const json::Record& json_decl(json::Tag<AgentGetTranscriptInput>);

struct AgentTranscriptOutput {
  AgentSessionSummary session;
  std::vector<AgentTranscriptEntry> entries;
  std::uint64_t last_seq = 0;
  bool more = false;
  friend bool operator==(const AgentTranscriptOutput&, const AgentTranscriptOutput&) = default;
};
const json::Record& json_decl(json::Tag<AgentTranscriptOutput>);

struct AgentSearchSessionsInput {
  std::string query;
  std::optional<std::uint32_t> limit;
  friend bool operator==(const AgentSearchSessionsInput&, const AgentSearchSessionsInput&) = default;
};
const json::Record& json_decl(json::Tag<AgentSearchSessionsInput>);

struct AgentSearchHit {
  core::SessionId session_id;
  std::string title;
  std::uint64_t seq = 0;
  std::string snippet;
  friend bool operator==(const AgentSearchHit&, const AgentSearchHit&) = default;
};
const json::Record& json_decl(json::Tag<AgentSearchHit>);

struct AgentSearchOutput {
  std::vector<AgentSearchHit> hits;
  friend bool operator==(const AgentSearchOutput&, const AgentSearchOutput&) = default;
};
const json::Record& json_decl(json::Tag<AgentSearchOutput>);

struct AgentSetModeInput {
  core::SessionId session_id;
  SessionMode mode = SessionMode::supervised;
  friend bool operator==(const AgentSetModeInput&, const AgentSetModeInput&) = default;
};
const json::Record& json_decl(json::Tag<AgentSetModeInput>);

// One piece of an upload; the first names the file and carries no `upload_id`.
struct AgentUploadAttachmentInput {
  std::string name;
  std::string mime_type;
  std::uint64_t size_bytes = 0;
  std::string data_base64;
  std::optional<std::string> upload_id;
  std::optional<std::uint64_t> offset;  // none: 0
  friend bool operator==(const AgentUploadAttachmentInput&, const AgentUploadAttachmentInput&) = default;
};
const json::Record& json_decl(json::Tag<AgentUploadAttachmentInput>);

struct AgentUploadAttachmentOutput {
  std::string upload_id;
  std::uint64_t received = 0;
  std::optional<Attachment> attachment;  // once every byte arrived
  friend bool operator==(const AgentUploadAttachmentOutput&, const AgentUploadAttachmentOutput&) = default;
};
const json::Record& json_decl(json::Tag<AgentUploadAttachmentOutput>);

struct AgentAttachmentIdInput {
  std::string id;
  friend bool operator==(const AgentAttachmentIdInput&, const AgentAttachmentIdInput&) = default;
};
const json::Record& json_decl(json::Tag<AgentAttachmentIdInput>);

struct AgentAttachmentData {
  Attachment attachment;
  std::string data_base64;
  friend bool operator==(const AgentAttachmentData&, const AgentAttachmentData&) = default;
};
const json::Record& json_decl(json::Tag<AgentAttachmentData>);

struct AgentDiscardAttachmentOutput {
  bool discarded = false;
  friend bool operator==(const AgentDiscardAttachmentOutput&, const AgentDiscardAttachmentOutput&) = default;
};
const json::Record& json_decl(json::Tag<AgentDiscardAttachmentOutput>);

// ---- The session tools ----

// none: the provider's default model, the model's default effort, `agent.defaultMode`,
// a title from the first message.
struct AgentStartSessionInput {
  std::string preset;
  std::string provider;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<SessionMode> mode;
  std::optional<std::string> title;
  friend bool operator==(const AgentStartSessionInput&, const AgentStartSessionInput&) = default;
};
const json::Record& json_decl(json::Tag<AgentStartSessionInput>);

struct AgentSessionOutput {
  AgentSessionSummary session;
  friend bool operator==(const AgentSessionOutput&, const AgentSessionOutput&) = default;
};
const json::Record& json_decl(json::Tag<AgentSessionOutput>);

// `attachments` may be absent (none) but never null; an absent `delivery` queues.
struct AgentSendInput {
  core::SessionId session_id;
  std::string text;
  std::vector<Attachment> attachments;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<Delivery> delivery;
  friend bool operator==(const AgentSendInput&, const AgentSendInput&) = default;
};
const json::Record& json_decl(json::Tag<AgentSendInput>);

struct AgentSendOutput {
  core::SessionId session_id;
  Delivered delivered = Delivered::turn;
  std::optional<std::string> turn_id;
  std::optional<std::string> queued_id;
  std::optional<std::string> notice;
  friend bool operator==(const AgentSendOutput&, const AgentSendOutput&) = default;
};
const json::Record& json_decl(json::Tag<AgentSendOutput>);

struct AgentEditQueuedInput {
  core::SessionId session_id;
  std::string queued_id;
  std::string text;
  friend bool operator==(const AgentEditQueuedInput&, const AgentEditQueuedInput&) = default;
};
const json::Record& json_decl(json::Tag<AgentEditQueuedInput>);

struct AgentRemoveQueuedInput {
  core::SessionId session_id;
  std::string queued_id;
  friend bool operator==(const AgentRemoveQueuedInput&, const AgentRemoveQueuedInput&) = default;
};
const json::Record& json_decl(json::Tag<AgentRemoveQueuedInput>);

struct AgentResumeQueueInput {
  core::SessionId session_id;
  friend bool operator==(const AgentResumeQueueInput&, const AgentResumeQueueInput&) = default;
};
const json::Record& json_decl(json::Tag<AgentResumeQueueInput>);

struct AgentInterruptInput {
  core::SessionId session_id;
  friend bool operator==(const AgentInterruptInput&, const AgentInterruptInput&) = default;
};
const json::Record& json_decl(json::Tag<AgentInterruptInput>);

struct AgentInterruptOutput {
  core::SessionId session_id;
  bool interrupted = false;
  friend bool operator==(const AgentInterruptOutput&, const AgentInterruptOutput&) = default;
};
const json::Record& json_decl(json::Tag<AgentInterruptOutput>);

struct AgentSetModelInput {
  core::SessionId session_id;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  friend bool operator==(const AgentSetModelInput&, const AgentSetModelInput&) = default;
};
const json::Record& json_decl(json::Tag<AgentSetModelInput>);

struct AgentRenameSessionInput {
  core::SessionId session_id;
  std::string title;
  friend bool operator==(const AgentRenameSessionInput&, const AgentRenameSessionInput&) = default;
};
const json::Record& json_decl(json::Tag<AgentRenameSessionInput>);

struct AgentDeleteSessionInput {
  core::SessionId session_id;
  friend bool operator==(const AgentDeleteSessionInput&, const AgentDeleteSessionInput&) = default;
};
const json::Record& json_decl(json::Tag<AgentDeleteSessionInput>);

struct AgentDeleteSessionOutput {
  core::SessionId session_id;
  bool deleted = false;
  friend bool operator==(const AgentDeleteSessionOutput&, const AgentDeleteSessionOutput&) = default;
};
const json::Record& json_decl(json::Tag<AgentDeleteSessionOutput>);

// Takes no parameters: `{}` is its only value.
struct AgentListSessionsInput {
  friend bool operator==(const AgentListSessionsInput&, const AgentListSessionsInput&) = default;
};
const json::Record& json_decl(json::Tag<AgentListSessionsInput>);

}  // namespace corvane::protocol
