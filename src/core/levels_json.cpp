// JSON declarations of levels, their provenance and price conversions.
#include "core/levels.hpp"

namespace corvane::core {

// The `Tag` argument has no name because only its type counts: it selects the overload, and its
// template argument lets lookup find these functions in the namespace of the type they describe.
// By the header, `from_record` rounds the ratio to 5 places, so a reference is less exact than its
// record: a ratio of 1.0123456 is carried as 1.01235, and a native 20000 then gives 20247.0 where
// the record's own ratio gives 20246.912. Don't recompute stored prices from it.
const json::Record& json_decl(json::Tag<ConversionRef>) {
  // Built on the first call and kept for the rest of the program. The language makes other threads
  // wait while one builds it, so no lock is needed, and the reference returned below stays valid.
  static const json::Record r =
      json::record<ConversionRef>(
          "ConversionRef", "Reference to a stored price conversion (e.g. NDX \u2192 NQZ6 spot ratio).")
          .field("id", &ConversionRef::id, "Conversion record id.")
          .field("from", &ConversionRef::from, "Source price space (`NDX`).")
          .field("to", &ConversionRef::to, "Target instrument (`NQZ6.CME`).")
          .field("ratio", &ConversionRef::ratio, "Multiplier applied to prices (never to magnitudes).")
          .field("additive", &ConversionRef::additive,
                 "Added after the multiplier: `price = native \u00d7 ratio + additive` (0 for a spot "
                 "ratio).")
          .defaulted()
          .field("method", &ConversionRef::method,
                 "Method (`spot_ratio`, or the model: `additive`, `affine`, `ratio`).")
          .field("asOf", &ConversionRef::as_of, "When the ratio was observed.");
  return r;
}

// The words are the stored spelling, so an enumerator can be renamed in C++ without touching JSON,
// while changing a word cuts off data already written. `none` is a stated answer, not a missing
// one: a level with no annotation at all leaves its optional `concept_annotation` empty instead.
const json::Enum& json_decl(json::Tag<Equivalence>) {
  static const json::Enum e =
      json::enumeration<Equivalence>("Equivalence",
                                     "How a normalized concept relates to the vendor field.")
          .word(Equivalence::alias, "alias", "Same thing under another name.")
          .word(Equivalence::analogous, "analogous", "Similar idea, different definition.")
          .word(Equivalence::none, "none", "Not equivalent; shown for orientation only.");
  return e;
}

// The key `concept` occurs at two depths: a level's `concept` holds this object, whose own
// `concept` holds the id, as in `{"concept":{"concept":"gamma_flip","equivalence":"alias"}}`.
const json::Record& json_decl(json::Tag<ConceptAnnotation>) {
  static const json::Record r =
      json::record<ConceptAnnotation>("ConceptAnnotation",
                                      "A normalized-concept annotation on a vendor level.")
          .field("concept", &ConceptAnnotation::concept_id, "Concept id (`gamma_flip`).")
          .field("equivalence", &ConceptAnnotation::equivalence,
                 "Relationship to the vendor field.");
  return r;
}

// A modifier such as `defaulted()` belongs to the field just before it, here `endpoint`. A new
// field must go after that pair, since one put between them would take the modifier over.
const json::Record& json_decl(json::Tag<VendorRef>) {
  static const json::Record r =
      json::record<VendorRef>("VendorRef", "Where a level came from, in the vendor's own terms.")
          .field("vendor", &VendorRef::vendor, "Vendor (`Acme`, `Corvane` for computed levels).")
          .field("package", &VendorRef::package,
                 "Package or product (`Classic`, `State`, `concepts`).")
          .field("field", &VendorRef::field,
                 "Vendor field name, verbatim (`zero_gamma`, `major_pos_vol`).")
          .field("basis", &VendorRef::basis,
                 "Price space the value was computed in (`NDX`, `QQQ`, `SPX`).")
          .field("endpoint", &VendorRef::endpoint,
                 "The vendor request the value came from, in the vendor's terms, when it matters "
                 "to what the\nvalue means (`classic/gex_full`, `state/gamma_zero`).")
          .defaulted()
          .field("asOf", &VendorRef::as_of, "When the vendor value was valid.")
          .field("conversion", &VendorRef::conversion,
                 "Conversion applied to reach the displayed price, if any.");
  return r;
}

// `price` and `unavailable_reason` are separate optionals and nothing here ties them together, so
// whoever fills a level keeps them consistent. For a converted level, a native 20000 at ratio
// 1.0125 and additive 0 gives `price` 20250, with 20000 kept in `nativePrice` and the ratio under
// `source.conversion`.
const json::Record& json_decl(json::Tag<Level>) {
  // `short` and `concept` are C++ keywords, so the members behind those keys need other names. The
  // text given to `field` is what JSON shows, whatever the member is called.
  static const json::Record r =
      json::record<Level>("Level", "A horizontal level on an instrument.")
          .field("key", &Level::key,
                 "Stable key: `<source>.<package>.<field>` (`acme.classic.zero_gamma`,\n"
                 "`corvane.concepts.pdh`). Level settings are kept by it.")
          .field("instrument", &Level::instrument, "Instrument the price applies to.")
          .field("label", &Level::label,
                 "Display label, the vendor's own name (`Zero Gamma`, `Major Positive Volume`).")
          .field("short", &Level::short_tag, "Short tag (`ZG`).")
          .field("group", &Level::group, "Group (`gamma`, `pd`, `on`, `or`, `ib`, `va`).")
          .field("price", &Level::price,
                 "Price in the instrument's price space; `None` when the vendor marks it not "
                 "applicable.")
          .field("unavailableReason", &Level::unavailable_reason,
                 "Why there is no price, when `price` is `None`.")
          .field("nativePrice", &Level::native_price, "The vendor's native value before conversion.")
          .field("source", &Level::source, "Provenance.")
          .field("concept", &Level::concept_annotation, "Optional normalized-concept annotation.");
  return r;
}

// A spot ratio from 20000 to 20250 is 1.0125. A source price of 20101 then becomes 20352.2625, and
// 20352.25 on a 0.25 tick. The ratio stays unrounded here because rounding belongs to the final
// price.
const json::Record& json_decl(json::Tag<ConversionRecord>) {
  // `additive` and `contract` carry `defaulted()`; `fromPrice` and `toPrice` do not, although both
  // are null for a model.
  static const json::Record r =
      json::record<ConversionRecord>(
          "ConversionRecord",
          "A stored conversion: `target = source \u00d7 ratio + additive`, then rounded to the "
          "target's tick.")
          .field("id", &ConversionRecord::id,
                 "Record id; converted levels reference it in `source.conversion.id`.")
          .field("from", &ConversionRecord::from, "Source price space (`NDX`).")
          .field("to", &ConversionRecord::to, "Target instrument (`NQZ6.CME`).")
          .field("fromPrice", &ConversionRecord::from_price,
                 "Source price observed (a spot ratio); null for a vendor or fixed model.")
          .field("toPrice", &ConversionRecord::to_price,
                 "Target price observed at the same instant (a spot ratio); null for a model.")
          .field("ratio", &ConversionRecord::ratio,
                 "The multiplier: `to_price / from_price` for a spot ratio (unrounded), the "
                 "vendor's\n`multiplier` for a vendor model.")
          .field("additive", &ConversionRecord::additive,
                 "Added after the multiplier (`target = source \u00d7 ratio + additive`); 0 for a "
                 "spot ratio.")
          .defaulted()
          .field("method", &ConversionRecord::method,
                 "Method (`spot_ratio`; a vendor model as the vendor names it: `additive`, "
                 "`affine`; a fixed\nmodel from a level source's spec: `ratio`, `additive`, "
                 "`affine`).")
          .field("contract", &ConversionRecord::contract,
                 "The vendor's code for the target contract, when it names one (`NQZ6`).")
          .defaulted()
          .field("source", &ConversionRecord::source,
                 "Where the observation came from (a provider id, a quote feed).")
          .field("asOf", &ConversionRecord::as_of, "Observation time.");
  return r;
}

}  // namespace corvane::core
