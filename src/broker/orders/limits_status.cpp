// Where each account stands: its summary, its firm's rules and its standing against the
// trader's own limits and locks.
#include <spdlog/spdlog.h>

#include "broker/orders/service.hpp"

namespace corvane::broker::orders {

namespace asio = boost::asio;

namespace {

// Falls back to the default logger when none is registered under this name, so callers can use the
// result without a check.
std::shared_ptr<spdlog::logger> orders_log() {
  auto l = spdlog::get("corvane_broker::orders");
  return l ? l : spdlog::default_logger();
}

}  // namespace

ToolFuture<std::vector<io::AccountUpdate>> OrderService::limits_status(std::optional<core::AccountId> only) {
  auto accounts = co_await broker()->accounts();
  if (!accounts) co_return std::unexpected(to_tool_error(accounts.error()));
  std::vector<io::AccountUpdate> out;
  for (auto& account : *accounts) {
    // An id that matches no account yields an empty list, not an error.
    if (only && account.id != *only) continue;
    auto summary = co_await broker()->account_summary(account.id);
    // An account without a summary is left out, so one failure does not cost the others their
    // update.
    if (!summary) {
      orders_log()->debug("no balance yet account={} error={}", account.id.text(), summary.error().display());
      continue;
    }
    std::optional<core::RiskStatus> risk;
    // A failed firm lookup only leaves risk empty; the account is still reported.
    if (auto firm = co_await broker()->firm_risk(account.id)) risk = std::move(*firm);
    else orders_log()->debug("no risk status account={} error={}", account.id.text(), firm.error().display());
    // Must run before the push below, which moves the account, summary and risk away.
    auto limits = co_await compute_risk_status(account.id, *summary, risk);
    out.push_back(io::AccountUpdate{std::move(account), std::move(*summary), std::move(risk), std::move(limits)});
  }
  co_return out;
}

}  // namespace corvane::broker::orders
