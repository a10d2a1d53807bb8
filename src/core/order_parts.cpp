/*
 * Splits an order by comparing its side with the position's sign; a flat position has nothing to
 * close.
 */
#include "core/order_parts.hpp"

#include <algorithm>

namespace corvane::core {

OrderParts split_order(const ExactDecimal& position, Side side, const ExactDecimal& qty, bool reduce_only) {
  const bool against = (!position.is_zero() && !position.negative() && side == Side::sell) ||
                       (position.negative() && side == Side::buy);
  OrderParts out;
  // Long 3 and sell 5 closes 3 and opens 2, or opens 0 when reduce-only.
  out.closing = against ? std::min(position.abs(), qty) : ExactDecimal{};
  out.opening = reduce_only ? ExactDecimal{} : qty.checked_sub(out.closing).value_or(ExactDecimal{});
  return out;
}

}  // namespace corvane::core
