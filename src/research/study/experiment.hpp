#pragma once
// A study's lifecycle state: a draft while it is being defined, frozen once what decides
// its outcome is hashed, recorded once a run on the frozen study has given its verdict.
// JSON: the word as a string ("draft"), or an object whose only key is the word and whose
// value is null. Plain value, safe from any thread.
#include <cstdint>

#include "core/json/fwd.hpp"

namespace corvane::research {

enum class ExperimentState : std::uint8_t { draft, frozen, recorded };

const core::json::Enum& json_decl(core::json::Tag<ExperimentState>);

}  // namespace corvane::research
