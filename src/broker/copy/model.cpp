/*
 * Holds the one rule that turns a leader quantity into a follower's size, the short texts that
 * describe sizes and positions, and the JSON declarations of the group and note records. The
 * sizing is pure arithmetic; the declarations are built once and then shared.
 */
#include "broker/copy/model.hpp"

#include <fmt/format.h>

#include "core/value_codecs.hpp"

namespace corvane::broker::copy {

namespace json = core::json;

core::ExactDecimal size_for(const CopyFollower& follower, const core::ExactDecimal& leader_qty) {
  if (leader_qty.is_zero()) return {};
  core::ExactDecimal size;
  if (follower.fixed_qty) {
    // The stored sign is dropped because the leader's side is applied at the end: fixed 2 against
    // a leader at -5 gives -2.
    size = follower.fixed_qty->abs();
  } else {
    auto scaled = leader_qty.abs().checked_mul(follower.multiplier);
    // Rounding works on the absolute value, so longs and shorts size alike: 3 and -3 at 0.5 both
    // reach 1.5, then 2, and become 2 and -2. A product that cannot be represented sizes to zero.
    size = scaled ? scaled->round_dp(0, core::RoundingMode::kHalfAwayFromZero) : core::ExactDecimal{};
  }
  // A small multiplier can round to nothing, as 1 at 0.3 does; that returns a plain zero.
  if (size.is_zero()) return {};
  return leader_qty.negative() ? size.negated() : size;
}

std::string size_words(const CopyFollower& follower) {
  if (follower.fixed_qty) return fmt::format("fixed {}", plain_decimal(*follower.fixed_qty));
  return fmt::format("{}\u00d7", plain_decimal(follower.multiplier));
}

std::string side_qty_words(const core::ExactDecimal& qty) {
  return fmt::format("{} {}", qty.negative() ? "Short" : "Long", plain_decimal(qty.abs()));
}

const json::Record& json_decl(json::Tag<CopyGroup>) {
  // A function-local static is initialised once, even with concurrent first calls, so the returned
  // reference stays valid after the call.
  static const json::Record r =
      json::record<CopyGroup>("CopyGroup", "One copy group: a leader account and the accounts copying it.")
          .field("id", &CopyGroup::id, "Id (`cg1`).")
          .field("name", &CopyGroup::name, "The user's name for it.")
          .field("leaderId", &CopyGroup::leader_id, "The leader.")
          .field("followers", &CopyGroup::followers, "The followers, in the order given.")
          .field("enabled", &CopyGroup::enabled, "Copying now.")
          .field("createdAt", &CopyGroup::created_at, "Created.")
          .field("updatedAt", &CopyGroup::updated_at, "Last changed.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<CopyNote>) {
  static const json::Record r =
      json::record<CopyNote>("CopyNote", "A note for the user about copying.")
          .field("groupId", &CopyNote::group_id, "The group it is about.")
          .field("leaderId", &CopyNote::leader_id, "That group's leader.")
          .field("title", &CopyNote::title, "One line.")
          .field("detail", &CopyNote::detail, "The body.")
          .field("tone", &CopyNote::tone, "How to show it (`info`, `ok`, `err`).")
          .field("ts", &CopyNote::ts, "When it was made.");
  return r;
}

}  // namespace corvane::broker::copy

