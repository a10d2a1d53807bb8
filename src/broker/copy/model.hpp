#pragma once
// The records of copy trading: a copy group with its followers (as the copy book keeps
// them in the settings row "copy.groups"), a copy note for the user, and how one leader
// action was copied follower by follower (CopyOutcome, CopyResult, CopyReport); with the
// sizing rule of a follower and its words.
//
// A stored follower writes `accountId` and `multiplier` always, `fixedQty` only when set,
// `micro` and `paused` only when true; every key is refused unless declared, twice or
// unknown. Plain values, safe from any thread.
#include <optional>
#include <string>
#include <vector>

#include "broker/copy/inputs.hpp"
#include "broker/copy/report.hpp"
#include "broker/words.hpp"
#include "core/accounts.hpp"
#include "core/decimal.hpp"
#include "core/json/declare.hpp"
#include "core/time.hpp"

namespace corvane::broker::copy {

using orders::PreviewCopies;

struct CopyGroup {
  std::string id;    // "cg1", "cg2", ...: never changes
  std::string name;  // trimmed, 1 to 60 characters
  core::AccountId leader_id;
  std::vector<CopyFollower> followers;
  bool enabled = false;
  core::Timestamp created_at;
  core::Timestamp updated_at;
  friend bool operator==(const CopyGroup&, const CopyGroup&) = default;
};

// A note for the user about copying, carried on `copy.notes`.
struct CopyNote {
  std::string group_id;
  core::AccountId leader_id;
  std::string title;
  std::string detail;
  std::string tone;  // "info", "ok", "err", ...
  core::Timestamp ts;
  friend bool operator==(const CopyNote&, const CopyNote&) = default;
};

// The follower's signed size for a signed leader quantity: 0 for 0; the fixed size
// when set, else |qty| x multiplier rounded to whole contracts (halves away from zero);
// with the leader's sign.
core::ExactDecimal size_for(const CopyFollower& follower, const core::ExactDecimal& leader_qty);
// "fixed 2", "0.5×", "1×".
std::string size_words(const CopyFollower& follower);
// "Long 2", "Short 1" (zero is "Long 0").
std::string side_qty_words(const core::ExactDecimal& qty);

const core::json::Record& json_decl(core::json::Tag<CopyGroup>);
const core::json::Record& json_decl(core::json::Tag<CopyNote>);

}  // namespace corvane::broker::copy
