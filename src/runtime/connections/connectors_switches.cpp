// Removing, reconnecting and switching connections, and the saved-credential tools.
#include <algorithm>

#include <fmt/format.h>

#include "core/text.hpp"
#include "rithmic/redaction.hpp"
#include "runtime/connections/connectors.hpp"
#include "runtime/connections/level_sources.hpp"
#include "runtime/connections/connectors_detail.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/redaction.hpp"

namespace corvane::runtime::connections {

namespace asio = boost::asio;
using host::ToolErrorCode;
using host::ToolErrorInfo;

using detail::error;
using detail::failure_of;
using detail::logger;
using detail::trim;


// Removes in a fixed order: saved record and table entry under the lock, then, unlocked, the
// routers, logout, secret and saved order-entry switches. An id that level_sources_ holds is
// handed over whole, and none of the steps below run for it.
host::ToolFuture<ConnectionsRemoveOutput> Connectors::remove(std::string id) {
  // Holds a reference to this object in the coroutine frame, so it outlives every suspension below
  // even if the caller drops its own pointer.
  auto self = shared_from_this();
  if (level_sources_ && co_await level_sources_->holds(id)) co_return co_await level_sources_->remove(std::move(id));
  auto guard = co_await lock_.lock();
  // The job captures its values by copy because it runs through blocking() while this coroutine is
  // suspended; id is copied, not moved, as later steps still need it.
  auto job = [s = settings(), id, at = now().ns] { return s.remove_connection(id, at); };
  auto removed = co_await blocking(std::move(job));
  // Failing here leaves table_ untouched, so a connection whose record could not be removed stays
  // live.
  if (auto failure = failure_of(removed))
    co_return std::unexpected(error(ToolErrorCode::internal, "cannot save the connection: " + *failure));
  std::optional<ConnectionProvider> record = std::move(**removed);
  std::optional<LiveEntry> live;
  // The entry is moved out while the lock is held, so no other holder of the lock can find it once
  // the logout starts unlocked.
  if (auto it = table_.find(id); it != table_.end()) {
    live = std::move(it->second);
    table_.erase(it);
  }
  guard.unlock();
  // An id with neither a saved record nor a live entry is not an error; the answer is simply
  // false.
  if (!record && !live) co_return ConnectionsRemoveOutput{false};

  take_off_routers(id);
  set_->forget_switch(id);
  if (live) {
    // The login task is aborted before the logout, so that it cannot log the connection in again
    // afterwards.
    if (live->login_task) live->login_task->abort();
    co_await live->connection->logout();
    // A live connection without a saved record still carries its own copy, which names the
    // credential to delete.
    if (!record) record = live->record;
  }
  if (record && record->credential) {
    // By now the connection is gone, so a secret that cannot be deleted is only logged and the
    // removal goes on.
    if (auto drop_failure = co_await delete_secret(*record->credential, true)) logger()->warn("the saved login could not be deleted connection={} error={}", id, *drop_failure);
  }
  auto switches = [s = settings(), id, at = now().ns] { return s.remove_order_entries(id, at); };
  auto taken = co_await blocking(std::move(switches));
  if (auto failure = failure_of(taken))
    co_return std::unexpected(error(ToolErrorCode::internal, "cannot save the switch: " + *failure));
  // The rows that the store took out say which accounts to turn off in the router: two rows for
  // this id give two calls with false.
  if (set_->broker_router())
    for (const auto& r : **taken) set_->set_router_order_entry(id, r.account_id, false);
  logger()->info("connection removed connection={}", id);
  co_return ConnectionsRemoveOutput{true};
}

// Tries one login at once if the connection is in table_, otherwise starts it from its saved
// record. A failed login is not returned as an error: the caller gets the connection's current
// info, and the reason goes to the log.
host::ToolFuture<ConnectionsReconnectOutput> Connectors::reconnect(std::string id) {
  auto self = shared_from_this();
  auto guard = co_await lock_.lock();
  if (auto it = table_.find(id); it != table_.end()) {
    // Stops the running login task so that it does not compete with the attempt below.
    if (it->second.login_task) it->second.login_task->abort();
    // The copied shared pointer keeps the connection alive after the unlock, and later shows
    // whether the table still holds the same object.
    auto connection = it->second.connection;
    guard.unlock();
    auto outcome = co_await connection->login();
    if (outcome.kind == LoginOutcome::Kind::logged_in) {
      changes_->modify([](std::uint64_t& n) { ++n; });
    } else if (outcome.kind == LoginOutcome::Kind::refused) {
      logger()->warn("reconnect failed connection={} error={}", id, scrub_redacted(outcome.reason));
    } else {
      logger()->warn("reconnect failed; trying again connection={} why={}", id, scrub_redacted(outcome.reason));
      auto again = co_await lock_.lock();
      // Only the object that was tried goes back to retrying: a removal or a
      // replacement meanwhile wins.
      if (auto now_it = table_.find(id); now_it != table_.end() && now_it->second.connection == connection)
        now_it->second.login_task = spawn_login_loop(connection);
    }
  } else {
    // The lock stays held while the record is read and started, because start_record is handed
    // table_ itself.
    auto records = co_await load_records();
    auto record = std::ranges::find_if(
        records, [&](const ConnectionProvider& r) { return r.id == id && r.kind == ConnectionKind::rithmic; });
    if (record == records.end())
      co_return std::unexpected(error(ToolErrorCode::not_found, fmt::format("no connection {}", id)));
    if (!record->enabled) co_return std::unexpected(error(ToolErrorCode::conflict, "It is off: turn it on."));
    co_await start_record(*record, table_);
    guard.unlock();
  }
  // The lock is free by now, so the connection may have been removed meanwhile; that ends as
  // not_found.
  auto info = set_->info(id);
  if (!info) co_return std::unexpected(error(ToolErrorCode::not_found, fmt::format("no connection {}", id)));
  co_return ConnectionsReconnectOutput{std::move(*info)};
}

// Switches order entry for one account: first on the live connection, then in the router, and last
// in the store. If saving an "on" fails, the first two are turned back off; if saving an "off"
// fails, they stay off and the caller gets the error.
host::ToolFuture<OrderEntryOutput> Connectors::set_order_entry(OrderEntryInput input) {
  auto self = shared_from_this();
  const auto connection_id = trim(input.connection_id);
  const auto account_id = trim(input.account_id);
  const bool on = input.enabled;
  std::shared_ptr<LiveConnection> live;
  {
    // The lock covers only the lookup; the shared pointer keeps the connection usable after it is
    // released.
    auto guard = co_await lock_.lock();
    if (auto it = table_.find(connection_id); it != table_.end()) live = it->second.connection;
  }
  // Only turning on needs a live connection that lists the account. Turning off skips these
  // checks, so a switch can be cleared for a connection that is not running.
  if (on) {
    if (!live) co_return std::unexpected(error(ToolErrorCode::not_found, fmt::format("no connection {}", connection_id)));
    auto side = live->broker();
    if (!side) co_return std::unexpected(error(ToolErrorCode::rejected, "This connection has no accounts."));
    auto accounts = co_await side->accounts();
    if (!accounts) co_return std::unexpected(error(ToolErrorCode::unavailable, accounts.error().display(), true));
    if (std::ranges::none_of(*accounts, [&](const core::TradingAccount& a) { return a.id.text() == account_id; }))
      co_return std::unexpected(
          error(ToolErrorCode::not_found, fmt::format("no account {} on {}", account_id, connection_id)));
  }
  if (live) {
    // A refusal here returns before the router or the store has been changed.
    if (auto switched = live->set_order_entry(account_id, on); !switched)
      co_return std::unexpected(error(ToolErrorCode::rejected, switched.error()));
  }
  if (set_->broker_router()) set_->set_router_order_entry(connection_id, account_id, on);
  // A login without per-account switches (Rithmic's test systems) routes for all its
  // accounts at once: turning it off forgets every account's saved switch of it, so
  // that the next login does not turn routing back on.
  const bool connection_wide = live && !live->order_entry_accounts();
  // Without a live connection connection_wide is false, so turning off then writes just the one
  // account's entry. The rows returned by the connection-wide removal are dropped, since this job
  // reports only success or failure.
  auto job = [s = settings(), entry = OrderEntryRecord{connection_id, account_id}, on, connection_wide,
              at = now().ns]() -> store::StoreResult<void> {
    if (connection_wide && !on) {
      auto removed = s.remove_order_entries(entry.connection_id, at);
      if (!removed) return std::unexpected(std::move(removed.error()));
      return {};
    }
    return s.set_order_entry(entry, on, at);
  };
  auto saved = co_await blocking(std::move(job));
  if (auto failure = failure_of(saved)) {
    if (on) {
      if (live) (void)live->set_order_entry(account_id, false);
      if (set_->broker_router()) set_->set_router_order_entry(connection_id, account_id, false);
    }
    co_return std::unexpected(error(ToolErrorCode::internal, "cannot save the switch: " + *failure));
  }
  logger()->info("account order entry switched connection={} enabled={}", connection_id, on);
  co_return OrderEntryOutput{connection_id, account_id, on};
}

// Saves the new state first, then starts or stops the connection to match. The lock is held
// through all of it, logout included, so two switches cannot interleave.
host::ToolFuture<ConnectionEnabledOutput> Connectors::set_enabled(ConnectionEnabledInput input) {
  auto self = shared_from_this();
  const auto id = trim(input.id);
  const bool on = input.enabled;
  {
    auto guard = co_await lock_.lock();
    auto job = [s = settings(), id, on, at = now().ns] { return s.set_enabled(id, on, at); };
    auto saved = co_await blocking(std::move(job));
    if (auto failure = failure_of(saved))
      co_return std::unexpected(error(ToolErrorCode::internal, "cannot save the connection: " + *failure));
    if (!**saved) co_return std::unexpected(error(ToolErrorCode::not_found, fmt::format("no saved login for {}", id)));
    // Three layers are unwrapped: the blocking call's result, the store's result, and the optional
    // record, which is empty when the id has no saved login.
    const ConnectionProvider record = ***saved;
    set_->set_switch(id, on);
    if (on) {
      // Turning on a connection that is already in the table starts nothing new.
      if (!table_.contains(id)) co_await start_record(record, table_);
    } else {
      if (auto it = table_.find(id); it != table_.end()) {
        LiveEntry entry = std::move(it->second);
        table_.erase(it);
        if (entry.login_task) entry.login_task->abort();
        co_await logout_bounded(entry.connection, id);
      }
      take_off_routers(id);
      // The saved order-entry switches are only read here, not deleted as in remove; just the
      // router's copies go off.
      if (set_->broker_router())
        for (const auto& r : co_await load_order_entry())
          if (r.connection_id == id) set_->set_router_order_entry(id, r.account_id, false);
      set_->set_off(id, record.display_name, now());
    }
  }
  logger()->info("connection switched connection={} enabled={}", id, on);
  auto info = set_->info(id);
  if (!info) co_return std::unexpected(error(ToolErrorCode::internal, "the connection vanished after it was switched"));
  co_return ConnectionEnabledOutput{std::move(*info)};
}

asio::awaitable<CredentialsListOutput> Connectors::list_credentials() {
  auto self = shared_from_this();
  CredentialsListOutput out;
  // A login that cannot be read still gets a row, with its state and message in place of user and
  // gateway. The password is not copied into the output.
  for (const auto& record : co_await load_records()) {
    if (record.kind != ConnectionKind::rithmic || !record.credential) continue;
    auto login = co_await read_record_login(record);
    CredentialInfo info;
    info.connection_id = record.id;
    info.kind = CredentialKind::rithmic;
    info.name = record.display_name;
    info.system = record.system_name;
    info.store = record.credential->store;
    info.location = secrets::credential_location(secrets_, *record.credential);
    if (login) {
      info.user = login->user;
      info.gateway = login->gateway_name;
      info.state = CredentialState::stored;
    } else {
      info.state = login.error().state.value_or(CredentialState::missing);
      info.message = login.error().message;
    }
    out.credentials.push_back(std::move(info));
  }
  if (level_sources_)
    for (auto& info : co_await level_sources_->credentials()) out.credentials.push_back(std::move(info));
  co_return out;
}

// Answers from the live connection's health where that settles it, and makes a test login
// otherwise. A failed test is a normal result with false; only an id without a saved credential is
// an error.
host::ToolFuture<ConnectionsTestOutput> Connectors::test_credential(std::string raw_id) {
  auto self = shared_from_this();
  const auto id = trim(raw_id);
  // An empty answer means the id is not one of the level sources', and the search goes on in the
  // saved records.
  if (level_sources_)
    if (auto tested = co_await level_sources_->test_saved(std::string(id))) co_return std::move(*tested);
  auto records = co_await load_records();
  auto record = std::ranges::find_if(records, [&](const ConnectionProvider& r) {
    return r.id == id && r.kind == ConnectionKind::rithmic && r.credential;
  });
  if (record == records.end())
    co_return std::unexpected(error(ToolErrorCode::not_found, fmt::format("no saved login or key for {}", id)));
  const auto name = record->system_name.value_or(record->display_name);
  // With status ok or unknown no second login is made with the same credentials; any other status,
  // or no live health, falls through to the real test.
  if (auto health = set_->live_health(id)) {
    if (health->status == core::HealthStatus::ok)
      co_return ConnectionsTestOutput{true, fmt::format("{} is connected with this login.", name)};
    if (health->status == core::HealthStatus::unknown)
      co_return ConnectionsTestOutput{
          false, fmt::format("{} is logging in with this login now; test it again in a moment.", name)};
  }
  auto login = co_await read_record_login(*record);
  if (!login) co_return ConnectionsTestOutput{false, login.error().message};
  auto outcome = co_await rithmic_->test_login(*login);
  if (outcome.kind == LoginOutcome::Kind::logged_in)
    co_return ConnectionsTestOutput{true, fmt::format("Logged in to {}.", name)};
  // The reason is redacted with this login's own credentials first, then passed through the
  // general scrub, before it reaches the caller.
  co_return ConnectionsTestOutput{
      false, scrub_redacted(rithmic::redact_session_secrets(login->credentials(), outcome.reason))};
}

}  // namespace corvane::runtime::connections
