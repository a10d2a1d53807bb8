/*
 * Checks, switches and stores copy groups, and cancels the working copies of followers that stop
 * copying. Callers gather an `AccountNames` map, edit their own copy of the group list with
 * `enable_group` or `wire_group`, and pass it to `commit_group_change`, which reads positions,
 * calls `apply_groups` and builds the answer. Nothing is stored until `apply_groups` hands the
 * list to the book, so a refusal before that leaves the running state alone. `validate_group`
 * judges a group by itself, `check_wiring` judges it against the other enabled groups.
 */
#include "broker/copy/manage.hpp"

#include "broker/copy/mirror/new_order.hpp"

#include <set>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "broker/orders/order_road.hpp"
#include "broker/words.hpp"
#include "core/json/json.hpp"
#include "core/unicode_space.hpp"

namespace corvane::broker::copy {

namespace {

// ---- the texts of group management ----
constexpr std::size_t kMaxNameChars = 60;
constexpr std::size_t kMaxFollowers = 50;
constexpr int kMaxFixedQty = 100;
constexpr int kMaxMultiplier = 10;
constexpr std::string_view kNoName = "Give the group a name.";
// The 60 is written out, so it has to change together with `kMaxNameChars`.
constexpr std::string_view kNameTooLong = "A group's name is at most 60 characters.";
// The texts with placeholders are formatted through `fmt::runtime`, so the compiler does not match
// them with their arguments. Adding a placeholder without a matching argument throws at run time.
constexpr std::string_view kNoAccount = "No account {}.";
constexpr std::string_view kTooManyFollowers = "A group copies to at most {} accounts.";
constexpr std::string_view kLeaderFollows = "{} leads this group; it cannot follow it too.";
constexpr std::string_view kListedTwice = "{} is listed twice.";
constexpr std::string_view kCannotFollow = "{} cannot follow: {}.";
constexpr std::string_view kFixedBounds = "{}: a fixed size is 1 to {} whole contracts.";
// The lower bound is written out and must agree with the one in `validate_group`; the upper one is
// filled in from `kMaxMultiplier`.
constexpr std::string_view kMultiplierBounds = "{}: a multiplier is 0.01 to {}.";
constexpr std::string_view kNoFollowers = "{} copies to nobody yet: add a follower first.";
constexpr std::string_view kLeaderIsFollower =
    "{} follows {} ({}): an account that follows cannot lead too, as a copy is never copied on.";
constexpr std::string_view kFollowerLeads =
    "{} leads {}: an account that leads cannot follow too, as a copy is never copied on.";
constexpr std::string_view kFollowsOther = "{} already copies {} ({}): an account follows one leader at a time.";
constexpr std::string_view kNoGroup = "no copy group {}";
constexpr std::string_view kTurnedOff = "Turned {} off: one group copies a leader at a time.";
constexpr std::string_view kPositionsUnread =
    "{}'s positions could not be read ({}): its sync is unknown until they can be.";
constexpr std::string_view kLeaderHolds =
    "{} already holds {}: copying starts with its next order; resync puts the followers at their size.";
constexpr std::string_view kFollowerHolds =
    "{} already holds {}: copies never take it past its size, and resync puts it at its size; {}'s last exit there "
    "closes it, as its flatten does.";
constexpr std::string_view kIsOn = "{} is on";
constexpr std::string_view kOrdersUnread =
    "{}'s orders could not be read, so its working copies of {}'s orders may still work: {}.";
constexpr std::string_view kCancelledCopy = "Cancelled {}'s working copy of {}.";
constexpr std::string_view kCancelFailed = "Could not cancel {}'s working copy of {}: {}.";
constexpr std::string_view kNotConnected = "not connected";

std::shared_ptr<spdlog::logger> copy_log() {
  auto l = spdlog::get("corvane_broker::copy");
  return l ? l : spdlog::default_logger();
}

host::ToolErrorInfo rejected(std::string text) { return {host::ToolErrorCode::rejected, std::move(text)}; }

// A refusal carries its own text; other kinds of error are worded by `reason()`.
std::string refusal_text(const BrokerError& error) {
  if (error.kind == BrokerError::Kind::refused) return error.refusal.text();
  return error.reason();
}

// The pointer leads into the vector, so it is void once the vector grows, shrinks at or before
// that place, or is destroyed.
CopyGroup* find_group(std::vector<CopyGroup>& groups, std::string_view id) {
  for (auto& g : groups)
    if (g.id == id) return &g;
  return nullptr;
}

// Paused followers count too, so a paused account still occupies its place in the wiring.
bool lists_follower(const CopyGroup& group, std::string_view account) {
  for (const auto& f : group.followers)
    if (f.account_id == account) return true;
  return false;
}

// "Long 2 NQZ6, Short 1 ESZ6" of the positions that are not flat; empty when all are.
std::string holding_words(const std::vector<core::Position>& positions) {
  std::string out;
  for (const auto& p : positions) {
    if (p.qty.is_zero()) continue;
    if (!out.empty()) out += ", ";
    out += fmt::format("{} {}", side_qty_words(p.qty), p.instrument.symbol());
  }
  return out;
}

}  // namespace

// Lists every account and runs each through the order-entry gate. A failed listing fails the whole
// call, whereas a closed gate only marks that account's entry with the reason.
ToolFuture<AccountNames> copy_accounts(CopyMirror& mirror) {
  auto accounts = co_await mirror.road().broker()->accounts();
  if (!accounts) co_return std::unexpected(to_tool_error(accounts.error()));
  AccountNames names;
  // The listing is ours: each account goes into its gate whole, not a copy of it.
  for (auto& a : *accounts) {
    // The id and display name are taken first, because the account is moved into the gate call.
    std::string id(a.id.text());
    AccountEntry entry{a.display_name, std::nullopt, std::nullopt};
    auto gate = co_await mirror.road().guarded()->order_entry_gate(std::move(a));
    if (!gate) entry.cannot_follow = refusal_text(gate.error());
    names.insert_or_assign(std::move(id), std::move(entry));
  }
  co_return names;
}

namespace {

// The leader's and the followers' names, each follower with its order-entry check when
// `with_checks`.
boost::asio::awaitable<AccountNames> names_of(CopyMirror& mirror, const core::AccountId& leader,
                                              const std::vector<CopyFollower>& followers, bool with_checks) {
  // Accounts that cannot be looked up are left out of the map, and `validate_group` later answers
  // those with "No account". The parameters are references used across awaits, so the caller's
  // objects must live until this is done.
  AccountNames names;
  auto& broker = *mirror.road().broker();
  for (const auto& f : followers) {
    // An account listed twice is asked for once; the repetition itself is refused in
    // `validate_group`.
    if (names.contains(f.account_id)) continue;
    auto listed = co_await broker.listed_account(core::AccountId(f.account_id));
    // A failed lookup and an account that is not listed are treated alike.
    if (!listed || !*listed) continue;
    // The name is copied before the account is moved into the gate call below.
    AccountEntry entry{(*listed)->display_name, std::nullopt, std::nullopt};
    if (with_checks) {
      auto gate = co_await mirror.road().guarded()->pass_order_entry_gate(std::move(**listed));
      if (gate) {
        // The passed gate is kept in the entry, whereas `copy_accounts` keeps only the refusal.
        entry.gate = std::move(*gate);
      } else {
        entry.cannot_follow = refusal_text(gate.error());
      }
    }
    names.insert_or_assign(f.account_id, std::move(entry));
  }
  // The leader: only its name.
  if (!names.contains(leader.text()))
    if (auto listed = co_await broker.listed_account(leader); listed && *listed)
      names.insert_or_assign(std::string(leader.text()),
                             AccountEntry{std::move((*listed)->display_name), std::nullopt, std::nullopt});
  co_return names;
}

}  // namespace

boost::asio::awaitable<AccountNames> copy_accounts_of(CopyMirror& mirror, const core::AccountId& leader,
                                                      const std::vector<CopyFollower>& followers) {
  return names_of(mirror, leader, followers, true);
}

// With no gate check, an empty `cannot_follow` means "not checked" here, not "can follow". Names
// from this function do for display; where `validate_group` has to judge the followers, use
// `copy_accounts_of`.
boost::asio::awaitable<AccountNames> copy_names_of(CopyMirror& mirror, const core::AccountId& leader,
                                                   const std::vector<CopyFollower>& followers) {
  return names_of(mirror, leader, followers, false);
}

std::string name_or_id(const AccountNames& names, std::string_view account) {
  auto it = names.find(account);
  return it == names.end() ? std::string(account) : it->second.name;
}

// Returns the text of the first rule broken, or none when the group is sound. A group without
// followers passes, since it may exist while off; `check_wiring` refuses it when it is to go on.
std::optional<std::string> validate_group(const CopyGroup& group, const AccountNames& names) {
  // Trimming serves the two checks only and the group's name is not changed. A name of spaces
  // counts as empty, and the limit counts characters, not bytes.
  const auto name = core::trim_unicode_space(group.name);
  if (name.empty()) return std::string(kNoName);
  if (core::utf8_char_count(name) > kMaxNameChars) return std::string(kNameTooLong);
  if (!names.contains(group.leader_id.text())) return fmt::format(fmt::runtime(kNoAccount), group.leader_id.text());
  if (group.followers.size() > kMaxFollowers) return fmt::format(fmt::runtime(kTooManyFollowers), kMaxFollowers);
  // The views point into `group`, which outlives the set.
  std::set<std::string_view> seen;
  for (const auto& f : group.followers) {
    // Looked up first because the messages below use the name found here.
    auto it = names.find(f.account_id);
    if (it == names.end()) return fmt::format(fmt::runtime(kNoAccount), f.account_id);
    if (f.account_id == group.leader_id.text())
      return fmt::format(fmt::runtime(kLeaderFollows), name_or_id(names, group.leader_id.text()));
    const auto& shown = it->second.name;
    if (!seen.insert(f.account_id).second) return fmt::format(fmt::runtime(kListedTwice), shown);
    if (it->second.cannot_follow)
      return fmt::format(fmt::runtime(kCannotFollow), shown, without_final_periods(*it->second.cannot_follow));
    // With a fixed size set, the multiplier is not looked at. Both ranges include their ends:
    // fixed sizes 1 and 100 pass while 0, 2.5 and 101 are refused; multipliers 0.01 and 10 pass
    // while 0 and 10.5 are refused.
    if (f.fixed_qty) {
      const auto& q = *f.fixed_qty;
      if (!q.is_integer() || q < core::ExactDecimal(1) || q > core::ExactDecimal(kMaxFixedQty))
        return fmt::format(fmt::runtime(kFixedBounds), shown, kMaxFixedQty);
    } else if (f.multiplier < core::ExactDecimal::from_scaled(1, 2) ||
               f.multiplier > core::ExactDecimal(kMaxMultiplier)) {
      return fmt::format(fmt::runtime(kMultiplierBounds), shown, kMaxMultiplier);
    }
  }
  return std::nullopt;
}

// Has three outcomes: an error text when the group may not go on, the id of another enabled group
// with the same leader that must go off first, or none when nothing is in the way. Groups that are
// off do not count, and neither does the group itself. The list is only read; `wire_group` acts on
// the result.
std::expected<std::optional<std::string>, std::string> check_wiring(const CopyGroup& group,
                                                                    const std::vector<CopyGroup>& groups,
                                                                    const AccountNames& names) {
  if (group.followers.empty()) return std::unexpected(fmt::format(fmt::runtime(kNoFollowers), group.name));
  std::optional<std::string> sibling;
  std::vector<const CopyGroup*> others;
  for (const auto& g : groups) {
    if (!g.enabled || g.id == group.id) continue;
    if (g.leader_id == group.leader_id) {
      // The first one in list order is enough as long as at most one enabled group per leader
      // exists, which is the state `wire_group` works to keep.
      if (!sibling) sibling = g.id;
      // Left out of `others` because it is about to be turned off, so its followers cannot clash.
      // With cg1 copying A to B, a cg2 copying A to B and C may go on, though B is listed in both.
      continue;
    }
    others.push_back(&g);
  }
  const auto leader = name_or_id(names, group.leader_id.text());
  // With A copied to B, a group led by B is refused here, as B already follows.
  for (const auto* g : others)
    if (lists_follower(*g, group.leader_id.text()))
      return std::unexpected(fmt::format(fmt::runtime(kLeaderIsFollower), leader,
                                         name_or_id(names, g->leader_id.text()), g->name));
  for (const auto& f : group.followers) {
    const auto follower = name_or_id(names, f.account_id);
    // With A copied to B, a group copying C to A is refused here, as A already leads.
    for (const auto* g : others)
      if (g->leader_id.text() == f.account_id)
        return std::unexpected(fmt::format(fmt::runtime(kFollowerLeads), follower, g->name));
    // With A copied to B, a group copying C to B is refused here, as B would have two leaders.
    for (const auto* g : others)
      if (lists_follower(*g, f.account_id))
        return std::unexpected(fmt::format(fmt::runtime(kFollowsOther), follower,
                                           name_or_id(names, g->leader_id.text()), g->name));
  }
  return sibling;
}

host::ToolErrorInfo no_copy_group(std::string_view group_id) {
  return {host::ToolErrorCode::not_found, fmt::format(fmt::runtime(kNoGroup), group_id)};
}

// Makes room for a group that is on or about to go on: it may turn off the leader's other group,
// but does not touch the group itself. On refusal the list is unchanged. The texts returned are
// meant for the user.
std::expected<std::vector<std::string>, host::ToolErrorInfo> wire_group(std::vector<CopyGroup>& groups,
                                                                        std::string_view group_id,
                                                                        const AccountNames& names,
                                                                        core::Timestamp now) {
  auto* group = find_group(groups, group_id);
  if (!group) return std::unexpected(no_copy_group(group_id));
  auto wiring = check_wiring(*group, groups, names);
  if (!wiring) return std::unexpected(rejected(std::move(wiring.error())));
  std::vector<std::string> said;
  if (*wiring) {
    // The id was just taken from this same list, so the search finds it.
    auto* other = find_group(groups, **wiring);
    other->enabled = false;
    // The new time counts as a change of that group and so also feeds the time the book gives the
    // stored row.
    other->updated_at = now;
    said.push_back(fmt::format(fmt::runtime(kTurnedOff), other->name));
  }
  return said;
}

// Works on the caller's copy of the list. The group is checked by itself first, then against the
// others, and is marked enabled only after both have passed, so a refused call leaves the list as
// it was. Enabling a group that is already on runs the same checks and renews its time.
std::expected<std::vector<std::string>, host::ToolErrorInfo> enable_group(std::vector<CopyGroup>& groups,
                                                                          std::string_view group_id,
                                                                          const AccountNames& names,
                                                                          core::Timestamp now) {
  auto* group = find_group(groups, group_id);
  if (!group) return std::unexpected(no_copy_group(group_id));
  if (auto refused = validate_group(*group, names)) return std::unexpected(rejected(std::move(*refused)));
  auto said = wire_group(groups, group_id, names, now);
  if (!said) return said;
  // The list is unchanged in size: the group found above is still where it was.
  group = find_group(groups, group_id);
  group->enabled = true;
  group->updated_at = now;
  return said;
}

CopyFollowerView follower_view(const CopyFollower& follower, const AccountNames& names) {
  CopyFollowerView v;
  v.account_id = core::AccountId(follower.account_id);
  v.account = name_or_id(names, follower.account_id);
  v.multiplier = follower.multiplier;
  v.fixed_qty = follower.fixed_qty;
  v.sizing = size_words(follower);
  v.micro = follower.micro;
  v.paused = follower.paused;
  auto it = names.find(follower.account_id);
  // An account missing from the map was not found at the broker, so it is shown under its id and
  // as not connected.
  if (it == names.end()) {
    v.cannot_follow = std::string(kNotConnected);
  } else {
    v.cannot_follow = it->second.cannot_follow;
  }
  return v;
}

CopyGroupView group_view(const CopyGroup& group, const AccountNames& names) {
  CopyGroupView v;
  v.id = group.id;
  v.name = group.name;
  v.leader_id = group.leader_id;
  v.leader = name_or_id(names, group.leader_id.text());
  v.enabled = group.enabled;
  for (const auto& f : group.followers) v.followers.push_back(follower_view(f, names));
  v.created_at = group.created_at;
  v.updated_at = group.updated_at;
  return v;
}

// Compares the running list with the new one, stores the new one, then cancels the working copies
// of each leader and follower pair that no longer copies. Returns what to tell the user about
// those cancels. Only a failed store is an error; trouble with one follower becomes a text and the
// rest go on.
ToolFuture<std::vector<std::string>> apply_groups(CopyMirror& mirror, const LeaderCall& call,
                                                  std::vector<CopyGroup> groups, std::string tool) {
  // Has to be read before `replace`, which puts the new list in its place.
  const auto before = mirror.book().groups();
  // The pairs that stop copying, in the old list's order.
  std::vector<std::pair<CopyGroup, core::AccountId>> stopping;
  for (const auto& old : before) {
    if (!old.enabled) continue;
    for (const auto& f : old.followers) {
      // A paused follower was not copying, so nothing stops for it now.
      if (f.paused) continue;
      bool still = false;
      for (const auto& g : groups) {
        // Matched by leader, not by group id. If B moves from cg1 to cg2 and both are led by A,
        // its copying goes on and its working copies stay; if cg1 changes its leader, every active
        // follower in it stops unless another enabled group still copies the old leader to it.
        if (!g.enabled || g.leader_id != old.leader_id) continue;
        for (const auto& nf : g.followers)
          if (nf.account_id == f.account_id && !nf.paused) still = true;
      }
      // The old group is copied whole, since it may be missing from the new list, and its id and
      // leader are needed below.
      if (!still) stopping.emplace_back(old, core::AccountId(f.account_id));
    }
  }
  // Storing comes before cancelling: when the list cannot be kept, the call ends with all working
  // copies untouched and the old groups still in force.
  auto stored = co_await mirror.book().replace(std::move(groups));
  if (!stored) co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, stored.error()));

  std::vector<std::string> said;
  const auto& broker = mirror.road().broker();
  // The links have to be current before `copies_of_leader` reads them. With nothing stopping, the
  // short-circuit leaves the rebuild request untaken.
  if (!stopping.empty() && mirror.take_links_rebuild()) co_await rebuild_copy_links(mirror);
  for (const auto& [group, follower] : stopping) {
    // Held to the end of this round, so finding the copies, cancelling them and recording the
    // calls happen under one group lock.
    auto group_lock = co_await mirror.lock_group(group.id);
    const auto ids = mirror.copies_of_leader(group.leader_id, follower);
    // Without linked copies there is nothing to cancel, and the broker is not asked for orders.
    if (ids.empty()) continue;
    const auto follower_name = co_await mirror.road().accounts().account_name(follower);
    const auto leader_name = co_await mirror.road().accounts().account_name(group.leader_id);
    auto orders = co_await broker->orders(follower);
    if (!orders) {
      // Without the order list it is unknown which copies still work, so the user is told and the
      // next pair is taken.
      said.push_back(fmt::format(fmt::runtime(kOrdersUnread), follower_name, leader_name,
                                 without_final_periods(to_tool_error(orders.error()).message)));
      continue;
    }
    const std::set<std::string> wanted = [&] {
      std::set<std::string> s;
      for (const auto& id : ids) s.insert(id.text());
      return s;
    }();
    for (const auto& order : *orders) {
      if (!wanted.contains(order.id.text())) continue;
      // Only live, stand-alone entry orders are cancelled. Orders that hang on a parent or may
      // only reduce a position are left, so stopping the copying does not take a held position's
      // exits away.
      if (!core::is_live(order.status) || order.role != core::OrderRole::entry || order.parent_id ||
          order.request.reduce_only)
        continue;
      // The contract spec only helps to word the order; if it cannot be had, the order is
      // described without it and the cancel still goes ahead.
      auto spec = co_await mirror.road().contract_spec(order.request.instrument);
      const auto words = describe_order(order, spec ? &*spec : nullptr);
      orders::io::CancelOrderInput cancel_input{follower.text(), order.id};
      auto cancelled = co_await mirror.road().cancel(std::move(cancel_input));
      core::json::Object input{{"accountId", core::json::Value(follower.text())},
                               {"orderId", core::json::Value(order.id.text())}};
      // Recorded for both outcomes, so the call history also shows cancels that failed.
      std::expected<std::string, host::ToolErrorInfo> result;
      if (cancelled) {
        result = fmt::format("cancelled {}", words);
      } else {
        result = std::unexpected(cancelled.error());
      }
      mirror.record_follower_call(call, group, leader_name, follower, tool, core::json::Value(std::move(input)), result);
      // A conflict is recorded above but not told to the user; other failures are, each with the
      // order's words and the reason.
      if (cancelled) {
        said.push_back(fmt::format(fmt::runtime(kCancelledCopy), follower_name, words));
      } else if (cancelled.error().code != host::ToolErrorCode::conflict) {
        said.push_back(fmt::format(fmt::runtime(kCancelFailed), follower_name, words,
                                   without_final_periods(cancelled.error().message)));
      }
    }
  }
  co_return said;
}

// Last step of a group change: looks up the group, reads positions if it was switched on, applies
// the list, sends a note and returns the group as it is now. `said` comes in with the caller's
// texts and is added to. `names` is used after the awaits, so the caller's map must live until
// this is done.
ToolFuture<CopyGroupOutput> commit_group_change(CopyMirror& mirror, const LeaderCall& call,
                                                std::vector<CopyGroup> groups, std::vector<std::string> said,
                                                std::string tool, std::string group_id, const AccountNames& names,
                                                bool switched_on) {
  const auto* found = find_group(groups, group_id);
  if (!found) co_return std::unexpected(no_copy_group(group_id));
  // Copied because `groups` is moved into `apply_groups` below, while the group is still needed
  // for the note and the answer.
  const CopyGroup group = *found;
  if (switched_on) {
    // The leader takes index 0, by which the loop chooses between the leader's and the followers'
    // text.
    std::vector<core::AccountId> accounts{group.leader_id};
    for (const auto& f : group.followers) accounts.emplace_back(f.account_id);
    const auto leader = name_or_id(names, group.leader_id.text());
    for (std::size_t i = 0; i < accounts.size(); ++i) {
      const auto name = name_or_id(names, accounts[i].text());
      auto positions = co_await mirror.road().broker()->positions(accounts[i]);
      if (!positions) {
        // Unreadable positions do not stop the change; they only add a text that the sync is
        // unknown.
        said.push_back(fmt::format(fmt::runtime(kPositionsUnread), name,
                                   without_final_periods(to_tool_error(positions.error()).message)));
        continue;
      }
      const auto words = holding_words(*positions);
      // Flat accounts need no mention, so a start from flat adds nothing here.
      if (words.empty()) continue;
      said.push_back(i == 0 ? fmt::format(fmt::runtime(kLeaderHolds), name, words)
                            : fmt::format(fmt::runtime(kFollowerHolds), name, words, leader));
    }
  }
  auto cancelled = co_await apply_groups(mirror, call, std::move(groups), std::move(tool));
  // On failure the texts gathered so far are dropped with the change, and neither note nor answer
  // is sent.
  if (!cancelled) co_return std::unexpected(std::move(cancelled.error()));
  for (auto& s : *cancelled) said.push_back(std::move(s));
  const auto now = mirror.road().clock()->utc_now();
  // The note goes out only when a group was switched on and there is something to tell. Its detail
  // is the texts joined by spaces, taken before `said` is moved into the answer.
  if (switched_on && !said.empty()) {
    std::string detail;
    for (const auto& s : said) {
      if (!detail.empty()) detail += ' ';
      detail += s;
    }
    mirror.book().note(
        CopyNote{group.id, group.leader_id, fmt::format(fmt::runtime(kIsOn), group.name), std::move(detail), "info", now});
  }
  copy_log()->info("copy group changed group={} enabled={}", group.id, group.enabled);
  co_return CopyGroupOutput{group_view(group, names), std::move(said)};
}

}  // namespace corvane::broker::copy
