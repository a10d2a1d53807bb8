#pragma once
// The fake's market: a table of contracts and the deterministic trade tape that the
// replays read. A trade at second s of a symbol depends only on the seed, the symbol
// and s, so any span can be replayed in any order with the same result.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.hpp"

namespace corvane::fake_rithmic {

struct Contract {
  std::string symbol;
  std::string exchange;
  std::string name;
  std::string product;
  double tick = 0.25;
  double point_value = 50;
  std::int64_t base_ticks = 24000;  // starting price in ticks
  std::string expiration;           // YYYYMMDD
};

// The contracts the fake lists on `today` (its clock's UTC date): for each root it
// serves (ES, MES, NQ, MNQ, CL, GC), the last month that has expired, a month that has
// rolled but still trades (in an equity index's roll week), the front month and the two
// after it, by the root's cycle. Months, expiries and roll dates follow the core futures
// root table, so the fake is right on any date; the prices of all months of a root start
// from one level. In listing order: oldest first.
std::vector<Contract> listed_contracts(core::CalendarDate today);
// A listed contract; none for a symbol the fake does not list on `today`.
std::optional<Contract> find_contract(const std::string& symbol, const std::string& exchange,
                                      core::CalendarDate today);
// The root's front month on `today`; none for a root the fake does not serve.
std::optional<Contract> front_month(const std::string& root, const std::string& exchange, core::CalendarDate today);

struct TapeTrade {
  std::int64_t ssboe = 0;
  std::int32_t usecs = 0;
  std::int64_t price_ticks = 0;
  std::uint32_t size = 0;
  int aggressor = 0;  // 1 buy, 2 sell
};

// The trades of one second, in time order (zero to three).
std::vector<TapeTrade> tape_second(std::uint64_t seed, const Contract& contract, std::int64_t second);

// 64-bit FNV-1a of a text mixed with a seed: the seed of a symbol's generator.
std::uint64_t mix_seed(std::uint64_t seed, const std::string& text);

}  // namespace corvane::fake_rithmic
