#pragma once
// Approvals and drafts: the records of a call that waits for the user's decision, the
// events of the `approvals` and `drafts` topics, the parameters of `approvals.resolve`,
// and the preview hash that ties an approval to exactly what the user was shown.
// Plain values; safe to share read-only between threads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "core/origin.hpp"
#include "core/time.hpp"
#include "core/accounts.hpp"
#include "core/instrument.hpp"
#include "host/tool_error.hpp"
#include "host/tool_spec.hpp"

namespace corvane::host {

enum class ApprovalKind : std::uint8_t { modify, financial };
enum class ApprovalStatus : std::uint8_t { pending, approved, rejected, stale, superseded, cancelled };
enum class ApprovalDecision : std::uint8_t { approve, reject, edit };
enum class DraftStatus : std::uint8_t { live, approved, rejected, stale, submitted, failed, unconfirmed, cancelled };

std::string_view approval_status_text(ApprovalStatus s);      // "pending", ...
std::string_view approval_status_title(ApprovalStatus s);     // "Pending", ...

struct ApprovalResolution {
  ApprovalDecision decision = ApprovalDecision::approve;
  core::Origin by;  // always the user
  std::optional<std::string> note;
  core::Timestamp at;
  friend bool operator==(const ApprovalResolution&, const ApprovalResolution&) = default;
};

struct Approval {
  std::string id;
  ApprovalKind kind = ApprovalKind::modify;
  ApprovalStatus status = ApprovalStatus::pending;
  core::Origin origin;
  std::optional<std::string> session_id;
  std::string call_id;
  std::string tool;
  ToolRisk risk = ToolRisk::modify;
  core::json::Value input;
  core::json::Value preview;
  std::string preview_hash;
  std::optional<std::string> draft_id;
  std::optional<core::Environment> environment;
  std::optional<core::InstrumentId> instrument;
  core::Timestamp created_at;
  core::Timestamp stale_at;
  std::optional<std::uint32_t> max_ticks;
  std::uint32_t ticks_seen = 0;
  std::optional<ApprovalResolution> resolution;
  std::optional<std::string> replaced_by;
  std::optional<std::string> replaces;

  // At or after staleAt, or the tick limit reached.
  bool is_stale_at(core::Timestamp now) const {
    return now >= stale_at || (max_ticks && ticks_seen >= *max_ticks);
  }
  friend bool operator==(const Approval&, const Approval&) = default;
};

// Written with all twelve keys. A stored body without `status` reads as a cancelled
// draft (it never counts as live), one without `staleAt` as stale at 0; `environment`
// and `error` may be left out too, also off the end of the array form.
struct DraftInfo {
  std::string draft_id;
  std::string approval_id;
  std::string tool;
  std::string account;
  std::optional<core::Environment> environment;
  std::optional<core::InstrumentId> instrument;
  core::json::Value preview;
  DraftStatus status = DraftStatus::live;
  core::Origin origin;
  core::Timestamp created_at;
  core::Timestamp stale_at;
  std::optional<ToolErrorInfo> error;
  friend bool operator==(const DraftInfo&, const DraftInfo&) = default;
};

struct ApprovalsResolveParams {
  std::string approval_id;
  ApprovalDecision decision = ApprovalDecision::approve;
  std::string preview_hash;
  std::optional<std::string> note;
  std::optional<core::json::Value> input;
  std::optional<core::Timestamp> deadline;
  std::optional<std::string> idempotency_key;
};

// Events of the `approvals` topic, tagged by "type".
struct ApprovalsSnapshot {
  std::vector<Approval> pending;
};
struct ApprovalRequested {
  Approval approval;
};
struct ApprovalResolved {
  Approval approval;
};
struct ApprovalWentStale {
  Approval approval;
};
using ApprovalsEvent = std::variant<ApprovalsSnapshot, ApprovalRequested, ApprovalResolved, ApprovalWentStale>;

// SHA-256 hex of the canonical JSON of {"input", "preview", "tool"}.
std::string preview_hash(std::string_view tool, const core::json::Value& input,
                         const core::json::Value& preview);

const core::json::Enum& json_decl(core::json::Tag<ApprovalKind>);
const core::json::Enum& json_decl(core::json::Tag<ApprovalStatus>);
const core::json::Enum& json_decl(core::json::Tag<ApprovalDecision>);
const core::json::Enum& json_decl(core::json::Tag<DraftStatus>);
const core::json::Record& json_decl(core::json::Tag<ApprovalResolution>);
const core::json::Record& json_decl(core::json::Tag<Approval>);
const core::json::Record& json_decl(core::json::Tag<DraftInfo>);
const core::json::Record& json_decl(core::json::Tag<ApprovalsResolveParams>);
const core::json::Record& json_decl(core::json::Tag<ApprovalsSnapshot>);
const core::json::Record& json_decl(core::json::Tag<ApprovalRequested>);
const core::json::Record& json_decl(core::json::Tag<ApprovalResolved>);
const core::json::Record& json_decl(core::json::Tag<ApprovalWentStale>);
const core::json::Union& json_decl(core::json::Tag<ApprovalsEvent>);

}  // namespace corvane::host
