#pragma once
// The price conversion of an instrument mapping: how a price in the vendor's price space
// becomes the instrument's, target = source × ratio + additive (prices only, never
// magnitudes). Three models carry their numbers in the spec; the fourth reads its terms
// from the vendor's own conversion endpoint. Plain values with their JSON forms and
// schemas, safe from any thread.
//
// JSON: one object tagged by `model` ("ratio", "additive", "affine", "request") with the
// model's keys beside it, or an array of the tag and the model's values in key order. The
// three declared models pass over keys they do not know; the request model refuses them.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/conversion.hpp"
#include "core/json/fwd.hpp"

namespace corvane::intel {

// target = source × ratio
struct ConvertRatio {
  double ratio = 0;
  friend bool operator==(const ConvertRatio&, const ConvertRatio&) = default;
};

// target = source + additive
struct ConvertAdditive {
  double additive = 0;
  friend bool operator==(const ConvertAdditive&, const ConvertAdditive&) = default;
};

// target = source × multiplier + additive
struct ConvertAffine {
  double multiplier = 0;
  double additive = 0;
  friend bool operator==(const ConvertAffine&, const ConvertAffine&) = default;
};

// A request whose answer holds the terms: `multiplier`, `additive` and `contract` are
// selectors into that answer. `path` and the values of `query` are templates over
// {ticker}, {root} and {instrument}.
struct ConvertRequest {
  std::string path;
  std::map<std::string, std::string> query;
  std::string multiplier;
  std::optional<std::string> additive;  // none: additive 0
  std::optional<std::string> contract;
  std::optional<std::string> method;    // none: "vendor"
  std::optional<std::uint32_t> every_seconds;  // none: the schedule's interval
  std::optional<std::string> pool;      // none: "default"
  friend bool operator==(const ConvertRequest&, const ConvertRequest&) = default;
};

// The alternatives stand in the order of the `model` words.
using ConvertSpec = std::variant<ConvertRatio, ConvertAdditive, ConvertAffine, ConvertRequest>;

// The terms a declared model gives its conversion record, and the record's method:
// ratio (ratio, 0, "ratio"), additive (1, additive, "additive"), affine (multiplier,
// additive, "affine"). Each number becomes the shortest decimal that reads back as it;
// a number that is not finite or leaves the decimal range becomes 0. None for the
// request model, whose terms come from an answer.
struct FixedTerms {
  core::ConversionTerms terms;
  std::string_view method;  // "ratio", "additive" or "affine" (static text)
};
std::optional<FixedTerms> fixed_terms(const ConvertSpec& spec);

// The conversion record of a declared model, through ConversionRecord::fixed_model; its
// refusal ("conversion prices must be positive") comes back as the message text.
std::expected<core::ConversionRecord, std::string> record_from_terms(
    const core::ConversionContext& context, const FixedTerms& terms);

const core::json::Record& json_decl(core::json::Tag<ConvertRatio>);
const core::json::Record& json_decl(core::json::Tag<ConvertAdditive>);
const core::json::Record& json_decl(core::json::Tag<ConvertAffine>);
const core::json::Record& json_decl(core::json::Tag<ConvertRequest>);
const core::json::Union& json_decl(core::json::Tag<ConvertSpec>);

}  // namespace corvane::intel
