#pragma once
// Extracted vendor values as the shared level records: a level built from one extracted
// value, re-expressed in another instrument's price space by a conversion, or marked as
// waiting for a conversion that cannot be had. Pure functions, safe from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/conversion.hpp"
#include "core/instrument.hpp"
#include "core/levels.hpp"
#include "core/time.hpp"
#include "intel/source/select/answer_extraction.hpp"

namespace corvane::intel {

// The level of one extracted value, keyed "{source key}.{package slug}.{field}", on
// `instrument`, in the vendor's price space `basis`, valid at `as_of`. A value becomes
// the price (trailing zeros dropped); a reason stays as the level's reason.
core::Level level_from_extracted(std::string_view source_key, std::string_view vendor, std::string_view basis,
                                 const core::InstrumentId& instrument, core::Timestamp as_of,
                                 const ExtractedLevel& extracted);

// The level moved onto the conversion's target: with a contract, the record's own
// conversion (rounded to the contract's tick) when it applies; otherwise the price ×
// ratio + additive to 4 places (halves away from zero), the old price kept as the native
// price. Either way the level carries the conversion's reference. A level without a price
// moves without one.
core::Level convert_level(const core::Level& level, const core::ConversionRecord& record,
                          const std::optional<core::ContractSpec>& contract);

// The levels of an instrument whose conversion from `from` cannot be had now: each is set
// on `instrument` and, unless it has a reason of its own, says "no {from} → {symbol}
// conversion yet: {why}". A price in the vendor's space is no price of the instrument, so
// it is kept as the native price only.
void mark_unconverted_levels(std::vector<core::Level>& levels, const core::InstrumentId& instrument,
                             std::string_view from, std::string_view why);

}  // namespace corvane::intel
