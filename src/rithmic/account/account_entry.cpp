/*
 * Turns a message of the account list into an AccountEntry, and an AccountEntry into the record
 * the connection lists. account_entry takes its stable id from rithmic_account_id and drops loss
 * limits that is_real_loss_limit turns down; trading_account_record copies that id unchanged, so
 * entry and record share one key. Nothing is remembered between calls.
 */
#include "rithmic/account/account_entry.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "core/text.hpp"
#include "rithmic/account/prop_firms.hpp"
#include "rithmic/account/reports.hpp"
#include "rithmic/proto/order.pb.h"

namespace corvane::rithmic {

namespace {

std::uint64_t fnv1a(std::uint64_t h, std::string_view bytes) {
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

core::AccountId rithmic_account_id(std::string_view connection_id, std::string_view fcm_id, std::string_view ib_id,
                                   std::string_view account_id) {
  // The length is given because a string_view made from "\0" alone would be empty. Without the
  // separating byte, the parts "ab", "c" and "a", "bc" would hash alike.
  constexpr std::string_view kZero("\0", 1);
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const auto part : {fcm_id, ib_id, account_id}) h = fnv1a(fnv1a(h, part), kZero);
  // The shift leaves 48 bits, which fit in 12 hex digits, and the zero padding keeps the width
  // fixed when the leading digits are 0.
  return core::AccountId(fmt::format("{}-{:012x}", connection_id, h >> 16));
}

bool is_real_loss_limit(const core::ExactDecimal& value) {
  // Both bounds are excluded: 0 and 9,999,999 are no limit, 9,999,998 is one, and a negative value
  // is none.
  return value > core::ExactDecimal(0) && value < core::ExactDecimal(9'999'999);
}

std::optional<AccountEntry> account_entry(std::string_view connection_id, const rprotocol::ResponseAccountList& m) {
  if (!m.has_account_id() || m.account_id().empty()) return std::nullopt;
  AccountEntry e;
  // Seconds are widened to 64 bits before they become nanoseconds; a 32-bit product would overflow
  // from 3 seconds on.
  if (m.has_account_creation_ssboe() && m.account_creation_ssboe() > 0)
    e.created_at = core::Timestamp(static_cast<std::int64_t>(m.account_creation_ssboe()) * 1'000'000'000);
  e.rithmic_account_id = m.account_id();
  e.fcm_id = m.fcm_id();
  e.ib_id = m.ib_id();
  e.account_id = rithmic_account_id(connection_id, e.fcm_id, e.ib_id, e.rithmic_account_id);
  if (m.has_account_name()) e.account_name = m.account_name();
  if (m.has_account_auto_liquidate()) e.auto_liquidate = m.account_auto_liquidate();
  // A limit that cannot be parsed is treated like one out of range: the field stays empty and the
  // entry is still made.
  if (m.has_loss_limit())
    if (auto v = decimal_from_text(m.loss_limit()); v && is_real_loss_limit(*v)) e.loss_limit = v;
  if (m.has_auto_liq_threshold_current_value()) e.auto_liq_threshold = decimal_from_text(m.auto_liq_threshold_current_value());
  std::string currency(core::trim_unicode_whitespace(m.account_currency()));
  std::transform(currency.begin(), currency.end(), currency.begin(), [](unsigned char c) { return std::toupper(c); });
  // An empty or unlisted currency falls back to US dollars.
  e.currency = currency == "EUR" ? core::Currency::kEur : currency == "GBP" ? core::Currency::kGbp : core::Currency::kUsd;
  return e;
}

core::TradingAccount trading_account_record(const AccountEntry& entry, std::string_view connection_id,
                                            std::string_view system_name) {
  core::TradingAccount a;
  a.id = entry.account_id;
  a.display_name = entry.rithmic_account_id;
  a.environment = account_environment(
      system_name, entry.rithmic_account_id,
      entry.account_name ? std::optional<std::string_view>(*entry.account_name) : std::nullopt);
  a.broker_id = core::BrokerId(connection_id);
  a.connection_id = core::ConnectionId(connection_id);
  a.currency = entry.currency;
  // The last four characters, counted as characters rather than bytes.
  const auto& id = entry.rithmic_account_id;
  // Walks back from the end and counts only bytes that start a UTF-8 character (continuation bytes
  // are 10xxxxxx), so the cut never splits one. For "ABC12345" start goes from 8 to 4 and the
  // result is "••••2345".
  std::size_t start = id.size();
  for (int seen = 0; start > 0 && seen < 4;) {
    --start;
    if ((static_cast<unsigned char>(id[start]) & 0xC0) != 0x80) ++seen;
  }
  a.external_ref_masked = "••••" + id.substr(start);
  return a;
}

}  // namespace corvane::rithmic
