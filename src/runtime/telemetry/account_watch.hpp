#pragma once
// The two tasks that follow the user's accounts for the telemetry.
//
// watch_account follows the cloud account (topic `account`): a sign-in the user made
// just now links the install to the person (Telemetry::identify); a session restored at
// start is not linked again; a sign-out after a sign-in sends one "signed out" under the
// person's id, remembered from while the session was kept (the person source answers
// nothing once it is gone).
//
// watch_accounts follows the trading accounts (topic `accounts`): every account id, the
// part after its first ":" and its display name go on the private names, so nothing the
// telemetry sends or forwards carries them. It sends nothing.
//
// Both run until their topic closes; missed events are skipped (the next state is judged
// against the last one seen). Nothing survives a restart: the watcher's first state is
// the topic's replay, so a restart never replays past transitions.
//
// Threading: each task owns its state; AccountWatch is not shared between threads.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "async/watch.hpp"
#include "broker/connection.hpp"
#include "core/accounts.hpp"
#include "host/bus.hpp"
#include "protocol/account.hpp"
#include "runtime/telemetry/telemetry.hpp"

namespace corvane::runtime::telemetry {

// What one change of the account state asks of the watcher.
enum class AccountStep : std::uint8_t { nothing, refresh, identify, signed_out };
AccountStep account_step(const std::optional<protocol::AccountState>& previous, const protocol::AccountState& now);

class AccountWatch {
 public:
  // `previous`: the last state the topic replayed, if any. The remembered person starts
  // as the telemetry's signed-in person.
  AccountWatch(std::shared_ptr<Telemetry> telemetry, std::optional<protocol::AccountState> previous);
  void on(const protocol::AccountState& state);
  const std::optional<std::string>& remembered() const { return remembered_; }

 private:
  void refresh();

  std::shared_ptr<Telemetry> telemetry_;
  std::optional<protocol::AccountState> previous_;
  std::optional<std::string> remembered_;
};

// The account state an event carries (typed or as text); none when it reads as none.
std::optional<protocol::AccountState> account_state_of(const host::BusEvent& event);

boost::asio::awaitable<void> watch_account(host::Subscription subscription, std::shared_ptr<Telemetry> telemetry);

// Remembers the identifiers of the account at "/account" of an `accounts` event's JSON
// text; text that does not read, or without a text at "/account/id", is skipped.
void remember_event_account_id(std::string_view json);
// Remembers the identifiers of each listed account (paper accounts have none).
void remember_accounts(std::span<const core::TradingAccount> accounts);

// The accounts `broker` lists at start (none: only the topic), then the replay, then
// every event.
boost::asio::awaitable<void> watch_accounts(host::Subscription subscription,
                                            std::shared_ptr<broker::BrokerConnection> broker);
// The accounts `broker` lists, again after every change `logins` signals: an account is
// private from its login on, before the topic carries anything of it. Holds the broker
// weakly; ends when the signal's sender is gone.
boost::asio::awaitable<void> remember_login_accounts(async::WatchReceiver<std::uint64_t> logins,
                                                     std::weak_ptr<broker::BrokerConnection> broker);

}  // namespace corvane::runtime::telemetry
