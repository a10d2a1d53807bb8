#pragma once
// How an order meets a position: the part it closes and the part it opens. Pure
// functions over exact decimals (positions signed, long positive), safe from any thread.
#include "core/decimal.hpp"
#include "core/orders.hpp"

namespace corvane::core {

// How an order of `qty` (positive) on `side` meets a signed `position`: what it closes
// (up to the position's size, when on the other side) and what it opens or adds beyond
// that (none for a reduce-only order).
struct OrderParts {
  ExactDecimal closing;
  ExactDecimal opening;
  friend bool operator==(const OrderParts&, const OrderParts&) = default;
};
OrderParts split_order(const ExactDecimal& position, Side side, const ExactDecimal& qty, bool reduce_only);

}  // namespace corvane::core
