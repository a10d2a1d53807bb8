/*
 * Ties the analyst's session records and enums to their JSON form: the member names and words on
 * the wire, a description for most of them, and marks for what may be absent, what is left out and
 * what is refused. Each `json_decl` overload builds its declaration in a function-local static on
 * the first call and returns a reference to that one object. The language settles concurrent first
 * calls, and the overloads need no order among themselves; they share only a few constant strings.
 * Input records end in `refuse_unknown`; outputs and the records nested in them do not. Nothing
 * here acts on a session: the tools do that with the plain values.
 */
#include "protocol/agent/sessions.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::protocol {
namespace {

// One wording for the plain `sessionId` members, so the records that use it read alike. A change
// here shows in the description of each of them; `AgentGetTranscriptInput` has its own text
// because it also names the tool that lists the ids.
constexpr const char* kSession = "Session.";
// Shared by the edit and remove inputs, whose `queuedId` means the same thing: the `id` of a
// `QueuedMessage` in that session's queue.
constexpr const char* kQueued = "The queued message.";
// An upload's id as the upload store makes it (`att_` and 32 hex digits).
constexpr const char* kAttachmentIdPattern = "^att_[0-9a-f]{32}$";

}  // namespace

// The tag parameter is unnamed and never read; it only picks the overload. Because the enum is a
// template argument of the tag, an unqualified call finds this function by argument-dependent
// lookup in the enum's own namespace, so the overload has to stay in the namespace of its type.
// The same holds for the overloads below.
const json::Enum& json_decl(json::Tag<AgentSessionStatus>) {
  // Has to stay static, here and in each overload below, since a reference to it is returned and a
  // plain local would be gone by then. The quoted words are what goes over the wire: renaming an
  // enumerator in C++ leaves the JSON as it was, while changing a word breaks whoever sends or
  // reads the old one.
  static const json::Enum e = json::enumeration<AgentSessionStatus>("AgentSessionStatus", "Run state of an agent session.")
                                  .word(AgentSessionStatus::idle, "idle", "No turn running.")
                                  .word(AgentSessionStatus::running, "running", "A turn is running.")
                                  .word(AgentSessionStatus::needs_you, "needs_you",
                                        "Waiting for the user (approval or question).");
  return e;
}

// What the sender asks for; `Delivered` is what came of it, and the two need not match. While a
// turn runs, `steer` gives `steered`, or `queued` with a provider that takes no message mid-run.
// With an idle session both words give `turn`.
const json::Enum& json_decl(json::Tag<Delivery>) {
  static const json::Enum e =
      json::enumeration<Delivery>(
          "Delivery",
          "How `agent.send` delivers a message while the session's turn runs. An idle session starts a turn either way.")
          .word(Delivery::steer, "steer",
                "Into the running turn, which reads it at its next step. A provider that cannot take a message mid-run queues\n"
                "it instead.")
          .word(Delivery::queue, "queue",
                "Into the session's queue, sent as its own turn once the running turn and the messages before it are done.");
  return e;
}

// Tells a caller which ids of `AgentSendOutput` to expect: `turn` and `steered` come with a
// `turnId`, `queued` with a `queuedId`.
const json::Enum& json_decl(json::Tag<Delivered>) {
  static const json::Enum e = json::enumeration<Delivered>("Delivered", "What `agent.send` did with the message.")
                                  .word(Delivered::turn, "turn", "It started a turn.")
                                  .word(Delivered::steered, "steered", "It went into the running turn.")
                                  .word(Delivered::queued, "queued", "It waits in the session's queue.");
  return e;
}

// The kinds fall into two groups that fill different members of `Attachment`: `image` and `file`
// are uploads, known by `id` with media type and size, while `chart_snapshot` and `context` point
// elsewhere through `reference`. A new kind has to join one of the groups or bring members of its
// own.
const json::Enum& json_decl(json::Tag<AttachmentKind>) {
  static const json::Enum e =
      json::enumeration<AttachmentKind>("AttachmentKind", "What an attachment on a user message is.")
          .word(AttachmentKind::image, "image",
                "A picture the analyst sees (PNG, JPEG, GIF or WebP), uploaded with `agent.upload_attachment`.")
          .word(AttachmentKind::file, "file",
                "A file the analyst reads (text, or a PDF for Claude Code), uploaded with `agent.upload_attachment`.")
          .word(AttachmentKind::chart_snapshot, "chart_snapshot")
          .word(AttachmentKind::context, "context", "Workspace context.");
  return e;
}

// The role decides which optional members of an `AgentTranscriptEntry` mean something: `tool` is
// for the roles `tool` and `approval`, `outcome` for `tool` alone. For the other roles both stay
// unset and `text` carries the whole entry.
const json::Enum& json_decl(json::Tag<TranscriptRole>) {
  static const json::Enum e =
      json::enumeration<TranscriptRole>("TranscriptRole", "What a transcript entry is.")
          .word(TranscriptRole::user, "user", "The user's message.")
          .word(TranscriptRole::assistant, "assistant", "The analyst's answer.")
          .word(TranscriptRole::tool, "tool", "A tool call the analyst made, with its outcome and one-line summary.")
          .word(TranscriptRole::approval, "approval", "An approval the analyst asked for, or how the user resolved it.")
          .word(TranscriptRole::error, "error", "An error the turn ended on.");
  return e;
}

// The words sort claims by their source, so that a figure from a tool is not presented on the same
// footing as the model's own prose. The adjacent literals form one string, and the `\n` inside it
// is part of the description's text.
const json::Enum& json_decl(json::Tag<Epistemic>) {
  static const json::Enum e =
      json::enumeration<Epistemic>(
          "Epistemic",
          "Epistemic type of a result block. Research is presented as measured statistics vs current\n"
          "observations vs hypotheses vs model interpretation \u2014 never as guaranteed outcomes.")
          .word(Epistemic::measured, "measured", "Tool outputs.")
          .word(Epistemic::observed, "observed", "Current market state.")
          .word(Epistemic::hypothesis, "hypothesis", "Pre-registered hypothesis.")
          .word(Epistemic::interpretation, "interpretation", "The model's prose.");
  return e;
}

// `reference`, `id`, `mimeType` and `sizeBytes` each carry both marks, and the pair belongs
// together: `skip_if_none` leaves an unset member out when writing, and `defaulted` lets it be
// absent when reading. An attachment travels both ways, out of the upload tool and back in through
// `agent.send`, so dropping one mark would make the written form and the accepted form differ.
const json::Record& json_decl(json::Tag<Attachment>) {
  // A mark applies to the `field` just before it, which is why the pair is repeated after each
  // member. Moving a field without its marks would hand them to its neighbour.
  static const json::Record r =
      json::record<Attachment>("Attachment", "A file or context attachment on a user message.")
          .field("kind", &Attachment::kind, "Kind.")
          .field("label", &Attachment::label, "Display label (an image's or a file's name).")
          .field("reference", &Attachment::reference, "Blob reference (sha256) or URI, for a chart snapshot or context.")
          .defaulted()
          .skip_if_none()
          .field("id", &Attachment::id, "The upload's id (`att_\u2026`), for an image or a file.")
          .defaulted()
          .skip_if_none()
          .field("mimeType", &Attachment::mime_type,
                 "Media type (`image/png`, `text/csv`, `application/pdf`), for an image or a file.")
          .defaulted()
          .skip_if_none()
          .field("sizeBytes", &Attachment::size_bytes, "Size in bytes, for an image or a file.")
          .defaulted()
          .skip_if_none();
  return r;
}

// `attachments` has no skip mark, so a message without any still carries its empty list, unlike
// `queue` in the session summary, which is left out when empty.
const json::Record& json_decl(json::Tag<QueuedMessage>) {
  static const json::Record r =
      json::record<QueuedMessage>("QueuedMessage", "A message sent while the session's turn ran, waiting for it to end.")
          .field("id", &QueuedMessage::id, "Id within the session's queue.")
          .field("text", &QueuedMessage::text, "Message text.")
          .field("attachments", &QueuedMessage::attachments, "Its attachments, as `agent.send` took them.")
          .field("queuedAt", &QueuedMessage::queued_at, "When it was queued.");
  return r;
}

// The one description of a session that the list, the transcript page and the start and set-mode
// answers all embed, so a change here reaches each of them. `model` and `sourceLabel` have no skip
// mark and go out as null when none; `effort`, `thread`, an empty `queue` and a false `queueHeld`
// are left out, so a reader has to take their absence as that default.
const json::Record& json_decl(json::Tag<AgentSessionSummary>) {
  using S = AgentSessionSummary;
  // `queue` and `queueHeld` are read together. With messages A and B waiting and the queue not
  // held, the end of the turn starts a turn for A, and B follows when that one is done. If the
  // turn fails instead, the queue is held and both stay put until `agent.resume_queue`.
  static const json::Record r =
      json::record<S>("AgentSessionSummary", "Summary of an agent session (`agent.sessions` topic, sidebar rows).")
          .field("id", &S::id, "Id (`S15`).")
          .field("title", &S::title, "Title.")
          .field("preset", &S::preset, "Preset (`Trader`, `Quant`, `Risk`, `Researcher`, custom).")
          .field("provider", &S::provider, "Provider id (`codex`, `claude-code`, `local`, `mcp`).")
          .field("model", &S::model, "Model id as the provider names it (the provider's default when none).")
          .field("effort", &S::effort,
                 "Reasoning effort, for a model that has one (`low` \u2026 `max`); the model's default when none.")
          .defaulted()
          .skip_if_none()
          .field("thread", &S::thread,
                 "The provider's own conversation (a Claude Code session, a Codex thread), resumed after a\n"
                 "restart so the conversation carries on where it was.")
          .defaulted()
          .skip_if_none()
          .field("mode", &S::mode, "Mode.")
          .field("status", &S::status, "Status.")
          .field("origin", &S::origin, "Origin that drives the session (agent or external MCP client).")
          .field("sourceLabel", &S::source_label, "Source attribution (`Claude Desktop \u00b7 MCP`).")
          .field("createdAt", &S::created_at, "Created.")
          .field("updatedAt", &S::updated_at, "Last activity.")
          .field("queue", &S::queue,
                 "Messages waiting for the running turn to end, oldest first: each starts its own turn, in order.")
          .defaulted()
          .skip_if_empty()
          .field("queueHeld", &S::queue_held,
                 "The queue waits for the user: Stop, a turn that failed or a restart held it, and nothing in it is sent until\n"
                 "`agent.resume_queue`.")
          .defaulted()
          .skip_if_false();
  return r;
}

// `seq` is the position that paging and search hits refer to, so it has to keep its meaning across
// `afterSeq`, `lastSeq` and `AgentSearchHit`. `tool` and `outcome` are left out when none rather
// than written as null.
const json::Record& json_decl(json::Tag<AgentTranscriptEntry>) {
  using E = AgentTranscriptEntry;
  static const json::Record r =
      json::record<E>("AgentTranscriptEntry",
                      "One entry of a session's transcript: a message or an answer (each cut at 2,000 characters), a tool\n"
                      "call by name with its outcome and one-line summary (never its raw answer), an approval, or an error.")
          .field("seq", &E::seq, "Position in the session's log.")
          .field("ts", &E::ts, "When.")
          .field("role", &E::role, "What it is.")
          .field("text", &E::text, "The message, the tool's one-line summary, or what happened.")
          .field("tool", &E::tool, "The tool, for a tool call or an approval.")
          .skip_if_none()
          .field("outcome", &E::outcome, "How a tool call ended.")
          .skip_if_none();
  return r;
}

const json::Record& json_decl(json::Tag<AgentSessionsOutput>) {
  static const json::Record r =
      json::record<AgentSessionsOutput>("AgentSessionsOutput", "`agent.list_sessions` output.")
          .field("sessions", &AgentSessionsOutput::sessions, "Every session, the most recently active first.");
  return r;
}

// `afterSeq` is exclusive: 0 starts at the beginning, and 50 gives entries from position 51 on.
// Both optional members arrive as none when omitted, and the tool puts in the defaults.
const json::Record& json_decl(json::Tag<AgentGetTranscriptInput>) {
  using I = AgentGetTranscriptInput;
  // The 50 and 200 for `limit` stand only in the description; no bound is declared on the field,
  // so the tool has to apply them. Whoever changes the numbers has to change both places.
  static const json::Record r =
      json::record<I>("AgentGetTranscriptInput", "`agent.get_transcript` input: a session's conversation, a page at a time.")
          .field("sessionId", &I::session_id, "Session (`agent.list_sessions`).")
          .field("afterSeq", &I::after_seq,
                 "Entries after this position (0, the default: from the start; a page's `lastSeq` for the next page).")
          .defaulted()
          .field("limit", &I::limit, "At most this many entries (default 50, at most 200).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// A caller pages by passing `lastSeq` back as `afterSeq` while `more` is true. If a page answers
// `lastSeq` 120 and `more` true, the next call asks with `afterSeq` 120. It should not count
// entries instead, because `lastSeq` is a log position and not a number of entries.
const json::Record& json_decl(json::Tag<AgentTranscriptOutput>) {
  using O = AgentTranscriptOutput;
  static const json::Record r =
      json::record<O>("AgentTranscriptOutput", "`agent.get_transcript` output.")
          .field("session", &O::session, "The session.")
          .field("entries", &O::entries, "Its entries in order.")
          .field("lastSeq", &O::last_seq, "The last log position this page read (pass it as `afterSeq` for the next page).")
          .field("more", &O::more, "More of the log follows.");
  return r;
}

// `query` has no `defaulted`, unlike `limit`. As with the transcript, the default of 20 and the
// cap of 100 are words here and for the tool to keep.
const json::Record& json_decl(json::Tag<AgentSearchSessionsInput>) {
  using I = AgentSearchSessionsInput;
  static const json::Record r = json::record<I>("AgentSearchSessionsInput")
                                    .field("query", &I::query, "Plain words, all of which a message must hold.")
                                    .field("limit", &I::limit, "At most this many hits (default 20, at most 100).")
                                    .defaulted()
                                    .refuse_unknown();
  return r;
}

// `seq` is the message's own position while `afterSeq` is exclusive, hence "from just before it":
// to open the transcript at a hit with `seq` 120, ask for `afterSeq` 119. An empty `title` marks a
// hit whose session is gone, so the session id may no longer lead anywhere.
const json::Record& json_decl(json::Tag<AgentSearchHit>) {
  using H = AgentSearchHit;
  static const json::Record r =
      json::record<H>("AgentSearchHit", "A message `agent.search_sessions` found.")
          .field("sessionId", &H::session_id, kSession)
          .field("title", &H::title, "The session's title (empty when the session is gone).")
          .field("seq", &H::seq, "The message's position in the session's log (`agent.get_transcript` from just before it).")
          .field("snippet", &H::snippet, "The words around the match, each match in `[` `]`.");
  return r;
}

const json::Record& json_decl(json::Tag<AgentSearchOutput>) {
  static const json::Record r = json::record<AgentSearchOutput>("AgentSearchOutput", "`agent.search_sessions` output.")
                                    .field("hits", &AgentSearchOutput::hits, "The best matches first.");
  return r;
}

// Both members are needed, since a mode change without a mode would say nothing. The "user only"
// rule is text for the reader of the declaration; this record does not check who calls, the tool
// does.
const json::Record& json_decl(json::Tag<AgentSetModeInput>) {
  static const json::Record r =
      json::record<AgentSetModeInput>(
          "AgentSetModeInput",
          "`agent.set_mode` input (user only). Only the user changes a session's mode: an agent can never\n"
          "widen its own permissions.")
          .field("sessionId", &AgentSetModeInput::session_id, kSession)
          .field("mode", &AgentSetModeInput::mode, "New mode.")
          .refuse_unknown();
  return r;
}

// One record serves the first piece and the later ones. The absence of `uploadId` is what marks a
// first piece, so it has to be optional, and when given it has to match the id pattern. `name`,
// `mimeType` and `sizeBytes` are not `defaulted`, so later pieces carry them too.
const json::Record& json_decl(json::Tag<AgentUploadAttachmentInput>) {
  using I = AgentUploadAttachmentInput;
  // A file of 10 MiB (10,485,760 bytes) in pieces of 4 MiB goes up at offsets 0, 4,194,304 and
  // 8,388,608, the last piece holding 2 MiB. One full piece is 5,592,408 characters of base64, and
  // the limit of 6,291,456 leaves 699,048 for a prefix and line breaks. The minimum of 1 on
  // `sizeBytes` rules out empty files.
  static const json::Record r =
      json::record<I>(
          "AgentUploadAttachmentInput",
          "`agent.upload_attachment` input (user only): an image or a file for the composer, whole or a piece at a\n"
          "time. The first piece names it (`name`, `mimeType`, `sizeBytes`) and starts at 0; each next piece gives the\n"
          "`uploadId` the first answered and starts where the last ended.")
          .field("name", &I::name, "File name (`chart.png`, `notes.md`).")
          .field("mimeType", &I::mime_type, "Media type as the file says (`image/png`; empty when unknown).")
          .field("sizeBytes", &I::size_bytes, "The whole file's size in bytes.")
          .minimum(1)
          .field("dataBase64", &I::data_base64, "This piece, base64.")
          // A piece of 4 MiB as base64 with room for a data URL prefix and line breaks; the
          // decoded size is checked by the upload.
          .input_bytes(6u << 20)
          .field("uploadId", &I::upload_id, "The upload this piece continues; none for the first piece.")
          .defaulted()
          .pattern(kAttachmentIdPattern)
          .field("offset", &I::offset, "Where this piece starts in the file (0, the default, for the first).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// `uploadId` stays the same through the upload and ends as the attachment's `id`. `received` is
// the offset for the next piece: after the first 4 MiB it is 4,194,304. `attachment` has no skip
// mark, so it is written as null until the last byte is in.
const json::Record& json_decl(json::Tag<AgentUploadAttachmentOutput>) {
  using O = AgentUploadAttachmentOutput;
  static const json::Record r =
      json::record<O>("AgentUploadAttachmentOutput")
          .field("uploadId", &O::upload_id, "The upload (the next piece's `uploadId`; the attachment's id once whole).")
          .field("received", &O::received, "Bytes received so far.")
          .field("attachment", &O::attachment, "The attachment to send with `agent.send`, once every byte arrived.");
  return r;
}

// The pattern is anchored at both ends and takes lower-case hex only, so an id is exactly 36
// characters: 4 for `att_` and 32 digits. Anything else, such as a path or an id in capitals, does
// not match. The upload input uses the same constant, so the two cannot drift apart.
const json::Record& json_decl(json::Tag<AgentAttachmentIdInput>) {
  static const json::Record r =
      json::record<AgentAttachmentIdInput>("AgentAttachmentIdInput",
                                           "`agent.get_attachment` and `agent.discard_attachment` input.")
          .field("id", &AgentAttachmentIdInput::id, "The attachment (`att_\u2026`).")
          .pattern(kAttachmentIdPattern)
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<AgentAttachmentData>) {
  static const json::Record r =
      json::record<AgentAttachmentData>("AgentAttachmentData", "`agent.get_attachment` output: the attachment and its bytes.")
          .field("attachment", &AgentAttachmentData::attachment, "The attachment.")
          .field("dataBase64", &AgentAttachmentData::data_base64, "Its bytes, base64.");
  return r;
}

// A false answer is a normal outcome and not an error: it covers an unknown id as well as an
// upload that already went out with a message.
const json::Record& json_decl(json::Tag<AgentDiscardAttachmentOutput>) {
  static const json::Record r =
      json::record<AgentDiscardAttachmentOutput>("AgentDiscardAttachmentOutput")
          .field("discarded", &AgentDiscardAttachmentOutput::discarded,
                 "False when there was no such unsent upload (one sent with a message stays with it).");
  return r;
}

// ---- The session tools ----

const json::Record& json_decl(json::Tag<AgentStartSessionInput>) {
  using I = AgentStartSessionInput;
  // `preset` and `provider` have to be given; the other members may be left out and then arrive as
  // none, not as a filled-in default. The provider, the model or a setting supplies the value
  // later, so the tool can still tell an omitted member from a chosen one.
  static const json::Record r =
      json::record<I>("AgentStartSessionInput", "`agent.start_session` input (user only).")
          .field("preset", &I::preset, "Preset (`Trader`, `Quant`, `Risk`, `Researcher`, or a custom preset's name).")
          .field("provider", &I::provider, "Provider id (`codex`, `claude-code`, `local`).")
          .field("model", &I::model, "Model id as the provider names it; the provider's default when omitted.")
          .defaulted()
          .field("effort", &I::effort, "Reasoning effort (one of the model's); the model's default when omitted.")
          .defaulted()
          .field("mode", &I::mode, "Session mode; the `agent.defaultMode` setting when omitted.")
          .defaulted()
          .field("title", &I::title, "Title; derived from the first message when omitted.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// Returns the whole summary rather than only the changed member, so a caller can replace its copy
// of the session without asking again.
const json::Record& json_decl(json::Tag<AgentSessionOutput>) {
  static const json::Record r =
      json::record<AgentSessionOutput>("AgentSessionOutput",
                                       "Output of `agent.start_session` and `agent.set_mode`: the session after the change.")
          .field("session", &AgentSessionOutput::session, "The session.");
  return r;
}

// `model` and `effort` last beyond this message: they hold from this turn on, so a caller that
// wants them for one turn has to set them back. The limits on attachments, 100 in number and 80
// MiB of images together, are stated in words and not declared on the field.
const json::Record& json_decl(json::Tag<AgentSendInput>) {
  using I = AgentSendInput;
  // `attachments` is a plain vector, so `defaulted` gives an empty list when it is absent.
  // `delivery` is optional and arrives as none; the tool reads that as `queue`.
  static const json::Record r =
      json::record<I>("AgentSendInput", "`agent.send` input (user only): starts a turn with the user's message.")
          .field("sessionId", &I::session_id, kSession)
          .field("text", &I::text, "Message text.")
          .field("attachments", &I::attachments,
                 "Attachments: images and files uploaded with `agent.upload_attachment` (at most 100, their images 80 MiB\n"
                 "together); none when omitted.")
          .defaulted()
          .field("model", &I::model,
                 "The model to answer with, from this turn on (one of the session provider's); unchanged\n"
                 "when omitted.")
          .defaulted()
          .field("effort", &I::effort, "Its reasoning effort, from this turn on; unchanged when omitted.")
          .defaulted()
          .field("delivery", &I::delivery,
                 "While a turn runs: `steer` puts the message into it, `queue` sends it as its own turn once the turn is done.\n"
                 "`queue` when omitted. An idle session starts a turn either way.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// `turnId`, `queuedId` and `notice` have no skip mark and are written as null when none. A steer
// that had to wait answers `delivered` `queued`, a null `turnId`, the `queuedId` and a `notice`; a
// message to an idle session answers `turn` with its `turnId` and the rest null.
const json::Record& json_decl(json::Tag<AgentSendOutput>) {
  using O = AgentSendOutput;
  static const json::Record r =
      json::record<O>("AgentSendOutput",
                      "`agent.send` output. The turn's events stream on `agent.session`; the queue is on the session's summary.")
          .field("sessionId", &O::session_id, kSession)
          .field("delivered", &O::delivered, "What happened to the message.")
          .field("turnId", &O::turn_id, "The turn it started or went into; none when queued.")
          .field("queuedId", &O::queued_id, "Its id in the session's queue, when queued.")
          .field("notice", &O::notice, "Why a message sent to steer was queued instead, in words for the user.");
  return r;
}

// Only the text can be replaced. There is no member for attachments, and with `refuse_unknown` a
// caller that sends one is turned down instead of believing the attachments changed.
const json::Record& json_decl(json::Tag<AgentEditQueuedInput>) {
  using I = AgentEditQueuedInput;
  static const json::Record r =
      json::record<I>("AgentEditQueuedInput",
                      "`agent.edit_queued` input (user only): new words for a message waiting in the session's queue.")
          .field("sessionId", &I::session_id, kSession)
          .field("queuedId", &I::queued_id, kQueued)
          .field("text", &I::text, "Its new text; its attachments stay.")
          .refuse_unknown();
  return r;
}

// Takes the session as well as the message, because a queued id is an id within one session's
// queue and does not name a message on its own.
const json::Record& json_decl(json::Tag<AgentRemoveQueuedInput>) {
  using I = AgentRemoveQueuedInput;
  static const json::Record r =
      json::record<I>("AgentRemoveQueuedInput",
                      "`agent.remove_queued` input (user only): takes a message out of the session's queue unsent.")
          .field("sessionId", &I::session_id, kSession)
          .field("queuedId", &I::queued_id, kQueued)
          .refuse_unknown();
  return r;
}

// The counterpart of `queueHeld` in the summary. Only the first message goes out at once, and only
// when no turn runs; the others follow one turn at a time, as in a queue that was never held.
const json::Record& json_decl(json::Tag<AgentResumeQueueInput>) {
  static const json::Record r =
      json::record<AgentResumeQueueInput>(
          "AgentResumeQueueInput",
          "`agent.resume_queue` input (user only): sends a held queue on, its first message now when no turn runs.")
          .field("sessionId", &AgentResumeQueueInput::session_id, kSession)
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<AgentInterruptInput>) {
  static const json::Record r =
      json::record<AgentInterruptInput>("AgentInterruptInput", "`agent.interrupt` input (user only).")
          .field("sessionId", &AgentInterruptInput::session_id, kSession)
          .refuse_unknown();
  return r;
}

// `interrupted` is false when the turn had already ended, which can happen between the user's
// click and the call, so a caller should treat it as nothing left to stop.
const json::Record& json_decl(json::Tag<AgentInterruptOutput>) {
  static const json::Record r =
      json::record<AgentInterruptOutput>("AgentInterruptOutput")
          .field("sessionId", &AgentInterruptOutput::session_id, kSession)
          .field("interrupted", &AgentInterruptOutput::interrupted, "False when no turn was running.");
  return r;
}

// An omitted `effort` depends on `model`: with a new model it falls back to that model's default,
// since the old effort may not be one of the new model's. With `effort` alone the model stays.
// `agent.send` differs by its description, where an omitted effort is unchanged.
const json::Record& json_decl(json::Tag<AgentSetModelInput>) {
  using I = AgentSetModelInput;
  static const json::Record r =
      json::record<I>("AgentSetModelInput",
                      "`agent.set_model` input (user only): the model (and effort) the session's next turns use.")
          .field("sessionId", &I::session_id, kSession)
          .field("model", &I::model, "Model id (one of the session provider's); unchanged when omitted.")
          .defaulted()
          .field("effort", &I::effort,
                 "Reasoning effort (one of the model's); the model's default when omitted with a new model.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The title is required here, while `agent.start_session` may omit it and have one derived from
// the first message.
const json::Record& json_decl(json::Tag<AgentRenameSessionInput>) {
  static const json::Record r =
      json::record<AgentRenameSessionInput>("AgentRenameSessionInput", "`agent.rename_session` input (user only).")
          .field("sessionId", &AgentRenameSessionInput::session_id, kSession)
          .field("title", &AgentRenameSessionInput::title, "New title.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<AgentDeleteSessionInput>) {
  static const json::Record r =
      json::record<AgentDeleteSessionInput>(
          "AgentDeleteSessionInput",
          "`agent.delete_session` input (user only): the session, its transcript and its provider\n"
          "conversation's link go; a running turn is stopped first.")
          .field("sessionId", &AgentDeleteSessionInput::session_id, kSession)
          .refuse_unknown();
  return r;
}

// `sessionId` repeats the id that was asked for, and false in `deleted` makes a second delete of
// the same session a plain answer.
const json::Record& json_decl(json::Tag<AgentDeleteSessionOutput>) {
  static const json::Record r =
      json::record<AgentDeleteSessionOutput>("AgentDeleteSessionOutput")
          .field("sessionId", &AgentDeleteSessionOutput::session_id, kSession)
          .field("deleted", &AgentDeleteSessionOutput::deleted, "False when there was no such session.");
  return r;
}

// Declares no fields, so `refuse_unknown` does all the work: a stray member such as `limit` is
// refused instead of being silently ignored, and the caller learns that the list is not paged.
const json::Record& json_decl(json::Tag<AgentListSessionsInput>) {
  static const json::Record r =
      json::record<AgentListSessionsInput>(
          "AgentListSessionsInput", "`agent.list_sessions` input. It takes no parameters; `{}` is the only valid value.")
          .refuse_unknown();
  return r;
}

}  // namespace corvane::protocol
