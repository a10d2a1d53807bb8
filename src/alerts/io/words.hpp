#pragma once
// An alert's condition in words (its title: "NQ crosses above London high, then a 5m bar
// closes below it within 3 bars") and the number text every alert text uses. The title
// is copied into each firing, so its wording is part of what the trader sees for good.
//
// Pure functions, safe from any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "alerts/io/alert.hpp"

namespace corvane::alerts::io {

// Fixed notation at six decimals, then trailing zeros and a trailing point removed:
// 21500, 21500.25, 0.0000004 -> 0, -0.0000001 -> -0; NaN, inf and -inf as such.
std::string trim_number(double value);

// The short text of a symbol that starts a title: NQZ6.CME -> "NQ Z6", NQ.CME -> "NQ",
// NQZ26.CME -> "NQZ26", a symbol without a venue as it stands.
std::string symbol_text(std::string_view symbol);

// The words that name an operand ("London high", "21500", "a big trade at the ask",
// "EMA 9").
std::string operand_words(const Operand& operand);

// One step's phrase, read after the symbol; `same_target` names the target "it".
std::string step_words(const AlertStep& step, const core::Timeframe& interval, bool same_target);

// The title: the symbol text, then each step's phrase ("then ..." after the first),
// joined with ", ", and " within N bars" when the alert keeps a window.
std::string condition_title(std::string_view symbol, const core::Timeframe& interval,
                            std::span<const AlertStep> steps, bool keeps_window, std::uint32_t within_bars);

// The title of `alert` as its fields now stand.
std::string condition_title(const Alert& alert);

}  // namespace corvane::alerts::io
