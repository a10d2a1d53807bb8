#pragma once
// The records of copy sync: where every copy group's followers stand against the group's
// leader. One CopySyncUpdate holds every group's sync, whole: the payload of the topic
// `copy.sync` and the answer of `copy.status`. Every field is always written, an absent
// optional as null; the counts saturate at the largest 32-bit value.
//
// Invariants the builders keep: `why` is null exactly when the state is in_sync; `since`
// is set exactly when the state is settling or out_of_sync; unknown comes with no
// holdings; `recent` is newest first and at most 20 long; `copied` never exceeds `of`.
// Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "broker/copy/model.hpp"
#include "core/accounts.hpp"
#include "core/instrument.hpp"
#include "core/json/declare.hpp"
#include "core/money.hpp"
#include "core/time.hpp"

namespace corvane::broker::copy::sync {

enum class SyncState : std::uint8_t { in_sync, settling, out_of_sync, unknown };

// One contract of a follower against its leader; quantities signed, long positive.
struct CopyHolding {
  std::optional<core::InstrumentId> leader_instrument;  // none: only the follower holds it
  core::InstrumentId instrument;                        // the follower's contract
  core::Qty leader_qty;
  core::Qty target_qty;
  core::Qty qty;
  friend bool operator==(const CopyHolding&, const CopyHolding&) = default;
};

struct LeaderHolding {
  core::InstrumentId instrument;
  core::Qty qty;
  friend bool operator==(const LeaderHolding&, const LeaderHolding&) = default;
};

// The last copied action of the leader's for one follower.
struct CopyLast {
  std::string what;
  CopyOutcome outcome = CopyOutcome::nothing;
  std::string text;
  core::Timestamp at;
  friend bool operator==(const CopyLast&, const CopyLast&) = default;
};

// One copied action of the leader's, for the whole group.
struct CopyActivity {
  std::string what;
  core::Timestamp at;
  std::uint32_t copied = 0;
  std::uint32_t of = 0;
  std::optional<std::string> detail;
  friend bool operator==(const CopyActivity&, const CopyActivity&) = default;
};

struct CopyFollowerSync {
  core::AccountId account_id;
  std::string account;
  SyncState state = SyncState::unknown;
  std::optional<std::string> why;
  std::vector<CopyHolding> holdings;
  std::optional<core::Timestamp> since;
  std::optional<CopyLast> last;
  friend bool operator==(const CopyFollowerSync&, const CopyFollowerSync&) = default;
};

struct CopyGroupSync {
  std::string group_id;
  core::AccountId leader_id;
  std::string leader;
  std::vector<LeaderHolding> leader_holdings;
  std::vector<CopyFollowerSync> followers;
  std::uint32_t out_of_sync = 0;  // followers out of sync or unknown
  std::vector<CopyActivity> recent;
  friend bool operator==(const CopyGroupSync&, const CopyGroupSync&) = default;
};

struct CopySyncUpdate {
  std::vector<CopyGroupSync> groups;
  core::Timestamp checked_at;
  friend bool operator==(const CopySyncUpdate&, const CopySyncUpdate&) = default;
};

// A count as the records write it: the largest 32-bit value at most.
std::uint32_t saturated_count(std::size_t n);

const core::json::Enum& json_decl(core::json::Tag<SyncState>);
const core::json::Record& json_decl(core::json::Tag<CopyHolding>);
const core::json::Record& json_decl(core::json::Tag<LeaderHolding>);
const core::json::Record& json_decl(core::json::Tag<CopyLast>);
const core::json::Record& json_decl(core::json::Tag<CopyActivity>);
const core::json::Record& json_decl(core::json::Tag<CopyFollowerSync>);
const core::json::Record& json_decl(core::json::Tag<CopyGroupSync>);
const core::json::Record& json_decl(core::json::Tag<CopySyncUpdate>);

}  // namespace corvane::broker::copy::sync
