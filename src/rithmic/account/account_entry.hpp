#pragma once
// A Rithmic account as the login's account list names it, with its stable AccountId in
// this system: "{connection id}-{12 hex digits}", the upper 48 bits of the 64-bit FNV-1a
// hash of the FCM id, the IB id and the Rithmic account id, each followed by a zero
// byte. The same account under the same connection always gets the same id.
// Pure functions; safe from any thread.
#include <optional>
#include <string>
#include <string_view>

#include "core/accounts.hpp"
#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/time.hpp"

namespace corvane::rprotocol {
class ResponseAccountList;
}

namespace corvane::rithmic {

struct AccountEntry {
  std::optional<core::Timestamp> created_at;
  std::string rithmic_account_id;  // the account_id R|Protocol messages carry
  std::string fcm_id;
  std::string ib_id;
  core::AccountId account_id;
  std::optional<std::string> account_name;
  std::optional<std::string> auto_liquidate;
  std::optional<core::ExactDecimal> loss_limit;  // only within (0, 9,999,999)
  std::optional<core::ExactDecimal> auto_liq_threshold;
  core::Currency currency = core::Currency::kUsd;
  friend bool operator==(const AccountEntry&, const AccountEntry&) = default;
};

core::AccountId rithmic_account_id(std::string_view connection_id, std::string_view fcm_id, std::string_view ib_id,
                                   std::string_view account_id);

// None when the message has no account_id or an empty one.
std::optional<AccountEntry> account_entry(std::string_view connection_id, const rprotocol::ResponseAccountList& m);

// The account as the connection lists it.
core::TradingAccount trading_account_record(const AccountEntry& entry, std::string_view connection_id,
                                            std::string_view system_name);

// Rithmic's loss limits use 9,999,999 and above (and 0) for "no limit".
bool is_real_loss_limit(const core::ExactDecimal& value);

}  // namespace corvane::rithmic
