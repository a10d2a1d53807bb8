/*
 * Describes the copy sync records to the JSON layer: the json_decl overloads, told apart by their
 * Tag argument, tie C++ members to wire names and descriptions. Each declaration is a local
 * static, built on the first call and handed out by reference afterwards; the language runs that
 * build once even when threads race for it. Renaming a C++ member leaves the JSON as it is, while
 * changing a name string changes what readers receive. The remaining function bounds counts to the
 * 32 bits the records hold.
 */
#include "broker/copy/sync/records.hpp"

#include <limits>

#include "core/value_codecs.hpp"

namespace corvane::broker::copy::sync {

namespace json = core::json;

// Clamps where a bare cast would wrap: 4294967296 followers would be written as 0, here they give
// 4294967295.
std::uint32_t saturated_count(std::size_t n) {
  // Held as size_t so that the comparison sees all of n; the narrowing comes only after the clamp.
  constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(n < kMax ? n : kMax);
}

// The 3 s in these texts is a literal, while settle_at compares against kSettling: a change to
// that constant has to be made here too.
const json::Enum& json_decl(json::Tag<SyncState>) {
  static const json::Enum e =
      json::enumeration<SyncState>("SyncState", "Where a follower stands against its leader.")
          .word(SyncState::in_sync, "in_sync", "Holds what it should at its size on every contract.")
          .word(SyncState::settling, "settling", "Differs from its size for under 3 s: copies are on their way.")
          .word(SyncState::out_of_sync, "out_of_sync", "Differs from its size, for 3 s or longer.")
          .word(SyncState::unknown, "unknown",
                "Its or the leader's positions could not be read (not connected): unknown, never assumed in\nsync.");
  return e;
}

// Only `leader_instrument` is optional, so only it can be null. `qty` against `target_qty` is what
// settle_at compares; `leader_qty` merely decides the wording of a mismatch.
const json::Record& json_decl(json::Tag<CopyHolding>) {
  using H = CopyHolding;
  static const json::Record r =
      json::record<H>("CopyHolding", "Where a follower stands on one contract against its leader.")
          .field("leaderInstrument", &H::leader_instrument,
                 "The leader's contract (`NQZ6.CME`); null when only the follower holds this contract.")
          .field("instrument", &H::instrument, "The follower's contract for it (`MNQZ6.CME` when it trades micros).")
          .field("leaderQty", &H::leader_qty, "The leader's position there, signed (long positive).")
          .field("targetQty", &H::target_qty, "What the follower should hold there at its size, signed.")
          .field("qty", &H::qty, "What it holds, signed.");
  return r;
}

// leader_sync fills these from open_positions, which drops zero quantities, so a flat contract has
// no entry rather than one with qty 0.
const json::Record& json_decl(json::Tag<LeaderHolding>) {
  static const json::Record r = json::record<LeaderHolding>("LeaderHolding", "One of the leader's open positions.")
                                    .field("instrument", &LeaderHolding::instrument, "The contract.")
                                    .field("qty", &LeaderHolding::qty, "Signed quantity (long positive).");
  return r;
}

// Filled by CopySync::record_report: `what` and `at` are the same for every follower of one
// report, `outcome` and `text` are the follower's own.
const json::Record& json_decl(json::Tag<CopyLast>) {
  static const json::Record r =
      json::record<CopyLast>("CopyLast", "The last action of the leader's copied to this follower, and how it went.")
          .field("what", &CopyLast::what, "The action (`Buy 2 NQZ6 market`, `Flatten everything`, `Resync Evals`).")
          .field("outcome", &CopyLast::outcome, "How it went.")
          .field("text", &CopyLast::text,
                 "What was sent, or why nothing was (`Buy 1 NQZ6 market · filled`, `Your $1 daily loss limit\nis "
                 "reached: no new positions today. Exits work.`).")
          .field("at", &CopyLast::at, "When.");
  return r;
}

// `of` counts every result of the report, `copied` only those with outcome copied. Two copied and
// one with nothing to copy give 2 of 3 with a null `detail`, so a gap between the counts need not
// come with a reason.
const json::Record& json_decl(json::Tag<CopyActivity>) {
  using A = CopyActivity;
  static const json::Record r =
      json::record<A>("CopyActivity", "One action of the leader's and how copying it went.")
          .field("what", &A::what, "The action (`Buy 2 NQZ6 market`, `Resync Evals`, `Flatten everything`).")
          .field("at", &A::at, "When.")
          .field("copied", &A::copied, "How many accounts it was copied to.")
          .field("of", &A::of, "How many it was for.")
          .field("detail", &A::detail,
                 "The followers it did not reach and why (`Paper 3 skipped: Daily loss limit reached.`), null\nwhen "
                 "every one copied or had nothing to copy.");
  return r;
}

// The sample sentences under `why` follow the message formats in sync_store.cpp; rewording those
// leaves these out of date.
const json::Record& json_decl(json::Tag<CopyFollowerSync>) {
  using F = CopyFollowerSync;
  static const json::Record r =
      json::record<F>("CopyFollowerSync", "One follower's sync against its leader.")
          .field("accountId", &F::account_id, "The follower.")
          .field("account", &F::account, "Its name as shown.")
          .field("state", &F::state, "Where it stands.")
          .field("why", &F::why,
                 "Why it is not in sync, in words, null when in sync: `holds Long 3 MNQZ6, should hold Long\n2`, "
                 "`holds Short 1 ESZ6, the leader is flat`, `positions could not be read: not connected`.")
          .field("holdings", &F::holdings, "Every contract the leader or this follower holds (mapped), in sync or not.")
          .field("since", &F::since, "Since when it differs (settling or out of sync), else null.")
          .field("last", &F::last,
                 "The last action of the leader's copied to it this run, and how it went; null until one is.");
  return r;
}

// `outOfSync` leaves settling followers out: one in sync, one settling and one unknown give 1. The
// 20 under `recent` is a literal too, while the list itself is trimmed to kRecentKept.
const json::Record& json_decl(json::Tag<CopyGroupSync>) {
  using G = CopyGroupSync;
  static const json::Record r =
      json::record<G>("CopyGroupSync",
                      "One group's sync: the leader's positions and where each follower stands against them.")
          .field("groupId", &G::group_id, "The group.")
          .field("leaderId", &G::leader_id, "The leader.")
          .field("leader", &G::leader, "The leader's name as shown.")
          .field("leaderHoldings", &G::leader_holdings, "The leader's open positions: contract and signed qty.")
          .field("followers", &G::followers, "One per follower, paused ones included (the group's paused flag says which).")
          .field("outOfSync", &G::out_of_sync, "How many followers are out of sync or unknown.")
          .field("recent", &G::recent,
                 "What copying did for this group this run, newest first (at most 20): every action of the\nleader's "
                 "copied, every resync and every copy.flatten.");
  return r;
}

// CopySync::offer compares `groups` alone, so a new `checkedAt` by itself does not cause an update
// to be sent.
const json::Record& json_decl(json::Tag<CopySyncUpdate>) {
  static const json::Record r =
      json::record<CopySyncUpdate>("CopySyncUpdate",
                                   "`copy.sync` payload and `copy.status` output: every group's sync, whole.")
          .field("groups", &CopySyncUpdate::groups, "Every group's sync.")
          .field("checkedAt", &CopySyncUpdate::checked_at, "When it was checked.");
  return r;
}

}  // namespace corvane::broker::copy::sync
