#pragma once
// Rithmic systems of proprietary trading firms, and how a system and its accounts are
// classified: Rithmic's own test systems are sim, a firm's accounts eval or funded (by
// the firm's markers in the account id or name), anything else live.
// Pure functions over a built-in table; safe from any thread.
#include <optional>
#include <span>
#include <string_view>

#include "core/accounts.hpp"

namespace corvane::rithmic {

struct PropFirm {
  std::string_view system_name;  // exact, case-sensitive
  std::span<const std::string_view> funded_markers;  // upper-case words
};

// The firm whose Rithmic system has exactly this name.
std::optional<PropFirm> prop_firm_by_system(std::string_view system_name);

// A whole word (a run of ASCII letters and digits, compared upper-cased) of the account
// id, or else of the account name, is one of the firm's markers.
bool is_funded_account(const PropFirm& firm, std::string_view account_id, std::optional<std::string_view> account_name);

// "Rithmic Test" and "Rithmic Paper Trading" are Rithmic's own test systems.
bool is_rithmic_test_system(std::string_view system_name);

// sim, eval (a firm's system) or live.
core::Environment system_environment(std::string_view system_name);
// sim; funded or eval on a firm's system; live.
core::Environment account_environment(std::string_view system_name, std::string_view account_id,
                                      std::optional<std::string_view> account_name);

}  // namespace corvane::rithmic
