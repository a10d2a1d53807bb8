/*
 * Follows two kinds of account. For the cloud account, account_step compares each state with the
 * one before and AccountWatch carries out the verdict on the telemetry. For the trading accounts,
 * broker listings and bus events both feed the private names. The coroutines only wait and pass
 * data on; the decisions sit in the plain functions, which can be called without a bus.
 */
#include "runtime/telemetry/account_watch.hpp"

#include <variant>

#include "core/json/json.hpp"
#include "runtime/feedback/feedback_facts.hpp"
#include "runtime/redaction.hpp"

namespace corvane::runtime::telemetry {
namespace asio = boost::asio;
using protocol::AccountPhase;
using protocol::AccountState;

AccountStep account_step(const std::optional<AccountState>& previous, const AccountState& now) {
  const bool was_in = previous && previous->phase == AccountPhase::signed_in;
  if (now.phase == AccountPhase::signed_in) {
    // With no earlier state, a fresh sign-in cannot be told from a restored session, so the person
    // is only remembered, not identified.
    if (!previous || was_in) return AccountStep::refresh;
    // Signed in just now by the user, not a session restored at start.
    if (previous->signing_in || now.signing_in) return AccountStep::identify;
    return AccountStep::refresh;
  }
  // Only a sign-out right after a signed-in state counts; a second signed_out in a row gives
  // nothing.
  if (now.phase == AccountPhase::signed_out && was_in) return AccountStep::signed_out;
  return AccountStep::nothing;
}

AccountWatch::AccountWatch(std::shared_ptr<Telemetry> telemetry, std::optional<AccountState> previous)
    : telemetry_(std::move(telemetry)), previous_(std::move(previous)) {
  refresh();
}

void AccountWatch::refresh() {
  // An empty answer leaves the remembered person in place, since the sign-out step needs it after
  // the source has gone silent.
  if (auto person = telemetry_->person(); person) remembered_ = std::move(person);
}

void AccountWatch::on(const AccountState& state) {
  switch (account_step(previous_, state)) {
    case AccountStep::nothing: break;
    case AccountStep::refresh: refresh(); break;
    case AccountStep::identify:
      if (auto person = telemetry_->person()) telemetry_->identify(*person);
      refresh();
      break;
    case AccountStep::signed_out:
      // The cloud session is forgotten by now: the remembered id is the one to use.
      if (auto person = std::exchange(remembered_, std::nullopt)) telemetry_->signed_out(*person);
      break;
  }
  // Stored after every step, even `nothing`, because the next state is compared with this one.
  previous_ = state;
}

std::optional<AccountState> account_state_of(const host::BusEvent& event) {
  // A gap event stands for missed events and is not read as a state. Returning none makes
  // watch_account skip it and keep its previous state.
  if (event.gap) return std::nullopt;
  if (const auto* typed = event.payload<AccountState>()) return *typed;
  auto read = core::json::from_text<AccountState>(event.json());
  if (!read) return std::nullopt;
  return std::move(*read);
}

asio::awaitable<void> watch_account(host::Subscription subscription, std::shared_ptr<Telemetry> telemetry) {
  std::optional<AccountState> previous;
  // Only the newest replayed event matters. It becomes the starting point and is not passed to
  // on(), so the replay itself triggers no identify or sign-out.
  if (!subscription.replay.empty()) previous = account_state_of(*subscription.replay.back());
  AccountWatch watch(std::move(telemetry), std::move(previous));
  while (true) {
    auto got = co_await subscription.receiver.recv();
    if (std::holds_alternative<async::Closed>(got)) co_return;
    if (std::holds_alternative<async::Lagged>(got)) continue;
    if (auto state = account_state_of(*std::get<0>(got))) watch.on(*state);
  }
}

void remember_event_account_id(std::string_view json) {
  auto value = core::json::parse(json);
  if (!value || !value->is_object()) return;
  const auto* account = value->find("account");
  if (account == nullptr || !account->is_object()) return;
  const auto* id = account->find("id");
  if (id == nullptr || !id->is_string()) return;
  // Stored before the paper test below, so the full id of a paper account is remembered too.
  remember_private_name(id->as_string());
  // A paper account's name ("Paper") and id say nothing of the user.
  if (const auto* env = account->find("environment"); env != nullptr && env->is_string() && env->as_string() == "paper")
    return;
  // Cuts at the first colon only: "a:12:3" also remembers "12:3". An id without a colon adds
  // nothing here.
  if (auto colon = id->as_string().find(':'); colon != std::string::npos)
    remember_private_name(std::string_view(id->as_string()).substr(colon + 1));
  if (const auto* name = account->find("displayName"); name != nullptr && name->is_string())
    remember_private_name(name->as_string());
}

void remember_accounts(std::span<const core::TradingAccount> accounts) {
  // The full ids are added for every account; the loop below adds what account_identifiers derives
  // from the list.
  for (const auto& account : accounts) remember_private_name(account.id.text());
  for (const auto& id : feedback::account_identifiers(accounts)) remember_private_name(id);
}

asio::awaitable<void> watch_accounts(host::Subscription subscription, std::shared_ptr<broker::BrokerConnection> broker) {
  if (broker) {
    auto listed = co_await broker->accounts();
    if (listed) remember_accounts(*listed);
    // The connection is needed for this one listing; letting go keeps the task from holding it for
    // as long as the topic stays open.
    broker.reset();
  }
  for (const auto& event : subscription.replay)
    if (!event->gap) remember_event_account_id(event->json());
  subscription.replay.clear();
  while (true) {
    auto got = co_await subscription.receiver.recv();
    if (std::holds_alternative<async::Closed>(got)) co_return;
    if (std::holds_alternative<async::Lagged>(got)) continue;
    const auto& event = *std::get<0>(got);
    if (!event.gap) remember_event_account_id(event.json());
  }
}

asio::awaitable<void> remember_login_accounts(async::WatchReceiver<std::uint64_t> logins,
                                             std::weak_ptr<broker::BrokerConnection> broker) {
  while (co_await logins.changed()) {
    // Locked anew each round and released at its end, so no strong reference is held while waiting
    // for the next login. A failed listing is skipped until the next signal.
    auto live = broker.lock();
    if (!live) co_return;
    auto listed = co_await live->accounts();
    if (listed) remember_accounts(*listed);
  }
}

}  // namespace corvane::runtime::telemetry
