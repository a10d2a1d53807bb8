#pragma once
// What copying one action of a leader's came to, follower by follower: one CopyResult per
// account and the CopyReport of the action, the `copies` of the order tools' outputs.
// Plain values, safe from any thread.
#include <string>
#include <vector>

#include "broker/words.hpp"
#include "core/accounts.hpp"
#include "core/ids.hpp"
#include "core/json/declare.hpp"

namespace corvane::broker::copy {

// How one follower's copy went (the words of broker/words.hpp's CopyOutcome).
using broker::CopyOutcome;

// One account's part of a copy.
struct CopyResult {
  core::AccountId account_id;
  std::string account;
  CopyOutcome outcome = CopyOutcome::nothing;
  std::string text;
  std::vector<core::OrderId> orders;
  friend bool operator==(const CopyResult&, const CopyResult&) = default;
};

// What copying one action of the leader's came to, follower by follower.
struct CopyReport {
  std::string group_id;
  std::string group_name;
  core::AccountId leader_id;
  std::vector<CopyResult> results;
  friend bool operator==(const CopyReport&, const CopyReport&) = default;
};

const core::json::Record& json_decl(core::json::Tag<CopyResult>);
const core::json::Record& json_decl(core::json::Tag<CopyReport>);

}  // namespace corvane::broker::copy

namespace corvane::broker {
const core::json::Enum& json_decl(core::json::Tag<CopyOutcome>);
}  // namespace corvane::broker
