#pragma once
// A horizontal price level on one instrument, with where it came from and the
// conversion that brought it into the instrument's price space.
// Plain values, safe from any thread.
#include <expected>
#include <optional>
#include <string>

#include "core/conversion.hpp"
#include "core/instrument.hpp"
#include "core/money.hpp"
#include "core/time.hpp"

namespace corvane::core {

// The conversion a converted level carries (its `id` is the record's).
struct ConversionRef {
  std::string id;
  std::string from;
  std::string to;  // a plain text, not a checked instrument id
  ExactDecimal ratio;
  ExactDecimal additive;
  std::string method;
  Timestamp as_of;

  // Copies the record's identity; ratio rounded to 5 places and additive to 4,
  // halves to even.
  static ConversionRef from_record(const ConversionRecord& record);
  friend bool operator==(const ConversionRef&, const ConversionRef&) = default;
};

enum class Equivalence : std::uint8_t { alias, analogous, none };

struct ConceptAnnotation {
  std::string concept_id;  // JSON key "concept"
  Equivalence equivalence = Equivalence::alias;
  friend bool operator==(const ConceptAnnotation&, const ConceptAnnotation&) = default;
};

struct VendorRef {
  std::string vendor;
  std::string package;
  std::string field;
  std::string basis;
  std::optional<std::string> endpoint;
  Timestamp as_of;
  std::optional<ConversionRef> conversion;
  friend bool operator==(const VendorRef&, const VendorRef&) = default;
};

struct Level {
  std::string key;  // <source>.<package>.<field>
  InstrumentId instrument;
  std::string label;
  std::optional<std::string> short_tag;  // JSON key "short"
  std::string group;
  std::optional<Price> price;
  std::optional<std::string> unavailable_reason;
  std::optional<Price> native_price;
  VendorRef source;
  std::optional<ConceptAnnotation> concept_annotation;  // JSON key "concept"

  // This level moved into the record's target space: the price converted (the old
  // one kept as `native_price`), the instrument set to the record's `to`, and the
  // source's conversion replaced by a reference to the record.
  std::expected<Level, LevelConversionError> converted(const ConversionRecord& record,
                                                       const ContractSpec& target) const;

  friend bool operator==(const Level&, const Level&) = default;
};

const json::Record& json_decl(json::Tag<ConversionRef>);
const json::Enum& json_decl(json::Tag<Equivalence>);
const json::Record& json_decl(json::Tag<ConceptAnnotation>);
const json::Record& json_decl(json::Tag<VendorRef>);
const json::Record& json_decl(json::Tag<Level>);

}  // namespace corvane::core
