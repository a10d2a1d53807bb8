/*
 * Packs print records into a small fixed form and rebuilds records from it. The instrument, the
 * source and the kind of aggressor source, except replay-mapped, are not kept, so the reader hands
 * them back in. Price and size pass through doubles.
 */
#include "market/hub/packed_print.hpp"

#include <string>

#include "core/decimal.hpp"

namespace corvane::market {

PackedPrint pack_print(const core::Print& print) {
  PackedPrint p;
  p.time = print.time;
  p.price = print.price.to_f64();
  p.size = print.size.to_f64();
  p.aggressor = print.aggressor == core::Aggressor::buy ? 1 : print.aggressor == core::Aggressor::sell ? -1 : 0;
  // The separate flag tells an order key of 0 from no key at all.
  if (print.order_key) {
    p.order_key = *print.order_key;
    p.has_order_key = 1;
  }
  p.replay_mapped = print.aggressor_source == core::AggressorSource::replay_mapped ? 1 : 0;
  return p;
}

std::vector<PackedPrint> entries_from_prints(std::span<const core::Print> prints) {
  std::vector<PackedPrint> out;
  out.reserve(prints.size());
  for (const auto& p : prints) out.push_back(pack_print(p));
  return out;
}

core::Print print_row_from_tape(const PackedPrint& entry, std::string_view instrument,
                                std::optional<core::AggressorSource> default_source,
                                std::optional<std::string_view> source) {
  core::Print p;
  p.instrument = std::string(instrument);
  if (source) p.source = std::string(*source);
  p.time = entry.time;
  p.price = core::decimal_from_f64(entry.price).value_or(core::ExactDecimal());
  p.size = core::decimal_from_f64(entry.size).value_or(core::ExactDecimal());
  // Only the sign counts here, and zero gives an unknown side.
  p.aggressor = entry.aggressor > 0   ? core::Aggressor::buy
                : entry.aggressor < 0 ? core::Aggressor::sell
                                      : core::Aggressor::unknown;
  // The replay flag wins over the caller's default, which covers only the other prints.
  p.aggressor_source = entry.replay_mapped ? core::AggressorSource::replay_mapped
                                           : default_source.value_or(core::AggressorSource::inferred);
  if (entry.has_order_key) p.order_key = entry.order_key;
  return p;
}

}  // namespace corvane::market
