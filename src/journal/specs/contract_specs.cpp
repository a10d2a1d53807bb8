/*
 * Builds the contract spec a trade is priced with and the short text it is shown under.
 * journal_spec_for takes a kept spec for the exact instrument text; failing that, contract_root_of
 * cuts the text to a root and spec_for_root fills the spec from the futures table or from
 * defaults. trade_symbol uses the same reading, but shortens a text only when it is a dated
 * contract of a root in the table.
 */
#include "journal/specs/contract_specs.hpp"

#include "core/futures_roots.hpp"
#include "core/time_zone.hpp"
#include "journal/specs/contract_symbol.hpp"

namespace corvane::journal {

namespace {

// Without a dot, find gives npos and the whole text is kept.
std::string_view before_dot(std::string_view text) { return text.substr(0, text.find('.')); }

core::ExactDecimal decimal_or_one(std::string_view text) {
  auto read = core::parse_decimal_text(text);
  return read ? *read : core::ExactDecimal(1);
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

core::ExactDecimal price_bound(std::string_view root) {
  constexpr std::uint64_t kTicks = 1'000'000'000;
  const core::FuturesRoot* row = core::futures_root_lookup(root);
  const auto tick = row ? decimal_or_one(row->tick_size) : core::ExactDecimal::from_scaled(1, 2);
  return tick.checked_mul(core::ExactDecimal::from_u64(kTicks)).value_or(tick).normalized();
}

RootSpec spec_for_root(const core::InstrumentId& instrument, std::string_view root) {
  RootSpec out;
  core::ContractSpec& spec = out.spec;
  spec.instrument = instrument;
  spec.qty_step = core::Qty(core::ExactDecimal(1));
  spec.min_qty = core::Qty(core::ExactDecimal(1));
  spec.currency = core::Currency::kUsd;
  if (const core::FuturesRoot* row = core::futures_root_lookup(root)) {
    out.known = true;
    const auto tick = decimal_or_one(row->tick_size);
    const auto point = decimal_or_one(row->point_value);
    // Set for known roots alone; trade_symbol takes this field ahead of any parsing.
    spec.root = ascii_upper(trimmed(root));
    spec.tick_size = core::Price(tick);
    spec.multiplier = point;
    // Money per tick: a tick of 0.25 at a point value of 20 is worth 5.
    spec.tick_value = core::Money{tick.checked_mul(point).value_or(tick), core::Currency::kUsd};
    // At least two decimals, more when the tick is finer: 0.25 gives 2, 0.00005 gives 5.
    spec.price_decimals = std::max(2u, tick.normalized().scale());
    spec.sessions = row->calendar;
    // UTC stands in when the time zone is not found.
    spec.tz = core::ExchangeTz::find("America/Chicago").value_or(core::ExchangeTz::utc());
    spec.asset_class = core::AssetClass::future;
    return out;
  }
  const auto cent = core::ExactDecimal::from_scaled(1, 2);
  spec.tick_size = core::Price(cent);
  spec.multiplier = core::ExactDecimal(1);
  spec.tick_value = core::Money{cent, core::Currency::kUsd};
  spec.price_decimals = 2;
  spec.sessions = core::SessionCalendar::us_equities;
  spec.tz = core::ExchangeTz::find("America/New_York").value_or(core::ExchangeTz::utc());
  spec.asset_class = core::AssetClass::equity;
  return out;
}

std::string contract_root_of(std::string_view instrument) {
  const std::string_view cut = before_dot(instrument);
  // The suffix has to go before the reading: "NQZ5.CME" is cut to "NQZ5", which reads as NQ.
  if (auto read = contract_symbol_root(cut)) return read->root;
  return std::string(cut);
}

core::ContractSpec journal_spec_for(const ContractSpecs& specs, const core::InstrumentId& instrument) {
  if (const auto it = specs.find(instrument.str()); it != specs.end()) return it->second;
  return spec_for_root(instrument, contract_root_of(instrument.str())).spec;
}

std::string trade_symbol(std::string_view instrument, const core::ContractSpec* spec) {
  if (spec && spec->root) return *spec->root;
  const std::string_view cut = before_dot(instrument);
  // contract_symbol_root upper-cases what it reads, so a text that fails these tests is returned
  // from `cut`, in its own case.
  if (auto read = contract_symbol_root(cut); read && read->dated && core::futures_root_lookup(read->root))
    return read->root;
  return std::string(cut);
}

}  // namespace corvane::journal
