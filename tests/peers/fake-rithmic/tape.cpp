#include "tape.hpp"

#include <charconv>
#include <cstdio>

#include "core/contract_months.hpp"
#include "core/futures_roots.hpp"

namespace corvane::fake_rithmic {
namespace {

std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The roots the fake serves and the price, in ticks, their markets start from.
struct ServedRoot {
  std::string_view root;
  std::int64_t base_ticks;
};
constexpr ServedRoot kServed[] = {{"ES", 24000}, {"MES", 24000}, {"NQ", 84000},
                                  {"MNQ", 84000}, {"CL", 7000}, {"GC", 26000}};

double number(std::string_view text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

Contract contract_of(const core::FuturesRoot& row, std::int64_t base_ticks, const core::CycleContract& c) {
  Contract out;
  out.symbol = core::contract_symbol(row.root, c.month);
  out.exchange = std::string(row.exchange);
  out.name = std::string(row.name);
  out.product = std::string(row.root);
  out.tick = number(row.tick_size);
  out.point_value = number(row.point_value);
  out.base_ticks = base_ticks;
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u%02u", c.expiry.year(), c.expiry.month(), c.expiry.day());
  out.expiration = text;
  return out;
}

}  // namespace

std::vector<Contract> listed_contracts(core::CalendarDate today) {
  std::vector<Contract> out;
  for (const auto& served : kServed) {
    const auto* row = core::futures_root_lookup(served.root);
    if (!row) continue;
    const auto front = core::front_contract(*row, today);
    // Back to the last month that has expired, through a rolled one still trading.
    std::vector<core::CycleContract> before{core::previous_cycle_contract(*row, front.month)};
    while (!(before.back().expiry < today)) before.push_back(core::previous_cycle_contract(*row, before.back().month));
    for (auto it = before.rbegin(); it != before.rend(); ++it) out.push_back(contract_of(*row, served.base_ticks, *it));
    auto c = front;
    for (int i = 0; i < 3; ++i) {
      out.push_back(contract_of(*row, served.base_ticks, c));
      c = core::next_cycle_contract(*row, c.month);
    }
  }
  return out;
}

std::optional<Contract> find_contract(const std::string& symbol, const std::string& exchange,
                                      core::CalendarDate today) {
  for (auto& c : listed_contracts(today))
    if (c.symbol == symbol && c.exchange == exchange) return std::move(c);
  return std::nullopt;
}

std::optional<Contract> front_month(const std::string& root, const std::string& exchange, core::CalendarDate today) {
  for (const auto& served : kServed) {
    const auto* row = core::futures_root_lookup(served.root);
    if (!row || row->root != root || row->exchange != exchange) continue;
    return contract_of(*row, served.base_ticks, core::front_contract(*row, today));
  }
  return std::nullopt;
}

std::uint64_t mix_seed(std::uint64_t seed, const std::string& text) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
  for (unsigned char ch : text) {
    h ^= ch;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::vector<TapeTrade> tape_second(std::uint64_t seed, const Contract& contract, std::int64_t second) {
  const std::uint64_t key = mix_seed(seed, contract.symbol + "." + contract.exchange);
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
    t.usecs = static_cast<std::int32_t>((i * 250'000) + (r % 200'000));
    t.price_ticks = contract.base_ticks + swing + static_cast<std::int64_t>(r % 3) - 1;
    t.size = 1 + static_cast<std::uint32_t>((r >> 8) % 5);
    t.aggressor = 1 + static_cast<int>((r >> 16) % 2);
    out.push_back(t);
  }
  return out;
}

}  // namespace corvane::fake_rithmic
