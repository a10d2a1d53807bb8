/*
 * Declares the JSON form of a research budget by binding each of the struct's four members to its
 * key and a description.
 */
#include "research/study/budget.hpp"

#include "core/json/declare.hpp"

namespace corvane::research {

namespace json = core::json;

const json::Record& json_decl(json::Tag<ResearchBudget>) {
  using B = ResearchBudget;
  // Built once, on the first call; later calls return a reference to the same record.
  static const json::Record r =
      json::record<B>("ResearchBudget", "Trials spent in one family of related tests.")
          .field("family", &B::family, "Family (`gamma-reversion/NQ`).")
          .field("trials", &B::trials,
                 "Variants tried (every trial counts, including failures and negatives).")
          .field("freeParameters", &B::free_parameters, "Free parameters of the strategy: the inputs a variant may tune.")
          .field("segments", &B::segments, "Segments examined (volatility terciles, years\u2026).");
  return r;
}

}  // namespace corvane::research
