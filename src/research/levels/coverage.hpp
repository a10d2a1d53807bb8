#pragma once
// What a run's level inputs covered: per input the series it read and the sessions it
// had a value in, and for the run the sessions read, the sessions every input covers (the
// ones the study ran on) and the first dates left out for lack of level history.
//
// JSON: objects of their keys (unknown keys skipped) or arrays of every field in order;
// an optional text stands as null in the array form, it is never left off. Plain values,
// safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"

namespace corvane::research {

struct LevelInputCoverage {
  std::string name;                   // as the study gave it
  std::string series;                 // "acme.state.major_long_gamma"
  std::string vendor;                 // verbatim
  std::optional<std::string> label;   // as the vendor writes it
  std::string instrument;             // the instrument it is stored on, as stored (not an id)
  std::optional<std::string> basis;   // the price space the vendor computed it in
  std::optional<std::string> first_date;  // "%Y-%m-%d"
  std::optional<std::string> last_date;
  std::uint32_t sessions = 0;         // sessions read with a value of it known during them
  friend bool operator==(const LevelInputCoverage&, const LevelInputCoverage&) = default;
};

struct LevelCoverage {
  std::vector<LevelInputCoverage> inputs;
  std::uint32_t sessions_read = 0;
  std::uint32_t sessions_used = 0;      // at most sessions_read
  std::optional<std::string> used_from; // present exactly when sessions_used > 0
  std::optional<std::string> used_to;
  std::vector<std::string> excluded_dates;  // the first 20 left out, in session order
  friend bool operator==(const LevelCoverage&, const LevelCoverage&) = default;
};

const core::json::Record& json_decl(core::json::Tag<LevelInputCoverage>);
const core::json::Record& json_decl(core::json::Tag<LevelCoverage>);

}  // namespace corvane::research
