/*
 * Classifies a Rithmic system, and an account on it, as sim, eval, funded or live. The system name
 * is looked up in a fixed table, and on a firm's system the words of the account id and name are
 * compared with that firm's markers. The test systems are ruled out before the table is consulted.
 */
#include "rithmic/account/prop_firms.hpp"

#include <array>
#include <cctype>
#include <string>

namespace corvane::rithmic {
namespace {

// The markers are kept in named constants because PropFirm holds only a span over them and does
// not own them. They must be upper case, since has_marker upper-cases the text but not the marker.
constexpr std::string_view kFunded[] = {"FUNDED"};
constexpr std::string_view kApex[] = {"PA"};
constexpr std::string_view kBulenox[] = {"MASTER", "FUNDED"};
constexpr std::string_view kTopstep[] = {"XFA", "EXPRESS", "FUNDED"};

constexpr std::array kFirms{
    PropFirm{"4PropTrader", kFunded},
    PropFirm{"Apex", kApex},
    PropFirm{"BluSky", kFunded},
    PropFirm{"Bulenox", kBulenox},
    PropFirm{"DayTraders.com", kFunded},
    PropFirm{"Earn2Trade", kFunded},
    PropFirm{"FundedFuturesNetwork", kFunded},
    PropFirm{"GoatFundedFutures", kFunded},
    PropFirm{"HOLAPRIME", kFunded},
    PropFirm{"LucidTrading", kFunded},
    PropFirm{"PropShopTrader", kFunded},
    PropFirm{"TheTradingPit", kFunded},
    PropFirm{"TopstepTrader", kTopstep},
    PropFirm{"TradeFundrr", kFunded},
    PropFirm{"Tradeify", kFunded},
};

// Compares whole words, not substrings: "pa-123" splits into PA and 123 and matches the marker PA,
// while "PA123" is a single word and does not.
bool has_marker(const PropFirm& firm, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
    std::string word;
    while (i < text.size() && std::isalnum(static_cast<unsigned char>(text[i])))
      word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++]))));
    // Trailing separators leave an empty word with `i` at the end, and the loop then stops.
    if (word.empty()) continue;
    for (const auto marker : firm.funded_markers)
      if (word == marker) return true;
  }
  return false;
}

}  // namespace

// The firm is returned by value, but its views point at constants that live as long as the
// program, so the result may be kept.
std::optional<PropFirm> prop_firm_by_system(std::string_view system_name) {
  for (const auto& firm : kFirms)
    if (firm.system_name == system_name) return firm;
  return std::nullopt;
}

bool is_funded_account(const PropFirm& firm, std::string_view account_id, std::optional<std::string_view> account_name) {
  return has_marker(firm, account_id) || (account_name && has_marker(firm, *account_name));
}

bool is_rithmic_test_system(std::string_view system_name) {
  return system_name == "Rithmic Test" || system_name == "Rithmic Paper Trading";
}

// Without an account there are no markers to read, so a firm's system is eval here and never
// funded.
core::Environment system_environment(std::string_view system_name) {
  if (is_rithmic_test_system(system_name)) return core::Environment::sim;
  if (prop_firm_by_system(system_name)) return core::Environment::eval;
  return core::Environment::live;
}

core::Environment account_environment(std::string_view system_name, std::string_view account_id,
                                      std::optional<std::string_view> account_name) {
  if (is_rithmic_test_system(system_name)) return core::Environment::sim;
  // On a firm's system an account without a marker counts as eval; a system name not in the table
  // falls through to live.
  if (auto firm = prop_firm_by_system(system_name))
    return is_funded_account(*firm, account_id, account_name) ? core::Environment::funded : core::Environment::eval;
  return core::Environment::live;
}

}  // namespace corvane::rithmic
