#include "core/contract_months.hpp"

#include <gtest/gtest.h>

namespace corvane::core {
namespace {

const FuturesRoot& row(std::string_view root) {
  const auto* r = futures_root_lookup(root);
  EXPECT_NE(r, nullptr) << root;
  return *r;
}

TEST(ContractMonths, EveryRowHasACycleOfMonthCodes) {
  for (const auto& r : futures_roots()) {
    EXPECT_FALSE(r.cycle.empty()) << r.root;
    char before = 0;
    for (char code : r.cycle) {
      ASSERT_TRUE(month_from_code(code)) << r.root;
      EXPECT_LT(month_from_code(before).value_or(0), *month_from_code(code)) << r.root << ": calendar order";
      before = code;
    }
  }
}

// Last trading days as the exchange published them, one or more per rule, with the
// holidays and weekends that move them.
TEST(ContractMonths, ExpiryByRule) {
  struct Case {
    std::string_view root;
    ContractMonth month;
    CalendarDate expiry;
  };
  const Case cases[] = {
      {"ES", {2025, 12}, {2025, 12, 19}},
      {"NQ", {2026, 12}, {2026, 12, 18}},
      {"MNQ", {2027, 3}, {2027, 3, 19}},
      // The third Friday of March 2008 was Good Friday: the Thursday before.
      {"ES", {2008, 3}, {2008, 3, 20}},
      {"NKD", {2026, 3}, {2026, 3, 12}},
      // The 25th a Thursday holiday (Christmas): four business days before it.
      {"CL", {2026, 1}, {2025, 12, 19}},
      // The 25th a Sunday.
      {"CL", {2026, 2}, {2026, 1, 20}},
      // The 25th a Tuesday: three business days before it.
      {"CL", {2025, 4}, {2025, 3, 20}},
      {"MCL", {2025, 4}, {2025, 3, 19}},
      {"NG", {2026, 1}, {2025, 12, 29}},
      {"HO", {2026, 1}, {2025, 12, 31}},
      {"GC", {2026, 2}, {2026, 2, 25}},
      {"GC", {2027, 2}, {2027, 2, 24}},
      {"SI", {2026, 3}, {2026, 3, 27}},
      {"6E", {2026, 3}, {2026, 3, 16}},
      {"6C", {2026, 3}, {2026, 3, 17}},
      {"ZN", {2026, 3}, {2026, 3, 20}},
      {"ZF", {2026, 3}, {2026, 3, 31}},
      {"ZC", {2026, 3}, {2026, 3, 13}},
      {"HE", {2026, 2}, {2026, 2, 13}},
      // Thanksgiving is the last Thursday of November 2026: the Wednesday before.
      {"GF", {2026, 11}, {2026, 11, 25}},
      {"MBT", {2026, 1}, {2026, 1, 30}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(expiry_date(row(c.root), c.month), c.expiry) << c.root << " " << c.month.to_string();
}

TEST(ContractMonths, OnlyEquityIndexContractsRollBeforeTheyExpire) {
  EXPECT_EQ(cycle_contract(row("NQ"), {2026, 12}).roll_date, CalendarDate(2026, 12, 10));
  EXPECT_EQ(cycle_contract(row("CL"), {2027, 1}).roll_date, std::nullopt);
  EXPECT_EQ(roll_date_of(SessionCalendar::cme_gold, {2026, 12, 29}), std::nullopt);
}

TEST(ContractMonths, FrontMonthMovesOnTheRollDateOrAfterTheExpiry) {
  struct Case {
    std::string_view root;
    CalendarDate today;
    std::string_view front;
  };
  const Case cases[] = {
      {"NQ", {2026, 12, 9}, "NQZ6"},   // the day before the roll date
      {"NQ", {2026, 12, 10}, "NQH7"},  // on it: the next contract
      {"ES", {2026, 6, 30}, "ESU6"},   // between two cycle months
      {"GC", {2026, 12, 29}, "GCZ6"},  // its last trading day
      {"GC", {2026, 12, 30}, "GCG7"},
      {"CL", {2026, 12, 21}, "CLF7"},
      {"CL", {2026, 12, 22}, "CLG7"},  // January's contract ended in December
      {"ZR", {2026, 12, 30}, "ZRF7"},
  };
  for (const auto& c : cases) {
    const auto front = front_contract(row(c.root), c.today);
    EXPECT_EQ(contract_symbol(c.root, front.month), c.front) << c.root << " on " << c.today.to_string();
  }
}

TEST(ContractMonths, StepsAlongTheCycleAcrossYears) {
  EXPECT_EQ(next_cycle_contract(row("ES"), {2026, 12}).month, (ContractMonth{2027, 3}));
  EXPECT_EQ(previous_cycle_contract(row("ES"), {2027, 3}).month, (ContractMonth{2026, 12}));
  EXPECT_EQ(next_cycle_contract(row("GC"), {2026, 12}).month, (ContractMonth{2027, 2}));
  EXPECT_EQ(next_cycle_contract(row("CL"), {2026, 12}).month, (ContractMonth{2027, 1}));
  // A month outside the cycle steps to the nearest cycle month.
  EXPECT_EQ(next_cycle_contract(row("ES"), {2026, 10}).month, (ContractMonth{2026, 12}));
}

TEST(ContractMonths, ContractSymbolTakesTheYearsLastDigit) {
  EXPECT_EQ(contract_symbol("NQ", {2026, 12}), "NQZ6");
  EXPECT_EQ(contract_symbol("M2K", {2030, 3}), "M2KH0");
}

}  // namespace
}  // namespace corvane::core
