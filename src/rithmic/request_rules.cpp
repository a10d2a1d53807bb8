/*
 * Decides whether a request may go out and tallies those let through. admit() runs verdict() and
 * raises the template's count only when nothing was refused. verdict() looks at the forced logout
 * first, passes the kinds with a fixed template, and sorts the rest into order-changing templates,
 * which need a switch or an opened account, and others, which need the allowlist.
 */
#include "rithmic/request_rules.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace corvane::rithmic {
namespace {

// Shares no number with the allowlist below, so a template is either judged by the order rules or
// looked up there.
constexpr std::array kOrderChanging{312, 314, 316, 328, 330, 332, 334, 344, 346, 3500, 3504};
constexpr std::array kAccountPlantAllowlist{300, 302, 304, 306, 308, 310, 318, 320, 322, 324, 326,
                                            336, 338, 340, 342, 400, 402, 3502, 3506, 3508, 3510, 3512};
// Indexed by the value of RequestKind, so the order must follow the enum: time_bar_replay is 11
// and gives 202. account_plant (13) and order_entry (14) lie past the end and use the caller's
// number.
constexpr std::array kKindTemplates{10, 12, 14, 16, 18, 100, 109, 113, 115, 117, 200, 202, 206};

template <std::size_t N>
bool contains(const std::array<int, N>& list, int v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

int request_template(RequestKind kind, int given) {
  const auto k = static_cast<std::size_t>(kind);
  return k < kKindTemplates.size() ? kKindTemplates[k] : given;
}

bool is_order_changing_template(int template_id) { return contains(kOrderChanging, template_id); }

std::string RequestRefusal::text() const {
  switch (kind) {
    case Kind::paper_routing_off:
      return fmt::format("template {} (order entry) is refused: paper routing is not enabled", template_id);
    case Kind::order_entry_off:
      return fmt::format("template {} (order entry) is refused: order entry is off for this account", template_id);
    case Kind::not_allowlisted: return fmt::format("template {} is not on the allowlist", template_id);
    case Kind::forced_logout: return kForcedLogoutText;
  }
  return {};
}

std::optional<RequestRefusal> RequestRules::verdict(RequestKind kind, int template_id,
                                                    const std::optional<std::string>& account) const {
  // Used for the forced-logout refusal, so that a heartbeat passed with template 0 is reported as
  // 18.
  const int counted = request_template(kind, template_id);
  // A login is never refused here, so a reconnect can always log in.
  if (kind != RequestKind::login && forced_logout_.load())
    return RequestRefusal{RequestRefusal::Kind::forced_logout, counted};
  if (kind != RequestKind::account_plant && kind != RequestKind::order_entry) return std::nullopt;
  if (!is_order_changing_template(template_id)) {
    // The allowlist serves account_plant only: template 300 sent as order_entry is refused.
    if (kind == RequestKind::account_plant && contains(kAccountPlantAllowlist, template_id)) return std::nullopt;
    return RequestRefusal{RequestRefusal::Kind::not_allowlisted, template_id};
  }
  // Rithmic's own paper systems go by the paper-routing switch, whatever the account.
  if (system_name_ == "Rithmic Test" || system_name_ == "Rithmic Paper Trading") {
    if (paper_routing_.load()) return std::nullopt;
    return RequestRefusal{RequestRefusal::Kind::paper_routing_off, template_id};
  }
  if (account) {
    std::lock_guard lock(accounts_mutex_);
    if (order_entry_accounts_.contains(*account)) return std::nullopt;
  }
  // Reached both when the account is not in the set and when the caller named none.
  return RequestRefusal{RequestRefusal::Kind::order_entry_off, template_id};
}

std::optional<RequestRefusal> RequestRules::admit(RequestKind kind, int template_id,
                                                  const std::optional<std::string>& account) {
  auto refusal = verdict(kind, template_id, account);
  if (refusal) return refusal;
  std::lock_guard lock(counts_mutex_);
  ++counts_[request_template(kind, template_id)];
  return std::nullopt;
}

void RequestRules::set_order_entry_accounts(std::set<std::string> accounts) {
  std::lock_guard lock(accounts_mutex_);
  order_entry_accounts_ = std::move(accounts);
}

void RequestRules::set_order_entry(const std::string& account, bool on) {
  std::lock_guard lock(accounts_mutex_);
  if (on)
    order_entry_accounts_.insert(account);
  else
    order_entry_accounts_.erase(account);
}

std::set<std::string> RequestRules::order_entry_accounts() const {
  std::lock_guard lock(accounts_mutex_);
  // A copy, so the caller can read it without the lock.
  return order_entry_accounts_;
}

std::uint64_t RequestRules::count(int template_id) const {
  std::lock_guard lock(counts_mutex_);
  const auto it = counts_.find(template_id);
  // A template never admitted reads as 0, and looking it up adds no entry.
  return it == counts_.end() ? 0 : it->second;
}

}  // namespace corvane::rithmic
