/*
 * Turns computed volume-profile and "ib" prices into core::Level records that share one source
 * description. Both fill functions build the key, field and labels from their prefixes and names,
 * pass them to concept_level, and append the result to the caller's vector without clearing it.
 * The input record for `concepts.get_levels` is declared here too.
 */
#include "concepts/concept_levels.hpp"

namespace corvane::concepts {

namespace json = core::json;

namespace {

// Strings are taken by value and moved into the level, so callers can hand over temporaries
// without a copy. The basis is the instrument's symbol, copied so the level does not depend on the
// argument.
core::Level concept_level(const core::InstrumentId& instrument, std::string key, std::string field, std::string label,
                          std::string short_label, std::string group, core::Price price, core::Timestamp as_of) {
  core::Level l;
  l.key = std::move(key);
  l.instrument = instrument;
  l.label = std::move(label);
  l.short_tag = std::move(short_label);
  l.group = std::move(group);
  l.price = price;
  l.source.vendor = "Corvane";
  l.source.package = "Concepts";
  l.source.field = std::move(field);
  l.source.basis = std::string(instrument.symbol());
  l.source.as_of = as_of;
  return l;
}

}  // namespace

// With field prefix "d", lower "vah" and upper "VAH", the field is "dvah", the key is
// kConceptKeyPrefix plus "dvah", and the short label is "dVAH".
void fill_concept_level(std::vector<core::Level>& out, const core::InstrumentId& instrument,
                        std::string_view field_prefix, std::string_view label_prefix, std::string_view label_suffix,
                        core::Timestamp as_of, std::span<const ProfileLevelValue> values) {
  for (const auto& v : values) {
    std::string field = std::string(field_prefix) + std::string(v.lower);
    // Built from `field` before the call below moves it away.
    std::string key = std::string(kConceptKeyPrefix) + field;
    std::string label = std::string(label_prefix) + std::string(v.upper) + std::string(label_suffix);
    std::string short_label = std::string(field_prefix) + std::string(v.upper);
    out.push_back(concept_level(instrument, std::move(key), std::move(field), std::move(label), std::move(short_label),
                                "vp", v.price, as_of));
  }
}

// The suffix reaches only the label. Key and field come from the name alone, so two calls with the
// same names give equal keys.
void fill_ib_level(std::vector<core::Level>& out, const core::InstrumentId& instrument, std::string_view label_suffix,
                   core::Timestamp as_of, std::span<const IbLevelValue> values) {
  for (const auto& v : values)
    out.push_back(concept_level(instrument, std::string(kIbKeyPrefix) + std::string(v.name), std::string(v.name),
                                std::string(v.label) + std::string(label_suffix), std::string(v.short_label), "ib",
                                v.price, as_of));
}

const json::Record& json_decl(json::Tag<GetConceptLevelsInput>) {
  static const json::Record r =
      json::record<GetConceptLevelsInput>("GetConceptLevelsInput", "`concepts.get_levels` input.")
          .field("instrument", &GetConceptLevelsInput::instrument, "Instrument id or symbol to compute for.")
          .refuse_unknown();
  return r;
}

}  // namespace corvane::concepts
