#pragma once
// A quote of five contracts each side, as the broker tests push into the paper market.
#include <string_view>

#include "core/decimal.hpp"
#include "core/market.hpp"

namespace corvane::broker::testing {

inline core::Quote quote_of(std::string_view instrument, core::Timestamp ts, std::string_view bid,
                            std::string_view ask) {
  core::Quote q;
  q.instrument = *core::InstrumentId::from_str(instrument);
  q.ts = ts;
  q.bid = core::Price(*core::parse_decimal_text(bid));
  q.bid_size = core::Qty(*core::parse_decimal_text("5"));
  q.ask = core::Price(*core::parse_decimal_text(ask));
  q.ask_size = core::Qty(*core::parse_decimal_text("5"));
  return q;
}

}  // namespace corvane::broker::testing
