#pragma once
// The price of a bar that an indicator follows: one of its four prices or one of three
// averages of them. The JSON names are those of `source` inputs and layer params
// (`kPriceSources`); the debug names are how study records print it. Pure values and
// functions, safe from any thread.
#include <string_view>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"

namespace corvane::protocol {

namespace json = core::json;

enum class PriceSource : unsigned char { open, high, low, close, hl2, hlc3, ohlc4 };
const json::Enum& json_decl(json::Tag<PriceSource>);

// "Open" … "Ohlc4".
std::string_view debug_name(PriceSource source);

// The `source` member of an indicator's input values: a JSON name, or an object whose one
// key is a name with the value null. Anything else, or no member, gives `close`; never a
// message.
PriceSource read_source_input(const json::Object& inputs);

// The source's price of a bar, in the arithmetic and order the studies share:
// (high + low) × 0.5, ((high + low) + close) / 3, (((open + high) + low) + close) × 0.25.
inline double source_price(PriceSource s, double open, double high, double low, double close) {
  switch (s) {
    case PriceSource::open: return open;
    case PriceSource::high: return high;
    case PriceSource::low: return low;
    case PriceSource::close: return close;
    case PriceSource::hl2: return (high + low) * 0.5;
    case PriceSource::hlc3: return (high + low + close) / 3;
    case PriceSource::ohlc4: return (open + high + low + close) * 0.25;
  }
  return close;
}

}  // namespace corvane::protocol
