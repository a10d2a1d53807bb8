/*
 * Ties the JSON names of a bar's prices to PriceSource values, through the enum's declaration and
 * through a lenient reader of an indicator's inputs. Names and debug names are both looked up by
 * position, which works because the enumerators count from zero in the order of those lists.
 */
#include "protocol/indicators/price_source.hpp"

#include <array>
#include <optional>

#include "core/json/declare.hpp"
#include "protocol/indicators/params_schema.hpp"

namespace corvane::protocol {

namespace {

// The index found becomes the value returned, so kPriceSources and the enumerators must keep one
// order: `hl2` stands at index 4 and is enumerator 4.
std::optional<PriceSource> named(std::string_view name) {
  for (std::size_t i = 0; i < kPriceSources.size(); ++i) {
    if (kPriceSources[i] == name) return static_cast<PriceSource>(i);
  }
  return std::nullopt;
}

}  // namespace

const json::Enum& json_decl(json::Tag<PriceSource>) {
  static const json::Enum e = json::enumeration<PriceSource>("PriceSource", "The price of a bar an indicator follows.")
                                  .word(PriceSource::open, "open", "The open.")
                                  .word(PriceSource::high, "high", "The high.")
                                  .word(PriceSource::low, "low", "The low.")
                                  .word(PriceSource::close, "close", "The close (the default).")
                                  .word(PriceSource::hl2, "hl2", "(high + low) / 2.")
                                  .word(PriceSource::hlc3, "hlc3", "(high + low + close) / 3.")
                                  .word(PriceSource::ohlc4, "ohlc4", "(open + high + low + close) / 4.");
  return e;
}

std::string_view debug_name(PriceSource source) {
  static constexpr std::array<std::string_view, 7> kNames{"Open", "High", "Low", "Close", "Hl2", "Hlc3", "Ohlc4"};
  return kNames[static_cast<std::size_t>(source)];
}

PriceSource read_source_input(const json::Object& inputs) {
  const json::Value* v = inputs.find("source");
  if (!v) return PriceSource::close;
  if (v->is_string()) return named(v->as_string()).value_or(PriceSource::close);
  // The size test comes first so that begin() has an entry to give: `{"hl2": null}` reads as hl2,
  // `{"hl2": 1}` as close.
  if (v->is_object() && v->as_object().size() == 1) {
    const auto& entry = *v->as_object().begin();
    if (entry.second.is_null()) return named(entry.first).value_or(PriceSource::close);
  }
  return PriceSource::close;
}

}  // namespace corvane::protocol
