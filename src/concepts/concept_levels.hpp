#pragma once
// The price levels the concepts module computes, as the `Level` records every level
// source fills: keys, labels and short labels per family (prior day, volume profile,
// initial balance), the source block, and the inputs of the levels tool and topic.
// Concept levels are never converted and never unavailable: a level that cannot be
// computed is left out.
//
// Threading: pure functions and plain values, safe from any thread.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/instrument.hpp"
#include "core/json/declare.hpp"
#include "core/levels.hpp"
#include "core/money.hpp"
#include "core/time.hpp"
#include "protocol/topics.hpp"

namespace corvane::concepts {

inline constexpr std::string_view kConceptsProvider = "corvane-concepts";
inline constexpr std::string_view kConceptKeyPrefix = "corvane.concepts.";
inline constexpr std::string_view kIbKeyPrefix = "corvane.ib.";

// One volume-profile level: its base name in lower case ("poc") and upper case ("POC").
struct ProfileLevelValue {
  std::string_view lower;
  std::string_view upper;
  core::Price price;
};

// Appends one record per value: field = prefix + lower name, key = the concepts prefix
// + field, label = label prefix + upper name + suffix, short = prefix + upper name.
void fill_concept_level(std::vector<core::Level>& out, const core::InstrumentId& instrument,
                        std::string_view field_prefix, std::string_view label_prefix, std::string_view label_suffix,
                        core::Timestamp as_of, std::span<const ProfileLevelValue> values);

// One initial-balance level: its name ("high50"), base label and short label.
struct IbLevelValue {
  std::string_view name;
  std::string_view label;
  std::string_view short_label;
  core::Price price;
};

// Appends one record per value: key = "corvane.ib." + name, label = base label + suffix.
void fill_ib_level(std::vector<core::Level>& out, const core::InstrumentId& instrument, std::string_view label_suffix,
                   core::Timestamp as_of, std::span<const IbLevelValue> values);

// The input of `concepts.get_levels`: other keys are refused.
struct GetConceptLevelsInput {
  std::string instrument;
  friend bool operator==(const GetConceptLevelsInput&, const GetConceptLevelsInput&) = default;
};
// The parameters of the `concepts.levels` topic.
using protocol::InstrumentParams;

const core::json::Record& json_decl(core::json::Tag<GetConceptLevelsInput>);

}  // namespace corvane::concepts
