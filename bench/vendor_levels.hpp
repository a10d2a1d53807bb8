#pragma once
// One vendor's levels snapshot of NQZ6.CME for the benchmarks: `count` levels with
// prices in cents, and, when `converted`, every other one carrying the conversion that
// brought it from NDX with its native price.
#include <string>

#include "core/decimal.hpp"
#include "protocol/topics.hpp"

namespace corvane::bench {

inline protocol::LevelsUpdate vendor_levels(int count, bool converted) {
  protocol::LevelsUpdate u;
  u.instrument = *core::InstrumentId::parse("NQZ6", "CME");
  u.as_of = core::Timestamp(1'797'000'000'000'000'000);
  u.provider = "acme";
  for (int i = 0; i < count; ++i) {
    core::Level l;
    l.key = "acme.classic.level" + std::to_string(i);
    l.instrument = u.instrument;
    l.label = "Level " + std::to_string(i);
    l.group = i % 2 ? "gamma" : "pd";
    l.price = core::Price(*core::parse_decimal_text(std::to_string(21000 + i) + ".25"));
    l.source.vendor = "Acme";
    l.source.package = "Classic";
    l.source.field = "level" + std::to_string(i);
    l.source.basis = "futures";
    l.source.as_of = u.as_of;
    if (converted && i % 2 == 0) {
      l.native_price = core::Price(core::ExactDecimal::from_scaled(1'930'000 + 22 * i, 2));
      l.source.endpoint = "classic/gex_full";
      l.source.conversion = core::ConversionRef{"conv-ndx-nqz6", "NDX", "NQZ6.CME",
                                                core::ExactDecimal::from_scaled(111'432, 5), core::ExactDecimal(0),
                                                "spot_ratio", u.as_of};
    }
    u.levels.push_back(std::move(l));
  }
  return u;
}

}  // namespace corvane::bench
