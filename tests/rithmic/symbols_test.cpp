// Rithmic symbols and contracts: ids, typed contract codes, calendars, and the records
// built from reference data.
#include <gtest/gtest.h>

#include "broker/connection.hpp"
#include "core/calendar.hpp"
#include "rithmic/symbols.hpp"

namespace corvane::rithmic {
namespace {

// Turns each alternative of the variant into text, so that the tables below can list a contract, a
// bare root and no match in one column. The root alternative is itself a pointer, hence the double
// dereference.
std::string show(const TypedContract& t) {
  if (const auto* c = std::get_if<RithmicContract>(&t)) return c->symbol + " on " + c->exchange;
  if (const auto* root = std::get_if<const core::FuturesRoot*>(&t)) return "root " + std::string((*root)->root);
  return "nothing";
}

TEST(RithmicSymbols, InstrumentIdsBothWays) {
  EXPECT_EQ(rithmic_symbol_exchange("NQZ5.CME-RITHMIC"), (RithmicContract{"NQZ5", "CME"}));
  // These ids lack the suffix, the exchange or both, or have the suffix in lower case. Stored ids
  // are matched exactly, while typed text is not: "ESH6.cme-rithmic" is accepted below.
  for (const char* id : {"NQZ5.CME", "NQZ5.-RITHMIC", "NQZ5", "NQZ5.CME-rithmic"})
    EXPECT_FALSE(rithmic_symbol_exchange(id)) << id;
  EXPECT_EQ(rithmic_contract_of("ESH6.CME").error(), broker::BrokerError::unsupported("ESH6.CME is not a Rithmic contract"));
  // Building an id puts symbol and exchange in upper case, but a space in the symbol is refused
  // and not removed.
  EXPECT_EQ(rithmic_instrument_id("nqz5", "cme")->str(), "NQZ5.CME-RITHMIC");
  // A symbol our ids refuse still has a name.
  EXPECT_FALSE(rithmic_instrument_id("NQ Z5", "CME"));
  EXPECT_EQ(rithmic_instrument_text("NQ Z5", "CME"), "NQ Z5.CME-RITHMIC");
}

TEST(RithmicSymbols, TypedContracts) {
  // Typed text is put in upper case, its spaces are dropped and a two-digit year is cut to one
  // digit, so "nq z25" becomes NQZ5. A missing exchange is filled in for roots that have a known
  // one: ZNZ5 alone gives nothing, but ZNZ5.CBOT is taken as typed. A four-digit year is refused.
  const std::pair<const char*, const char*> cases[] = {
      {"nq z25", "NQZ5 on CME"},
      {"ESH6.cme-rithmic", "ESH6 on CME"},
      {"ESH6.RITHMIC", "ESH6 on CME"},
      {"ESH6.", "ESH6 on CME"},
      {"NQ", "root NQ"},
      {"mnq", "root MNQ"},
      {"NQ.CME", "nothing"},
      {"ZNZ5", "nothing"},
      {"ZNZ5.CBOT", "ZNZ5 on CBOT"},
      {"M2KZ5", "M2KZ5 on CME"},
      {"M2KZ", "nothing"},
      {"NQZ2025", "nothing"},
      {"   ", "nothing"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(show(parse_rithmic_contract(text, 2026)), want) << text;
}

TEST(RithmicSymbols, OneDigitYearsLandNearTheReferenceYear) {
  // The last digit does not simply go to the closest year. From 2026, a 5 goes one year back to
  // 2025, but a 3 goes seven years ahead to 2033 although 2023 is only three years back. Two
  // digits name the year directly.
  const std::pair<const char*, int> cases[] = {{"NQZ5", 2025}, {"NQZ9", 2029}, {"NQZ3", 2033}, {"NQZ35", 2035}};
  for (const auto& [code, year] : cases) {
    const auto parsed = parse_contract_with_roots(code, 2026);
    ASSERT_TRUE(parsed) << code;
    EXPECT_EQ(parsed->year, year) << code;
  }
  const auto micro = parse_contract_with_roots("m2kh6", 2026);
  ASSERT_TRUE(micro);
  // The root itself contains a digit, so the code cannot be split at the first digit found.
  EXPECT_EQ(micro->root, "M2K");
  EXPECT_EQ(micro->month, 3u);
}

TEST(RithmicSymbols, CalendarOfASymbol) {
  using C = core::SessionCalendar;
  // A symbol that does not split into a known root, a month and a short year falls back to
  // cme_globex, as NQZ2025 and Z5 do. A bare root such as GC still finds its own calendar.
  const std::pair<const char*, C> cases[] = {
      {"nqz5", C::cme_equity_index}, {"NQZ25", C::cme_equity_index}, {"6EZ5", C::cme_fx},
      {"NQZ2025", C::cme_globex},    {"Z5", C::cme_globex},          {"CLF6", C::cme_energy},
      {"GC", C::cme_gold},
  };
  for (const auto& [symbol, want] : cases) EXPECT_EQ(calendar_for_symbol(symbol), want) << symbol;
}

TEST(RithmicSymbols, MicroWithReferenceData) {
  ReferenceData ref;
  ref.min_qprice_change = 0.25;
  ref.single_point_value = 2.0;
  ref.product_code = "MNQ";
  ref.expiration_date = "20251219";
  const auto [instrument, spec] = instrument_from_reference("MNQZ5", "CME", &ref, true, 2025);
  EXPECT_EQ(instrument.id.str(), "MNQZ5.CME-RITHMIC");
  EXPECT_EQ(instrument.name, "Micro E-mini Nasdaq-100 Dec 2025");
  EXPECT_EQ(instrument.root, "MNQ");
  EXPECT_EQ(instrument.expiry, core::CalendarDate(2025, 12, 19));
  EXPECT_TRUE(instrument.is_front);
  EXPECT_TRUE(instrument.tradable);
  // from_scaled(25, 2) is 25 / 10^2 = 0.25, kept exact instead of as a double.
  EXPECT_EQ(spec.tick_size, core::ExactDecimal::from_scaled(25, 2));
  EXPECT_EQ(spec.multiplier, core::ExactDecimal(2));
  // The tick value is tick size times multiplier: 0.25 * 2 = 0.5, written as 5 / 10^1.
  EXPECT_EQ(spec.tick_value.amount, core::ExactDecimal::from_scaled(5, 1));
  EXPECT_EQ(spec.price_decimals, 2u);
  EXPECT_EQ(spec.qty_step, core::Qty(1));
  EXPECT_EQ(spec.micro_of, "NQ");
  EXPECT_EQ(spec.tz.name(), "America/Chicago");
  EXPECT_EQ(spec.sessions, core::SessionCalendar::cme_equity_index);
  // 09:30 New York on the expiry (EST, so 14:30 UTC); the roll eight days before.
  EXPECT_EQ(spec.last_trade->to_rfc3339(), "2025-12-19T14:30:00+00:00");
  EXPECT_EQ(spec.roll_date, core::CalendarDate(2025, 12, 11));
}

TEST(RithmicSymbols, CrudeGetsNoLastTradeAndUnknownRootsFallBack) {
  ReferenceData crude;
  crude.min_qprice_change = 0.01;
  crude.expiration_date = "20251119";
  const auto cl = instrument_from_reference("CLZ5", "NYMEX", &crude, false, 2025).second;
  // The reference data has an expiration date, yet no last trade or roll date is derived from it
  // for this root.
  EXPECT_FALSE(cl.last_trade);
  EXPECT_FALSE(cl.roll_date);
  // The reference data sets no point value here, so the 1000 comes from the table of roots.
  EXPECT_EQ(cl.multiplier, core::ExactDecimal(1000));
  EXPECT_EQ(cl.sessions, core::SessionCalendar::cme_energy);

  ReferenceData odd;
  // A price change of zero cannot serve as a tick. With no known root to fall back on either, tick
  // size and multiplier both become 1 and the decimals 0.
  odd.min_qprice_change = 0.0;
  odd.symbol_name = "Something";
  const auto [i, s] = instrument_from_reference("XYZZ5", "CME", &odd, false, 2025);
  EXPECT_EQ(s.tick_size, core::ExactDecimal(1));
  EXPECT_EQ(s.price_decimals, 0u);
  EXPECT_EQ(s.multiplier, core::ExactDecimal(1));
  // The name comes from the reference data, and the month and year are read from the Z5 of the
  // symbol.
  EXPECT_EQ(i.name, "Something Dec 2025");
  // Negative and vanishingly small changes give no tick size at all, so the caller has to choose
  // the fallback.
  EXPECT_FALSE(reference_tick_size(ReferenceData{.min_qprice_change = -0.25}));
  EXPECT_FALSE(reference_tick_size(ReferenceData{.min_qprice_change = 1e-12}));

  // Without reference data the table still gives the terms, but no expiry.
  const auto es = instrument_from_reference("ESH6", "CME", nullptr, false, 2026).second;
  EXPECT_EQ(es.tick_size, core::ExactDecimal::from_scaled(25, 2));
  EXPECT_EQ(es.multiplier, core::ExactDecimal(50));
  EXPECT_FALSE(es.expiry);
}

// The result is 18:00 New York on the trading day before the given date, which is 23:00 UTC in
// winter. Weekends and full holidays are stepped over, but a day with an early close still counts.
TEST(RithmicSymbols, SessionOpenBefore) {
  // Monday 2025-12-08 -> Friday 18:00 New York (23:00 UTC).
  EXPECT_EQ(session_open_before(core::CalendarDate(2025, 12, 8)).to_rfc3339(), "2025-12-05T23:00:00+00:00");
  // The day after Christmas (closed) skips it: 2025-12-24 is an early close.
  EXPECT_EQ(session_open_before(core::CalendarDate(2025, 12, 26)).to_rfc3339(), "2025-12-24T23:00:00+00:00");
}

TEST(RithmicSymbols, AggressorOrderKeyHash) {
  EXPECT_EQ(fnv1a32(""), 0x811c9dc5u);
  // FNV-1a mixes in each byte with xor before it multiplies; the other order would give a
  // different hash for the same text.
  EXPECT_EQ(fnv1a32("a"), 0xe40c292cu);
  EXPECT_EQ(fnv1a32("foobar"), 0xbf9cf968u);
}

}  // namespace
}  // namespace corvane::rithmic
