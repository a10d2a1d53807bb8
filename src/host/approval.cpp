/*
 * Defines how approvals, drafts, their events and the resolve parameters map to JSON, along with
 * the hash that ties an approval to its preview. Each json_decl overload is picked by its tag type
 * and returns a description that links member pointers to key names, so the structs carry no JSON
 * code of their own. Every description is a function-local static, built on the first call and
 * then shared by reference; the language runs that initialisation once even when threads race for
 * it. Key names and enum words are the outward format, so changing one changes what readers and
 * writers must agree on.
 */
#include "host/approval.hpp"

#include "core/json/canonical.hpp"
#include "core/value_codecs.hpp"

namespace corvane::host {

namespace json = core::json;

// Asks the JSON layer for the word instead of keeping a second table here; only the capitalised
// titles below are spelled out by hand.
std::string_view approval_status_text(ApprovalStatus s) { return json::word_of(s); }

std::string_view approval_status_title(ApprovalStatus s) {
  // There is no default label, so a compiler that warns about unhandled enumerators points here
  // when a status is added. The return after the switch serves values outside the list.
  switch (s) {
    case ApprovalStatus::pending: return "Pending";
    case ApprovalStatus::approved: return "Approved";
    case ApprovalStatus::rejected: return "Rejected";
    case ApprovalStatus::stale: return "Stale";
    case ApprovalStatus::superseded: return "Superseded";
    case ApprovalStatus::cancelled: return "Cancelled";
  }
  return "Pending";
}

std::string preview_hash(std::string_view tool, const json::Value& input, const json::Value& preview) {
  // The three parts sit under keys of their own, so text from one cannot run into the next as it
  // could in a plain concatenation. The canonical form makes the hash independent of member order:
  // inputs {"a":1,"b":2} and {"b":2,"a":1} hash alike, while {"a":1,"b":3} gives another hash.
  json::Object o{{"input", input}, {"preview", preview}, {"tool", json::Value(tool)}};
  return json::canonical_json_sha256(json::Value(std::move(o)));
}

const json::Enum& json_decl(json::Tag<ApprovalKind>) {
  // The static lives until the program ends, which is what lets the function hand out a reference.
  static const json::Enum e = json::enumeration<ApprovalKind>("ApprovalKind", "What kind of request made the approval.")
                                  .word(ApprovalKind::modify, "modify")
                                  .word(ApprovalKind::financial, "financial");
  return e;
}

// A new status needs a word here and a title in approval_status_title; the two lists are kept by
// hand.
const json::Enum& json_decl(json::Tag<ApprovalStatus>) {
  static const json::Enum e = json::enumeration<ApprovalStatus>("ApprovalStatus", "Where an approval stands.")
                                  .word(ApprovalStatus::pending, "pending")
                                  .word(ApprovalStatus::approved, "approved")
                                  .word(ApprovalStatus::rejected, "rejected")
                                  .word(ApprovalStatus::stale, "stale")
                                  .word(ApprovalStatus::superseded, "superseded")
                                  .word(ApprovalStatus::cancelled, "cancelled");
  return e;
}

// These are the words of a request, not of a state: "approve" is a decision while "approved" is a
// status. An edit has no status of the same name.
const json::Enum& json_decl(json::Tag<ApprovalDecision>) {
  static const json::Enum e = json::enumeration<ApprovalDecision>("ApprovalDecision", "The user's decision.")
                                  .word(ApprovalDecision::approve, "approve")
                                  .word(ApprovalDecision::reject, "reject")
                                  .word(ApprovalDecision::edit, "edit");
  return e;
}

// Drafts share approved, rejected, stale and cancelled with approvals, but the types are separate.
// Live, submitted, failed and unconfirmed exist only for drafts, pending and superseded only for
// approvals, so a status cannot be carried over by its word alone.
const json::Enum& json_decl(json::Tag<DraftStatus>) {
  static const json::Enum e = json::enumeration<DraftStatus>("DraftStatus", "Where a draft stands.")
                                  .word(DraftStatus::live, "live")
                                  .word(DraftStatus::approved, "approved")
                                  .word(DraftStatus::rejected, "rejected")
                                  .word(DraftStatus::stale, "stale")
                                  .word(DraftStatus::submitted, "submitted")
                                  .word(DraftStatus::failed, "failed")
                                  .word(DraftStatus::unconfirmed, "unconfirmed")
                                  .word(DraftStatus::cancelled, "cancelled");
  return e;
}

// Approval embeds this record as an optional value, where null means that no resolution has been
// recorded. The decision kept here shows an edit, which the approval's status has no word for.
const json::Record& json_decl(json::Tag<ApprovalResolution>) {
  static const json::Record r =
      json::record<ApprovalResolution>("ApprovalResolution", "How the user resolved an approval.")
          .field("decision", &ApprovalResolution::decision, "The decision.")
          .field("by", &ApprovalResolution::by, "Who resolved it; always the user.")
          .field("note", &ApprovalResolution::note, "The user's note, or null.")
          .field("at", &ApprovalResolution::at, "When it was resolved.");
  return r;
}

// The member pointer, not the spelling, links the two sides: session_id is written as sessionId.
// No field is marked defaulted() here, unlike in the draft record below, so a field added to this
// record needs a thought about bodies written before it existed.
const json::Record& json_decl(json::Tag<Approval>) {
  static const json::Record r =
      json::record<Approval>("Approval", "A call that waits for the user's decision.")
          .field("id", &Approval::id, "The approval's id.")
          .field("kind", &Approval::kind, "What kind of request made it.")
          .field("status", &Approval::status, "Where it stands.")
          .field("origin", &Approval::origin, "Who asked.")
          .field("sessionId", &Approval::session_id, "The agent's session, or null.")
          .field("callId", &Approval::call_id, "The call that asked.")
          .field("tool", &Approval::tool, "The tool's dotted name.")
          .field("risk", &Approval::risk, "The tool's risk class.")
          .field("input", &Approval::input, "The call's input.")
          .field("preview", &Approval::preview, "What the tool would do.")
          .field("previewHash", &Approval::preview_hash, "Hash of tool, input and preview.")
          .field("draftId", &Approval::draft_id, "The draft of a financial approval, or null.")
          .field("environment", &Approval::environment, "The target account's environment, or null.")
          .field("instrument", &Approval::instrument, "The target instrument, or null.")
          .field("createdAt", &Approval::created_at, "When it was made.")
          .field("staleAt", &Approval::stale_at, "When it goes stale.")
          .field("maxTicks", &Approval::max_ticks, "Trades on the instrument after which it is stale, or null.")
          .field("ticksSeen", &Approval::ticks_seen, "Trades counted since it was made.")
          .field("resolution", &Approval::resolution, "The user's resolution, or null.")
          .field("replacedBy", &Approval::replaced_by, "The approval that superseded it, or null.")
          .field("replaces", &Approval::replaces, "The approval it supersedes, or null.");
  return r;
}

const json::Record& json_decl(json::Tag<DraftInfo>) {
  // A defaulted() mark belongs to the field just before it and lets that field be left out when
  // read. The status mark names its value because the struct's own initialiser is live, which must
  // not be assumed for an old body. The instrument may be null but has no mark, and null is not
  // the same as a missing key. Field order matters too, since the array form goes by position: a
  // new field belongs at the end, with a default.
  static const json::Record r =
      json::record<DraftInfo>("DraftInfo", "What a financial call awaiting approval would send.")
          .field("draftId", &DraftInfo::draft_id, "The draft's id.")
          .field("approvalId", &DraftInfo::approval_id, "The approval to resolve.")
          .field("tool", &DraftInfo::tool, "The tool's dotted name.")
          .field("account", &DraftInfo::account, "The target account.")
          .field("environment", &DraftInfo::environment, "The account's environment, or null.")
          .defaulted()
          .field("instrument", &DraftInfo::instrument, "The target instrument, or null.")
          .field("preview", &DraftInfo::preview, "What the tool would do.")
          .field("status", &DraftInfo::status, "Where the draft stands.")
          .defaulted(DraftStatus::cancelled)
          .field("origin", &DraftInfo::origin, "Who asked.")
          .field("createdAt", &DraftInfo::created_at, "When it was made.")
          .field("staleAt", &DraftInfo::stale_at, "When it goes stale.")
          .defaulted()
          .field("error", &DraftInfo::error, "Why the approved call failed, or null.")
          .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<ApprovalsResolveParams>) {
  // The approval's id, the decision and the preview hash are required; the other four may be left
  // out. The hash lets a resolve request be compared with the preview_hash stored in the approval,
  // so that a decision counts for the content the user saw. The record takes an input beside any
  // decision; that it goes with an edit is not expressed here.
  static const json::Record r =
      json::record<ApprovalsResolveParams>("ApprovalsResolveParams", "Parameters of approvals.resolve.")
          .field("approvalId", &ApprovalsResolveParams::approval_id, "The approval to resolve.")
          .field("decision", &ApprovalsResolveParams::decision, "approve, reject or edit.")
          .field("previewHash", &ApprovalsResolveParams::preview_hash, "Hash of the preview the user saw.")
          .field("note", &ApprovalsResolveParams::note, "A note from the user.")
          .defaulted()
          .field("input", &ApprovalsResolveParams::input, "Replacement input of an edit.")
          .defaulted()
          .field("deadline", &ApprovalsResolveParams::deadline, "Refused as too late from this time on.")
          .defaulted()
          .field("idempotencyKey", &ApprovalsResolveParams::idempotency_key, "Runs the approved call at most once.")
          .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<ApprovalsSnapshot>) {
  // Each event record names the union and its own variant. The "type" key is not listed among the
  // fields, because the union declaration below supplies it.
  static const json::Record r = json::struct_variant<ApprovalsSnapshot>("ApprovalsEvent", "Snapshot")
                                    .field("pending", &ApprovalsSnapshot::pending, "The pending approvals.");
  return r;
}
const json::Record& json_decl(json::Tag<ApprovalRequested>) {
  // Carries the whole approval and not just its id, so a listener can show it without a second
  // request.
  static const json::Record r = json::struct_variant<ApprovalRequested>("ApprovalsEvent", "Requested")
                                    .field("approval", &ApprovalRequested::approval, "The new approval.");
  return r;
}
const json::Record& json_decl(json::Tag<ApprovalResolved>) {
  // One event covers four outcomes, so a listener has to read the approval's status to tell
  // approved, rejected, superseded and cancelled apart.
  static const json::Record r = json::struct_variant<ApprovalResolved>("ApprovalsEvent", "Resolved")
                                    .field("approval", &ApprovalResolved::approval, "The approval as resolved.");
  return r;
}
const json::Record& json_decl(json::Tag<ApprovalWentStale>) {
  // Kept apart from the resolved event: staleness follows from the clock or the tick count, as in
  // Approval::is_stale_at, and not from a decision.
  static const json::Record r = json::struct_variant<ApprovalWentStale>("ApprovalsEvent", "Stale")
                                    .field("approval", &ApprovalWentStale::approval, "The approval that went stale.");
  return r;
}
const json::Union& json_decl(json::Tag<ApprovalsEvent>) {
  // The tag is what tells the alternatives apart, since three of the four have the same single
  // field: {"type":"stale","approval":{...}} stands for ApprovalWentStale, and the same body with
  // "requested" for ApprovalRequested. A new event needs its own record, a place in the
  // std::variant and a line here.
  static const json::Union u =
      json::tagged_union<ApprovalsEvent>("ApprovalsEvent", "type", "An event of the approvals topic.")
          .variant<ApprovalsSnapshot>("snapshot", "The pending approvals.")
          .variant<ApprovalRequested>("requested", "A new approval.")
          .variant<ApprovalResolved>("resolved", "An approval was approved, rejected, superseded or cancelled.")
          .variant<ApprovalWentStale>("stale", "An approval went stale.");
  return u;
}

}  // namespace corvane::host
