// Price conversions of level-source specs: their JSON declarations and the records the
// declared models make.
#include "intel/source/spec/convert.hpp"

#include <cmath>

#include "core/decimal.hpp"
#include "core/json/declare.hpp"

namespace corvane::intel {

namespace json = core::json;

namespace {

// Zero is reached in two ways: NaN and the infinities are stopped before decimal_from_f64, and a
// finite number for which that call gives nothing falls back to the default decimal. fixed_terms
// therefore has no failure of its own to report.
core::ExactDecimal decimal_or_zero(double value) {
  if (!std::isfinite(value)) return core::ExactDecimal();
  return core::decimal_from_f64(value).value_or(core::ExactDecimal());
}

}  // namespace

// Brings the three declared models to one pair of multiplier and additive, so that
// record_from_terms needs no case for each model. An affine spec of 10 and 2.5 turns a price of
// 100 into 1002.5.
std::optional<FixedTerms> fixed_terms(const ConvertSpec& spec) {
  if (const auto* r = std::get_if<ConvertRatio>(&spec)) {
    // The additive stays 0, which leaves the scaled price as it is.
    return FixedTerms{{decimal_or_zero(r->ratio), core::ExactDecimal()}, "ratio"};
  }
  if (const auto* a = std::get_if<ConvertAdditive>(&spec)) {
    // The multiplier must be 1, not 0, for the source price to survive: 100 with an additive of
    // 12.5 gives 112.5.
    return FixedTerms{{core::ExactDecimal(1), decimal_or_zero(a->additive)}, "additive"};
  }
  if (const auto* f = std::get_if<ConvertAffine>(&spec)) {
    return FixedTerms{{decimal_or_zero(f->multiplier), decimal_or_zero(f->additive)}, "affine"};
  }
  // Reached for a ConvertRequest; an empty result means the terms must be fetched, not that the
  // spec is faulty.
  return std::nullopt;
}

// Takes the output of fixed_terms together with the context of the conversion. The method is a
// view, so it is copied into a string for the record.
std::expected<core::ConversionRecord, std::string> record_from_terms(
    const core::ConversionContext& context, const FixedTerms& terms) {
  return core::ConversionRecord::fixed_model(context, terms.terms, std::string(terms.method));
}

// The declaration is a function-local static: built on the first call, with initialisation that
// C++ makes thread-safe, and then returned by reference for the rest of the run. The other
// declarations here work the same way.
const json::Record& json_decl(json::Tag<ConvertRatio>) {
  static const json::Record r = json::struct_variant<ConvertRatio>("ConvertSpec", "Ratio")
                                    .field("ratio", &ConvertRatio::ratio, "The ratio.");
  return r;
}

// The key `additive` is a number here and in the affine model, but selector text in the request
// model.
const json::Record& json_decl(json::Tag<ConvertAdditive>) {
  static const json::Record r = json::struct_variant<ConvertAdditive>("ConvertSpec", "Additive")
                                    .field("additive", &ConvertAdditive::additive, "Points added.");
  return r;
}

// The order of the fields is part of the format, since the array form gives values by position:
// ["affine", 10, 2.5] multiplies by 10 and adds 2.5. Swapping the two would still read, with the
// wrong meaning.
const json::Record& json_decl(json::Tag<ConvertAffine>) {
  static const json::Record r =
      json::struct_variant<ConvertAffine>("ConvertSpec", "Affine")
          .field("multiplier", &ConvertAffine::multiplier, "The multiplier.")
          .field("additive", &ConvertAffine::additive, "Points added after it.");
  return r;
}

// Each .defaulted() belongs to the field just before it, so `path` and `multiplier` are the ones
// that must be given. The defaults named in the descriptions are not filled in here: an absent
// optional stays empty, and the code that uses it applies the fallback.
const json::Record& json_decl(json::Tag<ConvertRequest>) {
  static const json::Record r =
      json::record<ConvertRequest>("ConvertRequest",
                                   "A request whose response holds the conversion's terms.")
          .field("path", &ConvertRequest::path,
                 "Path, joined to the base URL (`/futures/conversion`).")
          .field("query", &ConvertRequest::query,
                 "Query parameters (templates: `{ticker}`, `{root}`, `{instrument}`).")
          .defaulted()
          .field("multiplier", &ConvertRequest::multiplier, "Selector of the multiplier (`multiplier`).")
          .field("additive", &ConvertRequest::additive,
                 "Selector of the additive term (`additive`); none for a pure ratio.")
          .defaulted()
          .field("contract", &ConvertRequest::contract,
                 "Selector of the vendor's code for the target contract (`future_contract`).")
          .defaulted()
          .field("method", &ConvertRequest::method,
                 "The model's name as the vendor gives it, recorded on the conversion (`additive`).")
          .defaulted()
          .field("everySeconds", &ConvertRequest::every_seconds,
                 "How often to refresh the terms, in seconds (default: the schedule's interval).")
          .defaulted()
          .field("pool", &ConvertRequest::pool, "Quota pool it counts against (default `default`).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The word under `model` picks the alternative: {"model": "affine", "multiplier": 10, "additive":
// 2.5} becomes a ConvertAffine. A new model needs an alternative in ConvertSpec, a declaration, a
// word here and, if its numbers stand in the spec, a branch in fixed_terms.
const json::Union& json_decl(json::Tag<ConvertSpec>) {
  static const json::Union u =
      json::tagged_union<ConvertSpec>(
          "ConvertSpec", "model",
          "A price conversion from the vendor's price space to the instrument's: `target = "
          "source \u00d7\nmultiplier + additive`, rounded to the instrument's tick. Prices only, "
          "never magnitudes.")
          .variant<ConvertRatio>("ratio", "`target = source \u00d7 ratio`.")
          .variant<ConvertAdditive>("additive", "`target = source + additive`.")
          .variant<ConvertAffine>("affine", "`target = source \u00d7 multiplier + additive`.")
          .variant<ConvertRequest>("request",
                                   "The terms from another request (the vendor's own conversion "
                                   "endpoint).");
  return u;
}

}  // namespace corvane::intel
