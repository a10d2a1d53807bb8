#pragma once
// A stored price conversion from a vendor's price space onto an instrument:
// target = source × ratio + additive, then rounded to the target's tick. It applies
// to prices only, never to magnitudes. Plain values, safe from any thread.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/instrument.hpp"
#include "core/money.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"

namespace corvane::core {

// Why a level could not be converted by a record.
struct LevelConversionError {
  enum class Kind : std::uint8_t {
    basis_mismatch,   // left: the level's basis, right: the record's from
    target_mismatch,  // left: the record's to, right: the spec's instrument
    out_of_range,     // the converted price leaves the decimal range
  };
  Kind kind = Kind::basis_mismatch;
  std::string left;
  std::string right;
  std::string message() const;
  friend bool operator==(const LevelConversionError&, const LevelConversionError&) = default;
};

// The refusal of a model-made record whose ratio is not above zero.
inline constexpr std::string_view kConversionPricesMustBePositive =
    "conversion prices must be positive";

// Who makes a conversion record and for what: the parts a caller supplies around a
// model's terms.
struct ConversionContext {
  std::string id;
  std::string from;
  InstrumentId to;
  std::string source;
  Timestamp as_of;
};

// A model's terms: target = source × ratio + additive.
struct ConversionTerms {
  ExactDecimal ratio;
  ExactDecimal additive;
};

struct ConversionRecord {
  std::string id;
  std::string from;
  InstrumentId to;
  std::optional<Price> from_price;
  std::optional<Price> to_price;
  ExactDecimal ratio;
  ExactDecimal additive;
  std::string method;
  std::optional<std::string> contract;
  std::string source;
  Timestamp as_of;

  // price × ratio + additive, rounded to the spec's tick (halves away from zero)
  // when the tick is above zero. The spec must be for `to`.
  std::expected<Price, LevelConversionError> apply(const Price& price,
                                                   const ContractSpec& target) const;

  // A record of a fixed model declared in a level source's spec (method "ratio",
  // "additive" or "affine"): no observed prices, no contract. A ratio not above zero is
  // refused with kConversionPricesMustBePositive.
  static std::expected<ConversionRecord, std::string> fixed_model(const ConversionContext& context,
                                                                  const ConversionTerms& terms,
                                                                  std::string method);
  // The same for a model the vendor's answer gives, naming the target contract when the
  // vendor does; the same refusal.
  static std::expected<ConversionRecord, std::string> vendor_model(
      const ConversionContext& context, const ConversionTerms& terms, std::string method,
      std::optional<std::string> contract);

  friend bool operator==(const ConversionRecord&, const ConversionRecord&) = default;
};

const json::Record& json_decl(json::Tag<ConversionRecord>);

}  // namespace corvane::core
