#pragma once
// How every sentence shown to a trader writes prices, money and quantities: exact
// decimals in, text out, never through floating point. Pure functions, safe from any
// thread.
#include <optional>
#include <string>
#include <string_view>

#include "core/health.hpp"
#include "core/instrument.hpp"
#include "core/orders.hpp"
#include "core/time.hpp"
#include "host/tool_error.hpp"

namespace corvane::broker {

// The minus sign of prices, money and whole quantities (U+2212).
inline constexpr std::string_view kMinus = "\u2212";

// "1234567" -> "1,234,567".
std::string group_thousands(std::string_view digits);
// Rounded (ties to even) to the contract's price decimals, grouped, "−" for negatives:
// 20600.5 -> "20,600.50".
std::string format_price(const core::ContractSpec& spec, const core::ExactDecimal& price);
// "$500", "$1,234.50", "−$25", "$0.07": cents (ties to even) only when not whole.
std::string format_money(const core::ExactDecimal& amount);
// Whole: grouped with "−"; a fraction: plain ("1.5", "-1.25").
std::string format_quantity(const core::ExactDecimal& qty);
// A price in a protection sentence: no trailing zeros but at least two decimals, the
// whole part grouped, a plain "-" when negative: "20,601.25", "20,600.00", "1.125".
std::string price_text(const core::ExactDecimal& price);
// "1 contract", "2 contracts", "1.5 contracts".
std::string contract_words(const core::ExactDecimal& qty);
// The text without its trailing full stops, for quoting it inside a sentence.
std::string without_final_periods(std::string text);
// The decimal without trailing zeros, written plainly ("2", "1.5", "-0.25").
std::string plain_decimal(const core::ExactDecimal& value);
// An order's status in words: "pending", "held", "working", "partially filled",
// "cancelling", "filled", "cancelled", "rejected", "expired".
std::string_view status_word(core::OrderStatus status);
// "Buy 2 NQZ6 limit 20,600.00" (prices in the spec's format, else plain).
std::string describe_request(const core::OrderRequest& request, const core::ContractSpec* spec);
// An order in words: "Buy 2 NQZ6 limit 20,600.00"; a stop leg says "stop", a target
// leg "target"; a market order that is no leg has no price words.
std::string describe_order(const core::Order& order, const core::ContractSpec* spec);
// "long 2", "short 1"; zero is "long 0".
std::string position_words(const core::ExactDecimal& qty);

// The order-rate guard's limits and its refusal, with `until` in New York time.
inline constexpr int kOrderRateLimit = 6;          // orders in one second
inline constexpr int kOrderRatePauseSeconds = 10;  // pause of new entries after
host::ToolErrorInfo order_rate_error(core::Timestamp until, core::Timestamp now);

// Why a market order waits while its instrument has no live prices, from the health of
// its market connection (the display name names it).
std::string prices_down_message(const core::ProviderHealth& health);

// One follower's line in a copy report; none for a copy that went or had nothing to do.
enum class CopyOutcome : std::uint8_t { copied, skipped, nothing, unknown };
std::optional<std::string> copy_outcome_line(std::string_view follower, CopyOutcome outcome, std::string_view reason);

// A plain day market order (what reverse sends).
core::OrderRequest market_order_request(const core::AccountId& account, const core::InstrumentId& instrument,
                                        core::Side side, const core::Qty& qty, std::optional<core::Bracket> bracket,
                                        bool reduce_only);

// A New York clock time for messages, with its zone named (the reader's display zone may
// be another): "%H:%M New York time", with the weekday in front ("%a %H:%M New York time")
// when it lies a day or more after `now`.
std::string new_york_clock(core::Timestamp at, core::Timestamp now);

}  // namespace corvane::broker
