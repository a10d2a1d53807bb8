/*
 * Answers the order operations' questions about accounts by asking the router on each call, and
 * turns a failed answer into a tool error. require_account is the gate: accounts_in_scope and
 * working_order pass a named account through it before they do anything else. account_name and
 * account_title fall back to plainer text when a read fails, so mention_account can use them while
 * another error is being reported. The free functions shape refusals from data already in hand and
 * ask the router nothing.
 */
#include "broker/orders/account_context.hpp"

#include <fmt/format.h>

#include "broker/words.hpp"

namespace corvane::broker::orders {

using host::ToolErrorCode;
using host::ToolErrorInfo;

AccountContext::AccountContext(std::shared_ptr<GuardedBroker> guarded, ConnectionLabels labels)
    : guarded_(std::move(guarded)), labels_(std::move(labels)) {}

// The account is read by its id (as the list would give it), so that naming or checking
// one account does not cost a read of every account.
boost::asio::awaitable<std::string> AccountContext::account_name(AccountId account) const {
  // Two layers are tested: the outer one is a failed read, the inner one an account that is not
  // listed. Both end in the id.
  auto listed = co_await router()->listed_account(account);
  if (listed && *listed) co_return std::move((*listed)->display_name);
  co_return account.text();
}

boost::asio::awaitable<std::string> AccountContext::account_title(AccountId account) const {
  auto name = co_await account_name(account);
  auto profile = co_await router()->account_profile(account);
  if (!profile) co_return name;
  std::optional<std::string> label;
  if (labels_) label = labels_(profile->connection_id);
  // The system name steps in only when there is no label at all. A label that is present but empty
  // is kept, and the next line then returns the name alone instead of `Name ()`.
  if (!label) label = profile->system;
  if (label->empty()) co_return name;
  co_return fmt::format("{} ({})", name, *label);
}

ToolFuture<AccountId> AccountContext::require_account(AccountId account) const {
  auto found = co_await router()->listed_account(account);
  if (!found) co_return std::unexpected(to_tool_error(found.error()));
  if (*found) co_return account;
  // Unlisted: the refusal names the accounts there are.
  auto accounts = co_await router()->accounts();
  if (!accounts) co_return std::unexpected(to_tool_error(accounts.error()));
  std::string listed;
  for (const auto& a : *accounts) {
    // The full list is a second, later read, so an account that the single lookup missed but the
    // list holds is still accepted.
    if (a.id == account) co_return account;
    if (!listed.empty()) listed += ", ";
    listed += a.id.text();
  }
  co_return std::unexpected(
      ToolErrorInfo(ToolErrorCode::not_found, fmt::format("no account {}; accounts: {}", account.text(), listed)));
}

// With no account given and none listed, the result is an empty list, not an error.
ToolFuture<std::vector<AccountId>> AccountContext::accounts_in_scope(std::optional<AccountId> account) const {
  if (account) {
    auto one = co_await require_account(std::move(*account));
    if (!one) co_return std::unexpected(std::move(one.error()));
    co_return std::vector<AccountId>{std::move(*one)};
  }
  auto accounts = co_await router()->accounts();
  if (!accounts) co_return std::unexpected(to_tool_error(accounts.error()));
  std::vector<AccountId> out;
  out.reserve(accounts->size());
  for (auto& a : *accounts) out.push_back(std::move(a.id));
  co_return out;
}

// Looks for the whole title, case included. With the title `A1 (Test)`, the message `A1 is locked`
// becomes `A1 (Test): A1 is locked`, as the id alone does not count. The error's code and details
// stay as they were.
ToolErrorInfo mention(std::string_view title, ToolErrorInfo error) {
  if (title.empty() || error.message.find(title) != std::string::npos) return error;
  error.message = fmt::format("{}: {}", title, error.message);
  return error;
}

boost::asio::awaitable<ToolErrorInfo> AccountContext::mention_account(AccountId account, ToolErrorInfo error) const {
  auto title = co_await account_title(std::move(account));
  co_return mention(title, std::move(error));
}

// The account is checked first, so that a wrong account is refused as such and not as a missing
// order.
ToolFuture<core::Order> AccountContext::working_order(AccountId account, OrderId order) const {
  auto ok = co_await require_account(account);
  if (!ok) co_return std::unexpected(std::move(ok.error()));
  auto orders = co_await router()->orders(account);
  if (!orders) co_return std::unexpected(to_tool_error(orders.error()));
  for (auto& o : *orders) {
    if (o.id != order) continue;
    if (core::is_live(o.status)) co_return std::move(o);
    // The final order goes into the details, so the caller can see how it ended without another
    // read.
    auto details = core::json::Object{{"order", core::json::to_value(o)}};
    co_return std::unexpected(
        ToolErrorInfo(ToolErrorCode::conflict, fmt::format("The order is already {}.", status_word(o.status)))
            .with_details(std::move(details)));
  }
  co_return std::unexpected(ToolErrorInfo(
      ToolErrorCode::not_found, fmt::format("order {} not found on {}", order.text(), account.text())));
}

// The first blocking check gives the message and the code, while the details carry every check,
// including those that do not block.
std::optional<ToolErrorInfo> blocking_check_error(const std::vector<core::PreTradeCheck>& checks,
                                                  std::string_view suffix) {
  for (const auto& c : checks) {
    if (c.severity != core::CheckSeverity::block) continue;
    std::string_view msg = c.message;
    // Trailing blanks and line ends are cut so that exactly one space stands before the suffix:
    // `Too large. \n` with `Nothing sent.` gives `Too large. Nothing sent.`
    while (!msg.empty() && (msg.back() == ' ' || msg.back() == '\t' || msg.back() == '\n' || msg.back() == '\r'))
      msg.remove_suffix(1);
    core::json::Object details{{"code", c.code}, {"checks", core::json::to_value(checks)}, {"sent", false}};
    return ToolErrorInfo(ToolErrorCode::rejected, fmt::format("{} {}", msg, suffix)).with_details(std::move(details));
  }
  return std::nullopt;
}

// The given details are added last and win: an entry named `sent` or `wanted` in them replaces the
// one set here. Details that are not an object are ignored.
core::json::Value refused_details(const core::ExchangeContract& contract,
                                  const std::optional<core::json::Value>& details) {
  core::json::Object out{{"sent", false}, {"wanted", core::json::to_value(contract)}};
  if (details && details->is_object())
    for (const auto& e : details->as_object()) out.insert_or_assign(e.first, e.second);
  return out;
}

}  // namespace corvane::broker::orders
