/*
 * Carries price levels from a vendor's price space onto an instrument through a stored ratio and
 * additive term. Level::converted matches the level's basis to the record, then leaves the price
 * to ConversionRecord::apply, which matches the target instrument, does checked arithmetic and
 * rounds to the tick. Both factories build through vendor_model, so its one ratio test covers
 * them. Failures are returned as values, and the work is done on a copy of the level.
 */
#include "core/conversion.hpp"

#include <fmt/format.h>

#include "core/levels.hpp"
#include "core/tick_math.hpp"

namespace corvane::core {

std::string LevelConversionError::message() const {
  switch (kind) {
    case Kind::basis_mismatch:
      return fmt::format("level basis {} does not match conversion source {}", left, right);
    case Kind::target_mismatch: return fmt::format("conversion targets {}, spec is for {}", left, right);
    case Kind::out_of_range: return "converted price is out of range";
  }
  return {};
}

std::expected<Price, LevelConversionError> ConversionRecord::apply(
    const Price& price, const ContractSpec& target) const {
  if (target.instrument != to) {
    return std::unexpected(LevelConversionError{LevelConversionError::Kind::target_mismatch,
                                                to.str(), target.instrument.str()});
  }
  // Multiplies before adding, both checked: with ratio 40 and additive 10, a price of 500.1
  // becomes 20004, then 20014. Overflow in either step leaves x empty.
  const auto scaled = price.checked_mul(ratio);
  const auto x = scaled ? scaled->checked_add(additive) : std::nullopt;
  if (!x) {
    return std::unexpected(LevelConversionError{LevelConversionError::Kind::out_of_range, {}, {}});
  }
  // A tick of zero or less gives no grid to round to, so the price is returned unrounded.
  if (target.tick_size.is_zero() || target.tick_size.negative()) return Price(*x);
  return Price(round_to_tick(*x, target.tick_size, TickRounding::nearest));
}

std::expected<ConversionRecord, std::string> ConversionRecord::fixed_model(
    const ConversionContext& context, const ConversionTerms& terms, std::string method) {
  return vendor_model(context, terms, std::move(method), std::nullopt);
}

std::expected<ConversionRecord, std::string> ConversionRecord::vendor_model(
    const ConversionContext& context, const ConversionTerms& terms, std::string method,
    std::optional<std::string> contract) {
  if (terms.ratio.is_zero() || terms.ratio.negative()) {
    return std::unexpected(std::string(kConversionPricesMustBePositive));
  }
  ConversionRecord r;
  r.id = context.id;
  r.from = context.from;
  r.to = context.to;
  r.ratio = terms.ratio;
  r.additive = terms.additive;
  r.method = std::move(method);
  r.contract = std::move(contract);
  r.source = context.source;
  r.as_of = context.as_of;
  return r;
}

// The reference holds rounded terms (half-even takes a ratio of 1.234565 to 1.23456), so
// recomputing from it can differ from apply, which uses the record's full terms.
ConversionRef ConversionRef::from_record(const ConversionRecord& record) {
  return ConversionRef{record.id,
                       record.from,
                       record.to.str(),
                       record.ratio.round_dp(5, RoundingMode::kHalfEven),
                       record.additive.round_dp(4, RoundingMode::kHalfEven),
                       record.method,
                       record.as_of};
}

std::expected<Level, LevelConversionError> Level::converted(const ConversionRecord& record,
                                                            const ContractSpec& target) const {
  if (source.basis != record.from) {
    return std::unexpected(LevelConversionError{LevelConversionError::Kind::basis_mismatch,
                                                source.basis, record.from});
  }
  Level out = *this;
  out.instrument = record.to;
  if (price) {
    auto moved = record.apply(*price, target);
    if (!moved) return std::unexpected(std::move(moved.error()));
    // Holds the price from just before this conversion, replacing one kept by an earlier
    // conversion.
    out.native_price = price;
    out.price = *moved;
  }
  out.source.conversion = ConversionRef::from_record(record);
  return out;
}

}  // namespace corvane::core
