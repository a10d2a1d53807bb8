/*
 * Reads the terms of a price conversion out of a vendor's answer and hands them to the core record
 * type with the caller's context. A term the spec asks for but the answer lacks ends the work at
 * once with a message naming the selector.
 */
#include "intel/source/select/conversion_answer.hpp"

#include <fmt/format.h>

#include "intel/source/select/answer_extraction.hpp"
#include "intel/source/select/selector.hpp"

namespace corvane::intel {

std::expected<core::ConversionRecord, std::string> conversion_from_answer(const ConvertRequest& request,
                                                                          const core::json::Value& answer,
                                                                          const core::ConversionContext& context) {
  // Nothing found and something that is not a number both come back as none, so they share one
  // refusal.
  const auto decimal_at = [&](const std::string& selector) -> std::optional<core::ExactDecimal> {
    const auto* found = select_path(selector, answer);
    return found ? json_decimal(*found) : std::nullopt;
  };
  core::ConversionTerms terms;
  const auto ratio = decimal_at(request.multiplier);
  if (!ratio) return std::unexpected(fmt::format("no multiplier at {} in the conversion", request.multiplier));
  terms.ratio = *ratio;
  // Without this selector the terms keep their default additive.
  if (request.additive) {
    const auto additive = decimal_at(*request.additive);
    if (!additive) return std::unexpected(fmt::format("no additive at {} in the conversion", *request.additive));
    terms.additive = *additive;
  }
  // Optional throughout: a missing or empty contract leaves it unset and refuses nothing.
  std::optional<std::string> contract;
  if (request.contract) {
    if (const auto* found = select_path(*request.contract, answer)) {
      auto text = json_value_text(*found);
      if (!text.empty()) contract = std::move(text);
    }
  }
  return core::ConversionRecord::vendor_model(context, terms, request.method.value_or("vendor"), std::move(contract));
}

}  // namespace corvane::intel
