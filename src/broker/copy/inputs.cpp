/*
 * Declares how a copy follower and the inputs of the copy tools map to JSON. Each `json_decl`
 * overload is picked by its tag type and binds JSON keys to struct members, with the description,
 * byte limit and default chained after the field they belong to. The record is a function-local
 * static, built once at the first call, even with several threads, and returned by reference.
 * Value rules such as the range of a multiplier are not checked here but in `validate_group`.
 */
#include "broker/copy/inputs.hpp"

#include "core/value_codecs.hpp"

namespace corvane::broker::copy {

namespace json = core::json;

namespace {

using json::kIdBytes;

// The two records of a pair share their keys; only the names in messages differ.
template <class R>
json::Record copy_target_record(std::string name, std::string description, const char* account_text) {
  // `R` needs a `group_id` and an optional `account_id`. The group is required; a missing account
  // leaves the optional empty, which the descriptions give the meaning "all of them".
  return json::record<R>(std::move(name), std::move(description))
      .field("groupId", &R::group_id, "The group.").max_bytes(kIdBytes)
      .field("accountId", &R::account_id, account_text).max_bytes(kIdBytes)
      .defaulted()
      .refuse_unknown();
}

}  // namespace

// Because stored rows are read through this record too, renaming or removing a key makes rows that
// contain the old key undecodable, as unknown keys are refused. The fields left out when none or
// false have that same value as their default, so writing and reading back gives an equal
// follower. `multiplier` has no such skip and is written even when it is 1.
const json::Record& json_decl(json::Tag<CopyFollower>) {
  // The stored form (the settings row "copy.groups") and the tools' input alike.
  static const json::Record r =
      json::record<CopyFollower>("CopyFollower",
                                 "One account copying a group's leader, and how its size follows the leader's.")
          .field("accountId", &CopyFollower::account_id, "The follower's account id.").max_bytes(kIdBytes)
          .field("multiplier", &CopyFollower::multiplier,
                 "The position this follower holds is the leader's times this (`0.5`, `1`, `2`; default 1),\n"
                 "rounded to whole contracts: to the nearest, halves up. Not used while `fixedQty` is set.")
          .defaulted(core::ExactDecimal(1))
          .field("fixedQty", &CopyFollower::fixed_qty,
                 "Holds this many contracts whenever the leader holds any, whatever the leader's size.")
          .defaulted()
          .skip_if_none()
          .field("micro", &CopyFollower::micro,
                 "Trades the micro of each full-size contract the leader trades (NQ \u2192 MNQ, ES \u2192 MES, YM "
                 "\u2192 MYM,\nRTY \u2192 M2K, CL \u2192 MCL, GC \u2192 MGC), at the same price; other contracts as "
                 "the leader's. Default\nfalse.")
          .defaulted(false)
          .skip_if_false()
          .field("paused", &CopyFollower::paused,
                 "Copying to this account is paused: the leader's orders skip it until it is resumed; what it\n"
                 "holds stays.")
          .defaulted(false)
          .skip_if_false()
          .refuse_unknown();
  return r;
}

// An empty `account_id` means no filter, so the handler can tell "not given" from a given id.
const json::Record& json_decl(json::Tag<CopyListInput>) {
  static const json::Record r =
      json::record<CopyListInput>("CopyListInput", "`copy.list` input.")
          .field("accountId", &CopyListInput::account_id,
                 "Only the groups this account leads or follows (all when left out).")
          .max_bytes(kIdBytes)
          .defaulted()
          .refuse_unknown();
  return r;
}

// Only `leaderId` is required. `name` and `enabled` stay empty optionals when left out, so the
// defaults their descriptions promise are not filled in here; the code that handles the input has
// to supply them.
const json::Record& json_decl(json::Tag<CopyCreateInput>) {
  static const json::Record r =
      json::record<CopyCreateInput>("CopyCreateInput", "`copy.create` input.")
          .field("name", &CopyCreateInput::name, "Its name (default `Copy <leader>`).").max_bytes(kIdBytes)
          .defaulted()
          .field("leaderId", &CopyCreateInput::leader_id, "The account whose orders are copied.").max_bytes(kIdBytes)
          .field("followers", &CopyCreateInput::followers,
                 "The accounts they are copied to (none yet is fine; the group stays off until one is added).")
          .defaulted()
          .field("enabled", &CopyCreateInput::enabled, "On at once (default false).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// A missing key and an empty value differ: no `followers` key leaves the optional empty, while
// `[]` gives an empty list, which stands for a group without followers. There is no `enabled` key,
// and one that is sent is refused as unknown; switching has its own tools.
const json::Record& json_decl(json::Tag<CopyUpdateInput>) {
  static const json::Record r =
      json::record<CopyUpdateInput>("CopyUpdateInput",
                                    "`copy.update` input: what changes (followers are replaced whole).")
          .field("groupId", &CopyUpdateInput::group_id, "The group.").max_bytes(kIdBytes)
          .field("name", &CopyUpdateInput::name, "A new name.").max_bytes(kIdBytes)
          .defaulted()
          .field("leaderId", &CopyUpdateInput::leader_id, "A new leader.").max_bytes(kIdBytes)
          .defaulted()
          .field("followers", &CopyUpdateInput::followers, "Every follower, as it should be now.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// One input type serves three tools, so a field added here appears in all of them.
const json::Record& json_decl(json::Tag<CopyGroupIdInput>) {
  static const json::Record r =
      json::record<CopyGroupIdInput>("CopyGroupIdInput", "`copy.enable`, `copy.disable` and `copy.delete` input.")
          .field("groupId", &CopyGroupIdInput::group_id, "The group.").max_bytes(kIdBytes)
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<CopyResyncInput>) {
  static const json::Record r = copy_target_record<CopyResyncInput>(
      "CopyResyncInput", "`copy.resync` input.", "Only this follower (every follower out of sync when left out).");
  return r;
}

// Same shape as the resync input, but here the account may also be the leader, so the two
// descriptions must stay separate.
const json::Record& json_decl(json::Tag<CopyFlattenInput>) {
  static const json::Record r = copy_target_record<CopyFlattenInput>(
      "CopyFlattenInput", "`copy.flatten` input.",
      "Only this account, the leader or a follower (the leader and every follower when left out).");
  return r;
}

}  // namespace corvane::broker::copy
