#pragma once
// The `copies` of the order tools' answers and previews: what copying one action of a
// leader's came to, follower by follower (one CopyResult per account, the CopyReport of
// the action), and what a preview of a leader action says of its copies. Copy trading
// fills them in (broker/copy); the order road carries them. Plain values, safe from any
// thread.
#include <string>
#include <vector>

#include "broker/words.hpp"
#include "core/accounts.hpp"
#include "core/ids.hpp"
#include "core/json/declare.hpp"

namespace corvane::broker::orders {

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

// What a preview of a leader action says of its copies: the group and the names of the
// unpaused followers it covers, with "and N accounts by copy".
struct PreviewCopies {
  std::string group_id;
  std::string group_name;
  std::vector<std::string> accounts;
  std::string words;
  friend bool operator==(const PreviewCopies&, const PreviewCopies&) = default;
};

const core::json::Record& json_decl(core::json::Tag<CopyResult>);
const core::json::Record& json_decl(core::json::Tag<CopyReport>);
const core::json::Record& json_decl(core::json::Tag<PreviewCopies>);

}  // namespace corvane::broker::orders

namespace corvane::broker {
const core::json::Enum& json_decl(core::json::Tag<CopyOutcome>);
}  // namespace corvane::broker
