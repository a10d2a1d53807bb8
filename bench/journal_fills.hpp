#pragma once
// The journal benchmarks' fills: `n` fills spread over `keys` trade keys, a second apart,
// buys and sells of one in turn, so every two fills of a key close a round trip.
#include <string>
#include <vector>

#include "journal/service/journal_service.hpp"

namespace bench {

inline std::vector<corvane::journal::JournalFill> journal_fills(int n, int keys) {
  namespace core = corvane::core;
  std::vector<corvane::journal::JournalFill> out;
  out.reserve(static_cast<std::size_t>(n));
  static const char* roots[] = {"NQZ6", "ESZ6", "MNQZ6", "MESZ6", "CLF7", "GCG7", "RTYZ6", "YMZ6", "ZNH7", "6EZ6"};
  for (int i = 0; i < n; ++i) {
    const int key = i % keys;
    const int step = i / keys;
    corvane::journal::JournalFill f;
    f.fill.id = core::FillId("f" + std::to_string(i));
    f.fill.account_id = core::AccountId("acc-" + std::to_string(key / 10));
    f.fill.instrument = core::InstrumentId::parse(roots[key % 10], "CME").value();
    f.fill.side = step % 2 ? core::Side::sell : core::Side::buy;
    f.fill.qty = core::Qty(core::ExactDecimal::from_u64(1));
    f.fill.price = core::Price(core::ExactDecimal::from_scaled(2100000 + (i % 97) * 25, 2));
    f.fill.ts = core::Timestamp{1'797'433'200'000'000'000 + i * 1'000'000'000LL};
    f.fill.fee = core::Money{core::ExactDecimal::from_scaled(105, 2), core::Currency::kUsd};
    f.fill.source = "paper";
    f.seq = i;
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace bench
