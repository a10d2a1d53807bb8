/*
 * Builds level records from extracted vendor values and moves them between price spaces. A level
 * starts with either a price or a reason for having none. Conversion then replaces the price and
 * keeps the old one as native, while marking a level as unconverted takes its price away and
 * states why. The first two functions return new levels; the last changes the caller's list in
 * place.
 */
#include "intel/source/select/vendor_level.hpp"

#include <fmt/format.h>

#include "core/generated_id.hpp"

namespace corvane::intel {

core::Level level_from_extracted(std::string_view source_key, std::string_view vendor, std::string_view basis,
                                 const core::InstrumentId& instrument, core::Timestamp as_of,
                                 const ExtractedLevel& extracted) {
  core::Level level;
  // Just the package is slugged; source key and field enter the key as they are.
  level.key = fmt::format("{}.{}.{}", source_key, core::slugify(extracted.package), extracted.field);
  level.instrument = instrument;
  level.label = extracted.label;
  level.short_tag = extracted.short_tag;
  level.group = extracted.group;
  if (extracted.value) level.price = core::Price(extracted.value->normalized());
  else level.unavailable_reason = extracted.value.error();
  level.source.vendor = std::string(vendor);
  level.source.package = extracted.package;
  level.source.field = extracted.field;
  level.source.basis = std::string(basis);
  level.source.endpoint = extracted.endpoint;
  level.source.as_of = as_of;
  level.concept_annotation = extracted.concept_annotation;
  return level;
}

core::Level convert_level(const core::Level& level, const core::ConversionRecord& record,
                          const std::optional<core::ContractSpec>& contract) {
  if (contract) {
    // A refused contract conversion is not an error: control falls through to the plain arithmetic
    // below.
    if (auto converted = level.converted(record, *contract)) return std::move(*converted);
  }
  core::Level out = level;
  out.instrument = record.to;
  if (level.price) {
    const auto scaled = level.price->checked_mul(record.ratio);
    // An overflow in either step leaves `moved` empty. Otherwise 20000 with ratio 1.01 and
    // additive 5.5 gives 20200, then 20205.5.
    const auto moved = scaled ? scaled->checked_add(record.additive) : std::nullopt;
    out.native_price = level.price;
    if (moved) {
      // Rounded once, after both steps, so no rounding error is scaled by the ratio.
      out.price = core::Price(moved->round_dp(4, core::RoundingMode::kHalfAwayFromZero).normalized());
    } else {
      out.price.reset();
      out.unavailable_reason = core::LevelConversionError{core::LevelConversionError::Kind::out_of_range, {}, {}}.message();
    }
  }
  out.source.conversion = core::ConversionRef::from_record(record);
  return out;
}

void mark_unconverted_levels(std::vector<core::Level>& levels, const core::InstrumentId& instrument,
                             std::string_view from, std::string_view why) {
  for (auto& level : levels) {
    level.instrument = instrument;
    // The instrument is already set; an earlier reason says more about the level and is kept.
    if (level.unavailable_reason) continue;
    level.unavailable_reason = fmt::format("no {} \u2192 {} conversion yet: {}", from, instrument.symbol(), why);
    // The exchange fills the native price and empties the price in one step.
    if (level.price) level.native_price = std::exchange(level.price, std::nullopt);
  }
}

}  // namespace corvane::intel
