/*
 * Turns one leader order into what a single follower closes and opens, or into the sentence that
 * says why it sends nothing. The order is reduced to the leader's position before and after it,
 * both are put through the follower's sizing, and the difference, bounded by what the follower
 * holds, gives the parts. The wording function repeats those comparisons, so the two must change
 * together.
 */
#include "broker/copy/mirror/sizing.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "broker/words.hpp"

namespace corvane::broker::copy {

namespace {

using core::ExactDecimal;

constexpr std::string_view kRoundsToZero = "{} at {} rounds to 0 contracts; nothing sent";
constexpr std::string_view kHoldsAlready = "it holds {} {} already, at or over its size of {}; nothing sent";
constexpr std::string_view kNothingToCopy = "nothing to copy";
constexpr std::string_view kNoPositionToClose = "no {} position to close; nothing sent";
constexpr std::string_view kSizeStays = "its size at {} stays {}; nothing sent";

ExactDecimal sub(const ExactDecimal& a, const ExactDecimal& b) { return a.checked_sub(b).value_or(ExactDecimal{}); }
ExactDecimal add(const ExactDecimal& a, const ExactDecimal& b) { return a.checked_add(b).value_or(ExactDecimal{}); }
// Both non-zero and of one sign.
bool same_side(const ExactDecimal& a, const ExactDecimal& b) {
  // Zero has no side, so a flat position matches nothing, not even another flat one.
  return !a.is_zero() && !b.is_zero() && a.negative() == b.negative();
}
ExactDecimal target(const CopyFollower& f, const ExactDecimal& p) { return size_for(f, p).abs(); }

}  // namespace

ExactDecimal position_after(const ExactDecimal& p, core::Side side, const ExactDecimal& q, bool reduce_only) {
  const auto parts = split_order(p, side, q, reduce_only);
  const auto moved = add(parts.closing, parts.opening);
  return side == core::Side::buy ? add(p, moved) : sub(p, moved);
}

OrderParts follower_order_parts(const ExactDecimal& l0, core::Side side, const ExactDecimal& q, bool reduce_only,
                                const ExactDecimal& f0, const CopyFollower& follower) {
  return follower_order_parts_after(l0, position_after(l0, side, q, reduce_only), f0, follower);
}

OrderParts follower_order_parts_after(const ExactDecimal& l0, const ExactDecimal& l1, const ExactDecimal& f0,
                                      const CopyFollower& follower) {
  // Sizing positions keeps rounding from adding up: a leader buying 1 three times from flat at 0.5
  // gives sizes 1, 1 and 2, so the copies open 1, 0 and 1.
  const auto t0 = target(follower, l0);
  const auto t1 = target(follower, l1);
  const auto held = same_side(f0, l0) ? f0.abs() : ExactDecimal{};
  OrderParts out;
  if (same_side(l0, l1) && l1.abs() < l0.abs()) {
    // Leader 4 to 2 at 0.5 takes the size from 2 to 1, so 1 closes, or 0 when nothing is held on
    // that side. A fixed size does not shrink here.
    out.closing = std::min(std::max(sub(t0, t1), ExactDecimal{}), held);
    return out;
  }
  if (!l0.is_zero() && (l1.is_zero() || !same_side(l0, l1))) out.closing = held;
  // t0 is the size for l0 made positive: zero exactly when that size is.
  const auto base = !t0.is_zero() && same_side(l0, l1) ? t0 : ExactDecimal{};
  const auto held2 = same_side(f0, l1) ? f0.abs() : ExactDecimal{};
  // A lagging follower is not caught up: sizes 1 to 2 open 1 even when it holds 0, and nothing
  // when it holds 2.
  out.opening = std::max(ExactDecimal{}, sub(t1, std::max(base, held2)));
  return out;
}

std::string nothing_sent_words(const ExactDecimal& l0, core::Side side, const ExactDecimal& q, bool reduce_only,
                               const ExactDecimal& f0, const CopyFollower& follower, std::string_view symbol) {
  const auto parts = split_order(l0, side, q, reduce_only);
  const auto l1 = position_after(l0, side, q, reduce_only);
  const auto t1 = target(follower, l1);
  const auto kept = !size_for(follower, l0).is_zero() && same_side(l0, l1) ? target(follower, l0) : ExactDecimal{};
  const auto v = same_side(f0, l1) ? f0.abs() : ExactDecimal{};
  if (!parts.opening.is_zero()) {
    if (t1.is_zero())
      return fmt::format(fmt::runtime(kRoundsToZero), plain_decimal(l1.abs()), size_words(follower));
    // An add that leaves the rounded size unchanged falls through to the last line: leader 3 to 4
    // at 0.5 is 2 both times.
    if (t1 > kept && v >= t1)
      return fmt::format(fmt::runtime(kHoldsAlready), side_qty_words(f0), symbol, plain_decimal(t1));
  } else if (parts.closing.is_zero()) {
    return std::string(kNothingToCopy);
  }
  if (!parts.closing.is_zero() && (f0.is_zero() || l0.is_zero() || f0.negative() != l0.negative()))
    return fmt::format(fmt::runtime(kNoPositionToClose), symbol);
  return fmt::format(fmt::runtime(kSizeStays), size_words(follower), plain_decimal(t1));
}

}  // namespace corvane::broker::copy
