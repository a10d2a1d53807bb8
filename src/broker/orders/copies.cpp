/*
 * Declares how the copy results and previews are written as JSON: three records and the enum for a
 * copy's outcome. Each json_decl overload is picked by its Tag type and returns a reference to a
 * description built once. The descriptions tie a JSON name to a struct member through a member
 * pointer, so the JSON name and the C++ name can differ. CopyReport nests CopyResult, which in
 * turn holds a CopyOutcome, so a change to an inner declaration also shows in the outer one.
 */
#include "broker/orders/copies.hpp"

#include "core/value_codecs.hpp"

namespace corvane::broker::orders {

namespace json = core::json;

// The function-local static is built on the first call, safely under concurrent first calls, and
// the returned reference stays valid for the rest of the program.
const json::Record& json_decl(json::Tag<CopyResult>) {
  static const json::Record r =
      json::record<CopyResult>("CopyResult",
                               "One account's part of a copy: a follower's copy of one action of the leader's (for\n"
                               "copy.flatten, the leader's own flatten too).")
          .field("accountId", &CopyResult::account_id, "The account.")
          .field("account", &CopyResult::account, "Its name as shown (`Eval 3`).")
          .field("outcome", &CopyResult::outcome, "How it went.")
          .field("text", &CopyResult::text,
                 "What was sent, or why nothing was (`Buy 1 NQZ6 market · filled`, `Daily loss limit\nreached`).")
          .field("orders", &CopyResult::orders, "The follower's orders it sent or changed.");
  return r;
}

// The results keep the order of the vector, which is what lets a reader find the leader's own
// flatten first.
const json::Record& json_decl(json::Tag<CopyReport>) {
  static const json::Record r =
      json::record<CopyReport>("CopyReport", "What copying one action of the leader's came to, follower by follower.")
          .field("groupId", &CopyReport::group_id, "The group.")
          .field("groupName", &CopyReport::group_name, "Its name.")
          .field("leaderId", &CopyReport::leader_id, "The leader.")
          .field("results", &CopyReport::results,
                 "Each follower's copy (for copy.flatten the leader's flatten first, when it was flattened).");
  return r;
}

// `words` is stored as ready text beside `accounts`, so whoever fills the struct must keep the
// count in step with the list.
const json::Record& json_decl(json::Tag<PreviewCopies>) {
  static const json::Record r =
      json::record<PreviewCopies>("PreviewCopies", "The copies a leader action's preview covers.")
          .field("groupId", &PreviewCopies::group_id, "The copy group.")
          .field("groupName", &PreviewCopies::group_name, "Its name.")
          .field("accounts", &PreviewCopies::accounts,
                 "The display names of its unpaused followers, in the group's order.")
          .field("words", &PreviewCopies::words, "`and 1 account by copy`, `and 2 accounts by copy`.");
  return r;
}

}  // namespace corvane::broker::orders

namespace corvane::broker {

// Sits in corvane::broker, unlike the records above, because argument-dependent lookup on
// Tag<CopyOutcome> searches the enum's own namespace; the using-declaration in `orders` does not
// add that one.
const core::json::Enum& json_decl(core::json::Tag<CopyOutcome>) {
  static const core::json::Enum e =
      core::json::enumeration<CopyOutcome>("CopyOutcome", "How one follower's copy went.")
          .word(CopyOutcome::copied, "copied", "Sent, and the broker took it.")
          .word(CopyOutcome::skipped, "skipped",
                "Refused (its own limits, its order entry, the broker): nothing sent for it, the leader and\nthe "
                "others went on.")
          .word(CopyOutcome::nothing, "nothing",
                "Nothing to copy for it (its size rounds to 0 or stays as it is, no position to close, no\nmatching "
                "order, in sync already, paused).")
          .word(CopyOutcome::unknown, "unknown", "No answer in time, or its connection failed: check its orders.");
  return e;
}

}  // namespace corvane::broker
