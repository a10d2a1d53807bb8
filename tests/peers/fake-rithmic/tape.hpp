#pragma once
// The fake's market: a table of contracts and the deterministic trade tape that the
// replays read. A trade at second s of a symbol depends only on the seed, the symbol
// and s, so any span can be replayed in any order with the same result.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The built-in contracts; unknown symbols get none.
const std::vector<Contract>& contracts();
const Contract* find_contract(const std::string& symbol, const std::string& exchange);
// The root's first listed contract that has not expired by `today` (YYYYMMDD); the
// first listed one when all have.
const Contract* front_month(const std::string& root, const std::string& exchange, std::string_view today);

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
