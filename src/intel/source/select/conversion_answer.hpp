#pragma once
// The conversion record that a vendor's conversion answer gives: the terms read at the
// selectors of the spec's conversion request. Pure, safe from any thread.
#include <expected>
#include <string>

#include "core/conversion.hpp"
#include "core/json/value.hpp"
#include "intel/source/spec/convert.hpp"

namespace corvane::intel {

// ratio = the decimal at `multiplier`, additive = the decimal at `additive` (0 without
// that selector), the contract = the non-empty text at `contract`, the method = the
// request's or "vendor". Refusals: "no multiplier at {} in the conversion", "no additive
// at {} in the conversion", "conversion prices must be positive".
std::expected<core::ConversionRecord, std::string> conversion_from_answer(const ConvertRequest& request,
                                                                          const core::json::Value& answer,
                                                                          const core::ConversionContext& context);

}  // namespace corvane::intel
