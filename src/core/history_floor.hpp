#pragma once
// How far back a dated futures contract can have history: nothing traded under its
// symbol before the same month ten years earlier (one year digit) or a hundred years
// earlier (two digits), since the symbol was another contract's then.
// Pure function, safe from any thread.
#include <cstdint>
#include <optional>

#include "core/instrument.hpp"
#include "core/time.hpp"

namespace corvane::core {

// 00:00 (New York; UTC for crypto24x7) on the first day of the contract's month, ten or
// a hundred years back by the digits of its year. None unless the contract is a future
// whose symbol (the id before the first ".") ends in one or two digits and whose month
// reads from the symbol after its root (the year resolved against the expiry's year,
// else `reference_year`) or, failing that, from its expiry.
std::optional<Timestamp> history_floor(const ContractSpec& spec, std::int32_t reference_year);

}  // namespace corvane::core
