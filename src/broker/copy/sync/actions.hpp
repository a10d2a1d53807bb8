#pragma once
// The two group actions of copy sync: resync (put followers back at their size against
// what the leader holds now) and group flatten (the leader and every follower flattened
// at once, each account by itself). Both take the copy management lock, then the
// group's copy lock, so neither runs beside a group change, a copied leader action or
// another resync or flatten of the same group. After an approval they act only on the
// accounts the kept preview listed that are in the group now, so an approval given for
// a group whose id was later reused never touches accounts of the old group.
//
// Each account runs under its own 60 s answer wait; work already handed to the order
// service when the wait runs out goes on and is recorded, but its account reads
// `unknown`.
//
// Threading: coroutines on the runtime's executor.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "broker/copy/io.hpp"
#include "broker/copy/mirror/mirror.hpp"
#include "broker/copy/model.hpp"
#include "broker/copy/sync/holdings.hpp"
#include "host/tool_registry.hpp"
#include "host/tool.hpp"

namespace corvane::broker::copy::sync {

inline constexpr std::int64_t kAnswerWaitSeconds = 60;

// The title, detail and tone of the copy note of a group action: "{words}: copied to {n}
// of {m}"; the detail lists the results not copied (every result when all were), each
// "{account} skipped: {text}" or "{account}: {text}", joined by ". " with a final ".";
// tone "err" when a listed result was skipped or unknown, else "info".
CopyNote report_note_text(const CopyReport& report, std::string_view words, core::Timestamp ts);

// "A", "A and B", "A, B and C".
std::string join_names(const std::vector<std::string>& names);

// The account's message without a leading "{title}: ".
std::string message_without_title(std::string message, std::string_view title);

// Outcome of a failed account action by the error's code: unknown for unavailable,
// timeout, outcome_unknown and internal; skipped for the others.
CopyOutcome outcome_of_error(host::ToolErrorCode code);

// The group (found by its trimmed id, on or off) and the accounts `copy.flatten`
// covers: the leader then every follower, or the one named account.
struct FlattenTargets {
  CopyGroup group;
  std::vector<core::AccountId> accounts;
};
std::expected<FlattenTargets, host::ToolErrorInfo> flatten_targets(const CopyBook& book,
                                                                   const copy::CopyFlattenInput& input,
                                                                   const std::function<std::string(std::string_view)>& name);

// The group and the named follower for `copy.resync`; the leader named, or an account
// outside the group, is refused.
struct ResyncGroup {
  CopyGroup group;
  std::optional<CopyFollower> named;
};
std::expected<ResyncGroup, host::ToolErrorInfo> resync_group(const CopyBook& book,
                                                              const copy::CopyResyncInput& input,
                                                              const std::function<std::string(std::string_view)>& name);

// One account's flatten inside a group flatten, for the report.
boost::asio::awaitable<CopyResult> flatten_member(std::shared_ptr<CopyMirror> mirror, LeaderCall call,
                                                  CopyGroup group, std::string leader_name, core::AccountId account,
                                                  std::string account_name);

// One follower's resync: its verdict, or the steps that put each differing contract at
// its target. `leader_positions` / `leader_orders`: the caller's reads, or their errors.
struct ResyncInputs {
  CopyGroup group;
  std::string leader_name;
  std::expected<std::vector<FollowerPosition>, std::string> leader_positions;
  std::expected<std::vector<core::Order>, std::string> leader_orders;
};
boost::asio::awaitable<CopyResult> resync_follower(std::shared_ptr<CopyMirror> mirror, LeaderCall call,
                                                   std::shared_ptr<const ResyncInputs> inputs, ResyncTarget target,
                                                   std::string account_name);

// The tools' handlers and their previews and targets.
host::ToolFuture<CopyActionOutput> copy_flatten(std::shared_ptr<CopyMirror> mirror, LeaderCall call,
                                          copy::CopyFlattenInput input);
host::ToolFuture<core::json::Value> copy_flatten_preview(std::shared_ptr<CopyMirror> mirror,
                                                   copy::CopyFlattenInput input);
host::ToolFuture<CopyActionOutput> copy_resync(std::shared_ptr<CopyMirror> mirror, LeaderCall call,
                                         copy::CopyResyncInput input);
host::ToolFuture<core::json::Value> copy_resync_preview(std::shared_ptr<CopyMirror> mirror,
                                                  copy::CopyResyncInput input);

// The account a call reaches and the highest environment among the accounts it touches
// (unknown as soon as one is unknown); none for an unknown group.
std::optional<host::ToolTarget> copy_resync_reach(const CopyMirror& mirror,
                                                  const copy::CopyResyncInput& input);
std::optional<host::ToolTarget> copy_flatten_reach(const CopyMirror& mirror,
                                                   const copy::CopyFlattenInput& input);

std::expected<void, host::RegisterError> register_action_tools(host::ToolRegistry& registry,
                                                               std::shared_ptr<CopyMirror> mirror);

}  // namespace corvane::broker::copy::sync
