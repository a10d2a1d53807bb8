/*
 * Makes market data by hashing, so no call leaves generator state behind for the next one.
 * tape_second turns the seed and the contract's name into a key with mix_seed, then scrambles that
 * key with the minute for the price level and with the second for the trades. The lookups walk one
 * static table in its listed order and return pointers into it, which stay valid until the program
 * exits.
 */
#include "tape.hpp"

namespace corvane::fake_rithmic {
namespace {

// The splitmix64 step: neighbouring inputs, such as consecutive seconds, come out unrelated. The
// arithmetic wraps modulo 2^64 by design.
std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

const std::vector<Contract>& contracts() {
  static const std::vector<Contract> table{
      {"ESZ5", "CME", "E-mini S&P 500", "ES", 0.25, 50, 24000, "20251219"},
      {"MESZ5", "CME", "Micro E-mini S&P 500", "MES", 0.25, 5, 24000, "20251219"},
      {"NQZ5", "CME", "E-mini Nasdaq-100", "NQ", 0.25, 20, 84000, "20251219"},
      {"CLF6", "NYMEX", "Crude Oil", "CL", 0.01, 1000, 7000, "20251219"},
      {"GCG6", "COMEX", "Gold", "GC", 0.1, 100, 26000, "20260226"},
      // The contracts current in the e2e runs' week (December 2026).
      {"ESZ6", "CME", "E-mini S&P 500", "ES", 0.25, 50, 24000, "20261218"},
      {"MESZ6", "CME", "Micro E-mini S&P 500", "MES", 0.25, 5, 24000, "20261218"},
      {"NQZ6", "CME", "E-mini Nasdaq-100", "NQ", 0.25, 20, 84000, "20261218"},
      {"MNQZ6", "CME", "Micro E-mini Nasdaq-100", "MNQ", 0.25, 2, 84000, "20261218"},
      {"CLF7", "NYMEX", "Crude Oil", "CL", 0.01, 1000, 7000, "20261217"},
      {"GCG7", "COMEX", "Gold", "GC", 0.1, 100, 26000, "20270224"},
      // The next ones, for runs on the real clock once December 2026's have expired.
      {"ESH7", "CME", "E-mini S&P 500", "ES", 0.25, 50, 24000, "20270319"},
      {"MESH7", "CME", "Micro E-mini S&P 500", "MES", 0.25, 5, 24000, "20270319"},
      {"NQH7", "CME", "E-mini Nasdaq-100", "NQ", 0.25, 20, 84000, "20270319"},
      {"MNQH7", "CME", "Micro E-mini Nasdaq-100", "MNQ", 0.25, 2, 84000, "20270319"},
  };
  return table;
}

const Contract* find_contract(const std::string& symbol, const std::string& exchange) {
  for (const auto& c : contracts())
    if (c.symbol == symbol && c.exchange == exchange) return &c;
  return nullptr;
}

// Takes the first match that has not expired, so each root's rows must stay in order of expiry.
// Dates compare as text, which needs `today` as YYYYMMDD. The expiry day still counts: ES on
// 20251219 gives ESZ5, on 20251220 ESZ6.
const Contract* front_month(const std::string& root, const std::string& exchange, std::string_view today) {
  const Contract* first = nullptr;
  for (const auto& c : contracts()) {
    if (c.product != root || c.exchange != exchange) continue;
    if (!first) first = &c;
    if (c.expiration >= today) return &c;
  }
  // Every listed month has expired (a clock far ahead): the first one, as before.
  return first;
}

std::uint64_t mix_seed(std::uint64_t seed, const std::string& text) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
  // Unsigned, so bytes above 127 hash alike whether or not plain char is signed.
  for (unsigned char ch : text) {
    h ^= ch;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::vector<TapeTrade> tape_second(std::uint64_t seed, const Contract& contract, std::int64_t second) {
  const std::uint64_t key = mix_seed(seed, contract.symbol + "." + contract.exchange);
  // Rounds down for negative seconds too: -1 and -60 give minute -1, -61 gives -2. Plain division
  // would put -59 to 59 all in minute 0.
  const auto minute = second >= 0 ? second / 60 : (second - 59) / 60;
  // A slow swing per minute plus a tick of noise per second.
  const auto swing = static_cast<std::int64_t>(splitmix(key ^ static_cast<std::uint64_t>(minute)) % 41) - 20;
  const std::uint64_t h = splitmix(key + static_cast<std::uint64_t>(second) * 0x2545F4914F6CDD1Dull);
  const int count = static_cast<int>(h % 4);
  std::vector<TapeTrade> out;
  for (int i = 0; i < count; ++i) {
    const std::uint64_t r = splitmix(h + static_cast<std::uint64_t>(i) + 1);
    TapeTrade t;
    t.ssboe = second;
    // Slots 250 ms apart with under 200 ms of jitter keep the trades in time order and within the
    // second: the third falls at 500000 to 699999.
    t.usecs = static_cast<std::int32_t>((i * 250'000) + (r % 200'000));
    // At most 21 ticks from the base: a base of 24000 gives 23979 to 24021.
    t.price_ticks = contract.base_ticks + swing + static_cast<std::int64_t>(r % 3) - 1;
    t.size = 1 + static_cast<std::uint32_t>((r >> 8) % 5);
    t.aggressor = 1 + static_cast<int>((r >> 16) % 2);
    out.push_back(t);
  }
  return out;
}

}  // namespace corvane::fake_rithmic
