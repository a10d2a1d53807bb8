// Contract texts read into root, month and year (compact and spaced forms, one-digit years
// around the reference year, known roots preferred) and the instrument id made from them.
#include <gtest/gtest.h>

#include "journal/specs/contract_symbol.hpp"

namespace corvane::journal {
namespace {

constexpr unsigned H = 2, Z = 11;

TEST(ContractSymbol, Reading) {
  struct Case {
    const char* text;
    std::int32_t reference;
    std::optional<ContractSymbol> want;
    const char* instrument;  // nullptr: not checked
  };
  const std::vector<Case> cases = {
      {"NQZ5", 2026, ContractSymbol{"NQ", Z, 2025}, "NQZ5.CME"},
      {"nqz25", 2026, ContractSymbol{"NQ", Z, 2025}, "NQZ5.CME"},
      {"MNQH6", 2026, ContractSymbol{"MNQ", H, 2026}, nullptr},
      {"NQZ3", 2026, ContractSymbol{"NQ", Z, 2033}, "NQZ3.CME"},
      {"NQZ4", 2026, ContractSymbol{"NQ", Z, 2024}, nullptr},
      {"NQZ6", 2029, ContractSymbol{"NQ", Z, 2036}, nullptr},
      {"NQZ7", 2029, ContractSymbol{"NQ", Z, 2027}, nullptr},
      {"NQZ9", 2030, ContractSymbol{"NQ", Z, 2039}, nullptr},
      {"NQZ0", 2030, ContractSymbol{"NQ", Z, 2030}, nullptr},
      {"NQZ025", 2026, ContractSymbol{"NQ", Z, 25}, nullptr},
      {"NQZ2025", 2026, ContractSymbol{"NQ", Z, 2025}, "NQZ5.CME"},
      {"NQ 12-25", 2026, ContractSymbol{"NQ", Z, 2025}, "NQZ5.CME"},
      {"  NQ\u00a0\u00a03-2026 extra", 2026, ContractSymbol{"NQ", H, 2026}, nullptr},
      {"NQ 13-25", 2026, ContractSymbol{"NQ", std::nullopt, 0}, "NQ"},
      {"NQ 12-", 2026, ContractSymbol{"NQ", std::nullopt, 0}, nullptr},
      {"NQ +12-+25", 2026, ContractSymbol{"NQ", Z, 2025}, nullptr},
      {"NQ 12--5", 2026, ContractSymbol{"NQ", Z, 1995}, nullptr},
      {"NQ 12-99999999999", 2026, ContractSymbol{"NQ", std::nullopt, 0}, nullptr},
      {"NQZ5 12-25", 2026, ContractSymbol{"NQZ5", Z, 2025}, "NQZ5"},
      {"NQ", 2026, ContractSymbol{"NQ", std::nullopt, 0}, "NQ"},
      {"NQZ12345", 2026, ContractSymbol{"NQZ12345", std::nullopt, 0}, nullptr},
      {"H5", 2026, ContractSymbol{"H5", std::nullopt, 0}, "H5"},
      {"N.Q-Z5", 2026, ContractSymbol{"NQ", Z, 2025}, "NQZ5.CME"},
      {"ZZZH5", 2026, ContractSymbol{"ZZZ", H, 2025}, "ZZZ"},
      {"YMH6", 2026, ContractSymbol{"YM", H, 2026}, "YMH6.CBOT"},
      {"", 2026, std::nullopt, nullptr},
      {" \t\u2003", 2026, std::nullopt, nullptr},
      {"--- 12-25", 2026, std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<ContractSymbol> got = parse_contract_symbol(c.text, c.reference);
    EXPECT_EQ(got, c.want);
    if (got && c.instrument) { EXPECT_EQ(parse_futures_contract_symbol(*got).str(), c.instrument); }
  }
}

// The root and whether a month is named do not hang on the reference year: the reading
// without one agrees with the reading against every year.
TEST(ContractSymbol, RootWithoutAYear) {
  const char* texts[] = {"NQZ5",     "nqz25",    "MNQH6",  "NQZ3",     "NQZ025", "NQZ2025", "NQ 12-25",
                         "NQ 13-25", "NQZ5 12-25", "NQ",   "NQZ12345", "H5",     "N.Q-Z5",  "ZZZH5",
                         "YMH6",     "6EZ6",     "",       " \t\u2003", "--- 12-25"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const auto root = contract_symbol_root(text);
    for (std::int32_t year : {2020, 2026, 2030, 2031}) {
      const auto read = parse_contract_symbol(text, year);
      ASSERT_EQ(root.has_value(), read.has_value()) << year;
      if (read) {
        EXPECT_EQ(*root, (ContractRoot{read->root, read->month.has_value()})) << year;
      }
    }
  }
}

TEST(ContractSymbol, InstrumentIdEdges) {
  // A negative year still writes a digit; a root too long for an id gives UNKNOWN.
  EXPECT_EQ(parse_futures_contract_symbol({"NQ", Z, -1}).str(), "NQZ9.CME");
  EXPECT_EQ(parse_futures_contract_symbol({std::string(65, 'A'), std::nullopt, 0}).str(), "UNKNOWN");
  EXPECT_EQ(parse_futures_contract_symbol({"NQ", std::nullopt, 0}).str(), "NQ");
}

}  // namespace
}  // namespace corvane::journal
