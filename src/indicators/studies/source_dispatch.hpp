#pragma once
// For the studies' own loops: calls f with the price source as a compile-time constant,
// so that a per-row loop reads its price without a switch. Internal to the studies.
#include <type_traits>

#include "indicators/frame/frame_row.hpp"
#include "protocol/indicators/price_source.hpp"

namespace corvane::indicators::detail {

template <class F>
decltype(auto) with_source(protocol::PriceSource s, F&& f) {
  using P = protocol::PriceSource;
  switch (s) {
    case P::open: return f(std::integral_constant<P, P::open>{});
    case P::high: return f(std::integral_constant<P, P::high>{});
    case P::low: return f(std::integral_constant<P, P::low>{});
    case P::hl2: return f(std::integral_constant<P, P::hl2>{});
    case P::hlc3: return f(std::integral_constant<P, P::hlc3>{});
    case P::ohlc4: return f(std::integral_constant<P, P::ohlc4>{});
    case P::close: break;
  }
  return f(std::integral_constant<P, P::close>{});
}

template <protocol::PriceSource S>
inline double price_at(const FrameRow& r) {
  return protocol::source_price(S, r.open, r.high, r.low, r.close);
}

}  // namespace corvane::indicators::detail
