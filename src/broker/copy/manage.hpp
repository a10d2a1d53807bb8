#pragma once
// Copy group management: which accounts exist and which can take orders now, the checks
// a group must pass (with their refusals word for word), the wiring rules between groups
// that are on, the commit of a changed list to the copy book, and the cancelling of the
// working entry copies of followers that stop copying. The six copy group tools are
// thin handlers over these (copy/tools.cpp).
//
// A change always goes one way: under the copy management lock, read the accounts, copy
// the book's list, change the copy, check it, commit it. Nothing changes in the book
// until the commit has stored the new list; a refusal leaves everything as it was.
//
// Threading: the coroutines run on any task; callers hold the management lock.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "broker/copy/io.hpp"
#include "broker/copy/mirror/mirror.hpp"
#include "host/tool_error.hpp"

namespace corvane::broker::copy {

template <class T>
using ToolFuture = boost::asio::awaitable<std::expected<T, host::ToolErrorInfo>>;

// Every account the broker lists: its name, and why it cannot take orders now (none
// when it can). `gate`: for a copy, what the order-entry check read when it let the
// account through, handed to the follower's sends (none where it refused or was not
// kept).
struct AccountEntry {
  std::string name;
  std::optional<std::string> cannot_follow;
  std::optional<PassedGate> gate;
  friend bool operator==(const AccountEntry&, const AccountEntry&) = default;
};
using AccountNames = std::map<std::string, AccountEntry, std::less<>>;

// The accounts, each asked the order-entry check; a failed account read is the
// broker's error as a tool error.
ToolFuture<AccountNames> copy_accounts(CopyMirror& mirror);
// The same for a copy of one leader action: the leader's name and each follower's name
// and order-entry check, every account read by its id, so that what a copy costs does
// not grow with the accounts outside its group; each follower that passed its check keeps
// what the check read (`gate`). An account the broker does not list, or cannot list now,
// is left out.
boost::asio::awaitable<AccountNames> copy_accounts_of(CopyMirror& mirror, const core::AccountId& leader,
                                                      const std::vector<CopyFollower>& followers);
// The names alone, for a copy whose sends make their own checks.
boost::asio::awaitable<AccountNames> copy_names_of(CopyMirror& mirror, const core::AccountId& leader,
                                                   const std::vector<CopyFollower>& followers);
// The display name from the map, else the id.
std::string name_or_id(const AccountNames& names, std::string_view account);

// The first refusal of the group's own checks (name, leader, followers), or none.
std::optional<std::string> validate_group(const CopyGroup& group, const AccountNames& names);
// For a group that is to be on: the id of the leader's other group that is on (to be
// turned off), or the refusal.
std::expected<std::optional<std::string>, std::string> check_wiring(const CopyGroup& group,
                                                                    const std::vector<CopyGroup>& groups,
                                                                    const AccountNames& names);
// not_found "no copy group {}".
host::ToolErrorInfo no_copy_group(std::string_view group_id);
// For a group that is or goes on: `check_wiring` (its refusal as rejected), then the
// leader's other group that is on turned off; the note that says so, if any.
std::expected<std::vector<std::string>, host::ToolErrorInfo> wire_group(std::vector<CopyGroup>& groups,
                                                                        std::string_view group_id,
                                                                        const AccountNames& names,
                                                                        core::Timestamp now);
// Turns the group on within `groups` (the leader's other group that is on goes off):
// the notes for `said`, or not_found / rejected.
std::expected<std::vector<std::string>, host::ToolErrorInfo> enable_group(std::vector<CopyGroup>& groups,
                                                                          std::string_view group_id,
                                                                          const AccountNames& names,
                                                                          core::Timestamp now);

CopyFollowerView follower_view(const CopyFollower& follower, const AccountNames& names);
CopyGroupView group_view(const CopyGroup& group, const AccountNames& names);

// Stores the new list and cancels the working entry copies of every follower that
// stopped copying; the notes. A failed save is internal with the book's text and
// cancels nothing.
ToolFuture<std::vector<std::string>> apply_groups(CopyMirror& mirror, const LeaderCall& call,
                                                  std::vector<CopyGroup> groups, std::string tool);
// For a group switched on, what the leader and each follower already hold; then
// `apply_groups`, the note "{} is on" when switched on and something was said, and the
// group's view with `said`.
ToolFuture<CopyGroupOutput> commit_group_change(CopyMirror& mirror, const LeaderCall& call,
                                                std::vector<CopyGroup> groups, std::vector<std::string> said,
                                                std::string tool, std::string group_id, const AccountNames& names,
                                                bool switched_on);

}  // namespace corvane::broker::copy
