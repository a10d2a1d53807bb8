/*
 * Builds the specs of the copy group tools: name, title, risk and the description a caller reads.
 * Each function returns a fresh value and touches no shared state, so they can be called in any
 * order. Two text blocks are spliced into several descriptions to keep the wording the same. The
 * descriptions only state the behaviour; nothing here carries it out, so they have to be kept in
 * step with the code that does.
 */
#include "broker/copy/specs.hpp"

#include <string>

namespace corvane::broker::copy {

namespace {
// Added to the list and create descriptions only. Its sizing sentences restate size_for and
// follower_order_parts_after, so a change to rounding or to the closing and opening rules needs a
// change here too. "Halves up" refers to the size without its sign: a leader short 3 at 0.5 makes
// the follower short 2, not short 1.
constexpr const char* kCopyHelp =
    "A copy group mirrors one leader account's orders on its followers, each at its own size: a follower holds the "
    "leader's position times its multiplier, rounded to the nearest whole contract with halves up, or its fixed size "
    "whenever the leader holds any. Each of the leader's orders moves a follower by what it means at that size: an "
    "entry or an add opens what the size grows by, never past the follower's size (nothing when it rounds to the same "
    "or the follower holds its size already, said), a partial exit closes what it shrinks by, the leader's last exit "
    "there closes everything the follower holds there, and a reverse closes it and opens its size on the other side; "
    "so rounding never drifts. A follower with micro trades the micro of each full-size contract the leader trades "
    "(NQ to MNQ, ES to MES, YM to MYM, RTY to M2K, CL to MCL, GC to MGC) at the same prices; a paused follower gets "
    "nothing until it is resumed and keeps what it holds. Modifies, cancels, cancel all, flatten, reverse and "
    "breakeven are copied too. Each follower's order goes through its own risk limits and its own send permit: one "
    "refused is skipped and the others go on; exits are never refused by limits. A follower's stop and target keep "
    "the leader's distances from its own fill. Copies never trigger copying. If the leader's position cannot be "
    "read, its order goes alone and nothing is copied (each follower `unknown`). copy.status says whether each "
    "follower holds its size; copy.resync puts it there.";
}  // namespace

host::ToolSpec copy_list_spec() {
  // The only spec here with read risk. The description is started as a std::string because two
  // character pointers cannot be joined with +, and its last literal ends in a space so that the
  // help text does not run into it.
  return host::ToolSpec::make("copy.list", "Copy groups", host::ToolRisk::read)
      .with_description(
          std::string("The Trade copier's copy groups: each with its leader, its followers and their sizing, whether "
                      "each trades micros or is paused, whether the group is on, and per follower why it cannot take "
                      "orders now (order entry off, read-only; its copies are skipped until it can). Give accountId "
                      "for the groups an account leads or follows. An order on a leader account while its group is on "
                      "is copied: an approval of yours there says `and N accounts by copy`. ") +
          kCopyHelp)
      .with_activity_label("Read the copy groups");
}

namespace {
// Shared by create and update, so both describe a follower the same way. The ranges and defaults
// are plain words that enforce nothing here; they must match whatever checks the input. The text
// ends without a space, so what follows it has to begin with one.
constexpr const char* kFollowersText =
    "followers: [{accountId, multiplier (0.01 to 10, default 1) or fixedQty (1 to 100 whole contracts), micro "
    "(default false), paused (default false)}].";
}  // namespace

host::ToolSpec copy_create_spec() {
  return host::ToolSpec::make("copy.create", "Create a copy group", host::ToolRisk::modify)
      .with_description(std::string("Creates a copy group: a leader and its followers, ") + kFollowersText +
                        " It stays off unless enabled is true. A follower is an account other than the leader whose "
                        "order entry is on and that is not read-only. The user's alone: it multiplies what every "
                        "order on the leader risks. " +
                        kCopyHelp)
      .with_user_only()
      .with_hidden();
}

host::ToolSpec copy_update_spec() {
  // The followers are replaced whole, so pausing one of three means sending all three with that
  // one's paused set; sending just the one would remove the other two, and by this text their
  // working copies of the leader's entries would be cancelled.
  return host::ToolSpec::make("copy.update", "Change a copy group", host::ToolRisk::modify)
      .with_description(std::string("Changes a copy group's name, leader or followers, the followers replaced "
                                    "whole: ") +
                        kFollowersText +
                        " Pausing or resuming a follower is a change of its paused. A group that is on stays on and "
                        "copies the new way at once. A follower that stops copying (paused, removed, or the leader "
                        "changed) has its working copies of the leader's entries cancelled, each said (`said`); what "
                        "it holds and its stops and targets stay. The user's alone.")
      .with_user_only()
      .with_hidden();
}

host::ToolSpec copy_disable_spec() {
  // Carries neither the user-only nor the hidden mark, unlike the other specs with modify risk,
  // because turning a group off only lowers risk and the analyst may do it. Adding with_user_only
  // here would contradict the last sentence of the description.
  return host::ToolSpec::make("copy.disable", "Turn a copy group off", host::ToolRisk::modify)
      .with_description(
          "Turns a copy group off at once: the leader's orders from now on are its own. Each follower's working "
          "copies of the leader's entries are cancelled, each said (`said`); its positions and their stops and "
          "targets stay as they are (copy.flatten flattens them). It only lowers risk, so the analyst may.");
}

host::ToolSpec copy_delete_spec() {
  // Points to copy.disable because that one keeps the group and is open to more than the user.
  return host::ToolSpec::make("copy.delete", "Delete a copy group", host::ToolRisk::modify)
      .with_description(
          "Deletes a copy group (it stops copying at once). Each follower's working copies of the leader's entries "
          "are cancelled, each said (`said`); its positions and their stops and targets stay. The user's alone; "
          "copy.disable turns one off.")
      .with_user_only()
      .with_hidden();
}

host::ToolSpec copy_enable_spec() {
  // Enabling leaves existing positions alone: a follower already holding something is reported,
  // and evening it out is left to copy.resync.
  return host::ToolSpec::make("copy.enable", "Turn a copy group on", host::ToolRisk::modify)
      .with_description(
          "Turns a copy group on at once: from the leader's next order, it is copied. One group is on per leader (the "
          "leader's other goes off, said); an account follows one leader at a time; copies never go round (a follower "
          "cannot lead a group that copies back to its leader). A follower or the leader already in a position is said "
          "(`said`), never evened out (copy.status shows such a follower out of sync; copy.resync, the user's, evens "
          "it). The user's alone.")
      .with_user_only()
      .with_hidden();
}

}  // namespace corvane::broker::copy
