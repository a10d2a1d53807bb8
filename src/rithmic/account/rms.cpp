/*
 * Copies one RMS answer into a record and reads the lock state from its status text. Limits that
 * were not sent stay absent, which keeps them apart from a limit of zero.
 */
#include "rithmic/account/rms.hpp"

#include "core/text.hpp"
#include "rithmic/account/account_entry.hpp"
#include "rithmic/proto/order.pb.h"

namespace corvane::rithmic {

std::optional<RmsRecord> rms_record_from_info(const rprotocol::ResponseAccountRmsInfo& info) {
  if (!info.has_account_id() || info.account_id().empty()) return std::nullopt;
  RmsRecord r;
  r.account_id = info.account_id();
  if (info.has_status()) r.status = info.status();
  if (info.has_algorithm()) r.algorithm = info.algorithm();
  if (info.has_auto_liquidate_criteria()) r.auto_liquidate_criteria = info.auto_liquidate_criteria();
  if (info.has_buy_limit()) r.buy_limit = info.buy_limit();
  if (info.has_sell_limit()) r.sell_limit = info.sell_limit();
  if (info.has_max_order_quantity()) r.max_order_quantity = info.max_order_quantity();
  // A field that was sent can still end up absent, since the conversion from double may itself
  // yield none.
  const auto amount = [](bool has, double v) { return has ? core::decimal_from_f64(v) : std::nullopt; };
  r.auto_liquidate_threshold = amount(info.has_auto_liquidate_threshold(), info.auto_liquidate_threshold());
  r.auto_liquidate_max_min_account_balance = amount(info.has_auto_liquidate_max_min_account_balance(),
                                                    info.auto_liquidate_max_min_account_balance());
  if (auto limit = amount(info.has_loss_limit(), info.loss_limit()); limit && is_real_loss_limit(*limit))
    r.loss_limit = limit;
  r.min_account_balance = amount(info.has_min_account_balance(), info.min_account_balance());
  // False covers both a field not sent and a value other than 1; the record does not tell them
  // apart.
  r.auto_liquidate = info.has_auto_liquidate() && static_cast<int>(info.auto_liquidate()) == 1;
  r.check_min_account_balance = info.has_check_min_account_balance() && info.check_min_account_balance();
  return r;
}

// Without a status the account counts as not locked, but a blank status locks it: " Active " trims
// to a match, "" does not.
bool rms_locked(const RmsRecord& record) {
  return record.status && !core::equals_ascii_ci(core::trim_unicode_whitespace(*record.status), "active");
}

}  // namespace corvane::rithmic
