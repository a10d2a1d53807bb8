/*
 * Ties each lifecycle state of a study to its JSON word and description, in one table built on
 * first use.
 */
#include "research/study/experiment.hpp"

#include "core/json/declare.hpp"

namespace corvane::research {

namespace json = core::json;

const json::Enum& json_decl(json::Tag<ExperimentState>) {
  // A state added to the enum needs its word in this list too.
  static const json::Enum e =
      json::enumeration<ExperimentState>("ExperimentState", "Lifecycle state.")
          .word(ExperimentState::draft, "draft", "Being defined; results are labelled exploratory.")
          .word(ExperimentState::frozen, "frozen", "Definition, data and code hashed; no more edits.")
          .word(ExperimentState::recorded, "recorded", "Results stored.");
  return e;
}

}  // namespace corvane::research
