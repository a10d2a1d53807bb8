#pragma once
// The research budget of one family of related tests: every trial counts, failures and
// negatives included, so that a family's later results can be judged against how much
// was tried. One budget per family text (the `family` of the studies that count into it).
// JSON: an object of its four keys (all required) or an array of them in that order.
// Plain value, safe from any thread.
#include <cstdint>
#include <string>

#include "core/json/fwd.hpp"

namespace corvane::research {

struct ResearchBudget {
  std::string family;                // "gamma-reversion/NQ"
  std::uint32_t trials = 0;          // variants tried
  std::uint32_t free_parameters = 0; // inputs of the strategy a variant may tune
  std::uint32_t segments = 0;        // volatility terciles, years ... examined
  friend bool operator==(const ResearchBudget&, const ResearchBudget&) = default;
};

const core::json::Record& json_decl(core::json::Tag<ResearchBudget>);

}  // namespace corvane::research
