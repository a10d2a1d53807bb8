#pragma once
// The account context every order operation builds first: which accounts exist, how an
// account is named in texts ("TEST-000001 (Test · Rithmic)"), how a refusal is made to
// name its account, and a few refusals the operations share (a working order by id, the
// first blocking pre-trade check, the details of a contract refusal).
//
// Threading: safe from any thread; nothing is cached, the router is asked afresh on
// every call.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broker/guarded.hpp"
#include "host/tool_error.hpp"

namespace corvane::broker::orders {

template <class T>
using ToolFuture = boost::asio::awaitable<std::expected<T, host::ToolErrorInfo>>;

// The label the market side shows for a connection id ("Test · Rithmic"), none when it
// knows no such connection: the order service answers it from the market router.
using ConnectionLabels = std::function<std::optional<std::string>(std::string_view connection_id)>;

class AccountContext {
 public:
  AccountContext(std::shared_ptr<GuardedBroker> guarded, ConnectionLabels labels);

  const std::shared_ptr<GuardedBroker>& guarded() const { return guarded_; }
  const std::shared_ptr<BrokerConnection>& router() const { return guarded_->router(); }

  // The account's display name; the id itself when unlisted or unreadable. Never fails.
  boost::asio::awaitable<std::string> account_name(AccountId account) const;
  // "{name} ({label})", the label being the market side's for the account's connection,
  // else the connection's system name; the name alone when the profile cannot be read.
  boost::asio::awaitable<std::string> account_title(AccountId account) const;
  // not_found "no account {}; accounts: {}" for an unlisted account.
  ToolFuture<AccountId> require_account(AccountId account) const;
  // The given account (checked) as a list of one, else every listed account.
  ToolFuture<std::vector<AccountId>> accounts_in_scope(std::optional<AccountId> account) const;
  // Puts "{title}: " in front of the message unless it already names the account.
  boost::asio::awaitable<host::ToolErrorInfo> mention_account(AccountId account,
                                                              host::ToolErrorInfo error) const;
  // The account's order by id; not_found when absent, conflict when already final.
  ToolFuture<core::Order> working_order(AccountId account, OrderId order) const;

 private:
  std::shared_ptr<GuardedBroker> guarded_;
  ConnectionLabels labels_;
};

// The mention rule on its own: unchanged when `title` is empty or already in the message.
host::ToolErrorInfo mention(std::string_view title, host::ToolErrorInfo error);

// The refusal of the first check of severity block: "{message} {suffix}", rejected,
// with details {"code", "checks", "sent": false}. None without a blocking check.
std::optional<host::ToolErrorInfo> blocking_check_error(const std::vector<core::PreTradeCheck>& checks,
                                                        std::string_view suffix);

// {"sent": false, "wanted": contract} with the entries of `details` (an object) added.
core::json::Value refused_details(const core::ExchangeContract& contract,
                                  const std::optional<core::json::Value>& details);

}  // namespace corvane::broker::orders
