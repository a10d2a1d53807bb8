/*
 * Declares the JSON form of what the copy tools answer. The group and follower views are nested in
 * the list and single-group outputs, and `group_view` and `follower_view` in manage.cpp fill them
 * from a stored group and a map of account names. The records hold no logic and, unlike the
 * inputs, set no defaults or limits. Each is built once, at the first call of its `json_decl`.
 */
#include "broker/copy/io.hpp"

#include "core/value_codecs.hpp"

namespace corvane::broker::copy {

namespace json = core::json;

namespace {
// A plain C string, so the text it is appended to has to start as a `std::string`. The
// `copy.delete` record spells out the same example itself; a change of wording has to be made in
// both places.
constexpr const char* kCancelExample =
    "`Cancelled Paper 2's working copy of Buy 2 NQZ6 limit 20,600.00.`";
}  // namespace

// Unlike the stored `CopyFollower`, no field is skipped when false or none, so readers can count
// on each key. `sizing` is the display text for `multiplier` and `fixedQty`, which are given as
// well for callers that compute with them.
const json::Record& json_decl(json::Tag<CopyFollowerView>) {
  static const json::Record r =
      json::record<CopyFollowerView>("CopyFollowerView",
                                     "One follower as listed: its sizing and whether it can follow now.")
          .field("accountId", &CopyFollowerView::account_id, "Account id.")
          .field("account", &CopyFollowerView::account, "Its name as shown.")
          .field("multiplier", &CopyFollowerView::multiplier,
                 "It holds the leader's position times this, unless `fixedQty` is set.")
          .field("fixedQty", &CopyFollowerView::fixed_qty,
                 "It holds this many contracts whenever the leader holds any, instead.")
          .field("sizing", &CopyFollowerView::sizing, "`1\u00d7`, `0.5\u00d7`, `fixed 2`.")
          .field("micro", &CopyFollowerView::micro, "Trades the micro of each full-size contract the leader trades.")
          .field("paused", &CopyFollowerView::paused, "Copying to it is paused.")
          .field("cannotFollow", &CopyFollowerView::cannot_follow,
                 "Why it cannot take orders now (order entry off, read-only); its copies are skipped until it\n"
                 "can. Null when it can.");
  return r;
}

// `leader` falls back to the account id when no name is known, so it can equal `leaderId`. The
// times are those of the stored group; `updatedAt` also moves when another group's start turns
// this one off.
const json::Record& json_decl(json::Tag<CopyGroupView>) {
  static const json::Record r =
      json::record<CopyGroupView>("CopyGroupView", "One copy group as listed, with names.")
          .field("id", &CopyGroupView::id, "Id (`cg1`).")
          .field("name", &CopyGroupView::name, "The user's name for it.")
          .field("leaderId", &CopyGroupView::leader_id, "The leader.")
          .field("leader", &CopyGroupView::leader, "Its name as shown.")
          .field("enabled", &CopyGroupView::enabled, "Copying now.")
          .field("followers", &CopyGroupView::followers, "The followers.")
          .field("createdAt", &CopyGroupView::created_at, "Created.")
          .field("updatedAt", &CopyGroupView::updated_at, "Last changed.");
  return r;
}

const json::Record& json_decl(json::Tag<CopyListOutput>) {
  static const json::Record r = json::record<CopyListOutput>("CopyListOutput", "`copy.list` output.")
                                    .field("groups", &CopyListOutput::groups, "The groups, in the order they were made.");
  return r;
}

// For changes that go through `commit_group_change`, `said` keeps an order: first what the caller
// already had to say, then the positions found, then the cancelled working copies.
const json::Record& json_decl(json::Tag<CopyGroupOutput>) {
  static const json::Record r =
      json::record<CopyGroupOutput>("CopyGroupOutput",
                                    "`copy.create`, `copy.update`, `copy.enable` and `copy.disable` output.")
          .field("group", &CopyGroupOutput::group, "The group now.")
          .field("said", &CopyGroupOutput::said,
                 std::string("What the user should know: the leader's other group turned off, a follower already in a\n"
                             "position (out of sync until resynced), the leader already in one, and each working copy\n"
                             "of a leader order cancelled on a follower that stopped copying (paused, removed, its group\n"
                             "off): ") +
                     kCancelExample);
  return r;
}

// Carries the id and name instead of a whole group view, as the group is no longer in the list to
// be shown.
const json::Record& json_decl(json::Tag<CopyDeleteOutput>) {
  static const json::Record r =
      json::record<CopyDeleteOutput>("CopyDeleteOutput", "`copy.delete` output.")
          .field("groupId", &CopyDeleteOutput::group_id, "The group deleted.")
          .field("name", &CopyDeleteOutput::name, "Its name.")
          .field("said", &CopyDeleteOutput::said,
                 "What the user should know: each follower's working copy of a leader order that was\n"
                 "cancelled as the group went (`Cancelled Paper 2's working copy of Buy 2 NQZ6 limit\n"
                 "20,600.00.`).");
  return r;
}

// The report sits under its own key, so the answer stays an object to which other keys can be
// added.
const json::Record& json_decl(json::Tag<CopyActionOutput>) {
  static const json::Record r =
      json::record<CopyActionOutput>("CopyActionOutput", "`copy.resync` and `copy.flatten` output.")
          .field("report", &CopyActionOutput::report, "What it came to, account by account.");
  return r;
}

}  // namespace corvane::broker::copy
