#pragma once
// The limits and liquidation settings that the firm or broker set for an account in
// Rithmic's risk system, as the answer to RequestAccountRmsInfo gives them.
// Pure function; safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.hpp"

namespace corvane::rprotocol {
class ResponseAccountRmsInfo;
}

namespace corvane::rithmic {

struct RmsRecord {
  std::string account_id;  // Rithmic's
  std::optional<std::string> status;
  std::optional<std::string> algorithm;
  std::optional<std::string> auto_liquidate_criteria;
  std::optional<std::int32_t> buy_limit;
  std::optional<std::int32_t> sell_limit;
  std::optional<std::int32_t> max_order_quantity;
  std::optional<core::ExactDecimal> auto_liquidate_threshold;
  std::optional<core::ExactDecimal> auto_liquidate_max_min_account_balance;
  std::optional<core::ExactDecimal> loss_limit;  // only within (0, 9,999,999)
  std::optional<core::ExactDecimal> min_account_balance;
  bool auto_liquidate = false;
  bool check_min_account_balance = false;
  friend bool operator==(const RmsRecord&, const RmsRecord&) = default;
};

// None for an answer without an account id.
std::optional<RmsRecord> rms_record_from_info(const rprotocol::ResponseAccountRmsInfo& info);

// Whether the firm has locked the account: the record has a status text and, trimmed,
// it is not "active" (in any case).
bool rms_locked(const RmsRecord& record);

}  // namespace corvane::rithmic
