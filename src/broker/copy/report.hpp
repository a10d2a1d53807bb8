#pragma once
// What copying one action of a leader's came to, follower by follower: one CopyResult per
// account and the CopyReport of the action, the `copies` of the order tools' outputs.
// Plain values, safe from any thread.
#include <string>
#include <string_view>
#include <vector>

#include "broker/words.hpp"
#include "core/accounts.hpp"
#include "core/ids.hpp"
#include "core/json/declare.hpp"
#include "core/orders.hpp"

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

// One placed order's part of a follower's result text: the order's words, " (closes)" on
// a closing part, its status words (" · part filled", " · filled", " · cancelled",
// " · rejected", and " · working" for every other status) and " · bracket" when it
// carries a bracket.
std::string placed_part_words(std::string_view words, bool closing, core::OrderStatus status, bool bracket);

const core::json::Record& json_decl(core::json::Tag<CopyResult>);
const core::json::Record& json_decl(core::json::Tag<CopyReport>);

}  // namespace corvane::broker::copy

namespace corvane::broker {
const core::json::Enum& json_decl(core::json::Tag<CopyOutcome>);
}  // namespace corvane::broker
