#pragma once
// What copying one action of a leader's came to, follower by follower: the order road's
// CopyResult and CopyReport (orders/copies.hpp, the `copies` of the order tools' outputs)
// under copy trading's names, and the words of one placed order's part in a result.
// Plain values, safe from any thread.
#include <string>
#include <string_view>

#include "broker/orders/copies.hpp"
#include "core/orders.hpp"

namespace corvane::broker::copy {

using broker::CopyOutcome;
using orders::CopyReport;
using orders::CopyResult;

// One placed order's part of a follower's result text: the order's words, " (closes)" on
// a closing part, its status words (" · part filled", " · filled", " · cancelled",
// " · rejected", and " · working" for every other status) and " · bracket" when it
// carries a bracket.
std::string placed_part_words(std::string_view words, bool closing, core::OrderStatus status, bool bracket);

}  // namespace corvane::broker::copy
