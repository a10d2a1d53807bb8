// Adding, testing and replacing a Rithmic login, and the gateway look-ups.
#include <algorithm>

#include <fmt/format.h>

#include "core/text.hpp"
#include "rithmic/gateway_url.hpp"
#include "rithmic/redaction.hpp"
#include "rithmic/session_state.hpp"
#include "runtime/connections/connectors.hpp"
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

namespace {
// A login failure text as the user may see it.
std::string shown(const StoredLogin& login, std::string_view text) {
  // Removes this login's own secrets first, then applies the general scrub for everything else
  // registered.
  return scrub_redacted(rithmic::redact_session_secrets(login.credentials(), text));
}

// A refusal becomes a rejected error that is not retryable; any other outcome becomes unavailable
// and retryable. The tail is fixed wording from the caller and is added after the scrub.
ToolErrorInfo login_failure(const LoginOutcome& outcome, const StoredLogin& login, std::string_view tail = {}) {
  auto text = shown(login, outcome.reason) + std::string(tail);
  if (outcome.kind == LoginOutcome::Kind::refused) return error(ToolErrorCode::rejected, std::move(text));
  return error(ToolErrorCode::unavailable, std::move(text), true);
}

}  // namespace

// ---- gateways and the directory ----

std::vector<std::string> Connectors::addresses_to_ask() {
  // Lists the access object's own addresses first, then the gateways learned from earlier logins,
  // without repeats. With A and B from the first source and B and C from the second, the answer is
  // A, B, C.
  std::vector<std::string> out;
  auto keep = [&](const std::string& a) {
    if (std::ranges::find(out, a) != out.end()) return;
    // Registered before anyone asks the address, so that ask_directory can scrub it out of the
    // failure texts it logs and returns.
    remember_secret(a);
    if (auto host = rithmic::url_host(a)) remember_secret(*host);
    out.push_back(a);
  };
  for (const auto& a : rithmic_->directory_addresses()) keep(a);
  std::vector<std::string> known;
  {
    // The list is copied under the mutex and worked through after it is released, which keeps the
    // hold short.
    std::lock_guard lock(gateways_mutex_);
    known = known_gateways_;
  }
  for (const auto& a : known) keep(a);
  return out;
}

// Asks the addresses one at a time until one settles the matter. The template is defined in this
// source file, so calls from another source file would not link without an explicit instantiation
// here.
template <class T>
asio::awaitable<std::expected<T, Connectors::LookupError>> Connectors::ask_directory(
    std::function<asio::awaitable<std::expected<T, rithmic::RithmicDirectoryError>>(std::string)> ask) {
  auto addresses = addresses_to_ask();
  // Also guarantees that the loop runs at least once, which the final dereference of last relies
  // on.
  if (addresses.empty()) co_return std::unexpected(LookupError{true, "it has no Rithmic address to ask yet"});
  std::optional<std::string> last;
  for (auto& address : addresses) {
    auto answer = co_await ask(address);
    if (answer) co_return std::move(*answer);
    auto text = scrub_redacted(answer.error().text());
    // A refusal counts as an answer and ends the search; other errors move on to the next address.
    // If A does not respond and B refuses, C is not asked and B's text is returned.
    if (answer.error().kind == rithmic::RithmicDirectoryError::Kind::refused)
      co_return std::unexpected(LookupError{false, std::move(text)});
    logger()->debug("a rithmic directory address did not answer why={}", text);
    last = std::move(text);
  }
  co_return std::unexpected(LookupError{false, std::move(*last)});
}

asio::awaitable<std::expected<std::vector<std::string>, Connectors::LookupError>> Connectors::directory_systems() {
  {
    // The mutex is held for the look-up alone and released before the network wait. Two callers
    // that both find the cache stale will both ask, and the later one to finish fills it.
    std::lock_guard lock(systems_mutex_);
    // Fresh means strictly less than 600 s old: a list stored at second 0 is reused at 599 and
    // asked for again at 600.
    if (systems_cache_ && clock_->now() - systems_cache_->first < kDirectoryFresh) co_return systems_cache_->second;
  }
  // Named first: g++ 12 destroys a closure made inside a co_await expression twice.
  std::function<asio::awaitable<std::expected<std::vector<std::string>, rithmic::RithmicDirectoryError>>(std::string)>
      ask = [access = rithmic_](std::string address) { return access->list_systems(std::move(address)); };
  auto names = co_await ask_directory<std::vector<std::string>>(std::move(ask));
  // Only a success is stored, so a failure is not remembered and the next call asks again.
  if (names) {
    std::lock_guard lock(systems_mutex_);
    systems_cache_.emplace(clock_->now(), *names);
  }
  co_return names;
}

asio::awaitable<std::expected<std::vector<rithmic::GatewayEntry>, Connectors::LookupError>>
Connectors::directory_gateways(std::string system) {
  {
    std::lock_guard lock(gateway_cache_mutex_);
    // The cache is keyed by the exact system text, so a different spelling is a different entry. A
    // stale entry stays until a successful answer replaces it.
    if (auto it = gateway_cache_.find(system);
        it != gateway_cache_.end() && clock_->now() - it->second.first < kDirectoryFresh)
      co_return it->second.second;
  }
  // The closure holds its own copy of system, because the name is needed again below as the cache
  // key.
  std::function<asio::awaitable<std::expected<std::vector<rithmic::GatewayEntry>, rithmic::RithmicDirectoryError>>(
      std::string)>
      ask = [access = rithmic_, system](std::string address) { return access->list_gateways(std::move(address), system); };
  auto entries = co_await ask_directory<std::vector<rithmic::GatewayEntry>>(std::move(ask));
  if (entries) {
    std::lock_guard lock(gateway_cache_mutex_);
    gateway_cache_.insert_or_assign(system, std::pair(clock_->now(), *entries));
  }
  co_return entries;
}

// Cleans and checks typed input, then turns a gateway name into an address. The order matters: the
// directory is not asked until every required field is present, and nothing is remembered until
// the final address has passed the URL check.
host::ToolFuture<StoredLogin> Connectors::resolve_login(RithmicLoginInput input) {
  StoredLogin login;
  login.system = trim(input.system);
  login.gateway = trim(input.gateway);
  login.user = trim(input.user);
  // The password is taken exactly as typed, since spaces at its ends may belong to it.
  login.password = input.password;
  for (auto [value, name] : {std::pair{&login.system, "system"}, {&login.gateway, "gateway"}, {&login.user, "user"}})
    if (value->empty()) co_return std::unexpected(error(ToolErrorCode::invalid_input, fmt::format("{} is required", name)));
  if (login.password.empty()) co_return std::unexpected(error(ToolErrorCode::invalid_input, "password is required"));

  // Text without "://" is taken as a gateway name. For example, "alpha" is looked up and matches a
  // listed "Alpha", because the comparison ignores ASCII case; text with "://" skips the
  // directory.
  if (login.gateway.find("://") == std::string::npos) {
    auto entries = co_await directory_gateways(login.system);
    if (!entries)
      co_return std::unexpected(error(ToolErrorCode::unavailable,
                                      fmt::format("Corvane cannot ask Rithmic for {}'s gateways ({}). Type the "
                                                  "gateway's address instead.",
                                                  login.system, entries.error().text),
                                      true));
    auto match = std::ranges::find_if(*entries, [&](const auto& e) { return core::equals_ascii_ci(e.name, login.gateway); });
    if (match == entries->end())
      co_return std::unexpected(error(ToolErrorCode::invalid_input,
                                      fmt::format("Rithmic lists no gateway \u201c{}\u201d for {}.", login.gateway,
                                                  login.system)));
    // The name is replaced by the listed address, and the directory's own spelling is kept as
    // gateway_name. A login typed with an address gets no gateway_name here.
    login.gateway = match->url;
    login.gateway_name = match->name;
  }
  // Applies to addresses from the directory as well as typed ones, so neither route gets round the
  // rule.
  if (!rithmic::is_allowed_gateway_url(login.gateway))
    co_return std::unexpected(
        error(ToolErrorCode::invalid_input, "gateway must be a wss:// URL (the firm's Rithmic gateway)"));
  // Adds the gateway to the known ones, so later directory look-ups may ask it too, even if this
  // login goes on to fail.
  remember_login(login);
  co_return login;
}

// Failures are put in the problem text instead of an error, so a form can still show what was
// found. When the gateways cannot be had, the systems already read are still returned.
asio::awaitable<RithmicDirectoryOutput> Connectors::rithmic_directory(RithmicDirectoryInput input) {
  RithmicDirectoryOutput out;
  auto systems = co_await directory_systems();
  if (!systems) {
    out.problem = systems.error().no_address
                      ? "Corvane has no Rithmic address to ask yet: type your gateway's address."
                      : fmt::format("Corvane cannot ask Rithmic for its systems ({}). Type the system and the "
                                    "gateway's address instead.",
                                    systems.error().text);
    co_return out;
  }
  out.systems = std::move(*systems);
  auto system = trim(input.system.value_or(""));
  // Without a chosen system there is nothing further to ask; the caller gets the systems alone.
  if (system.empty()) co_return out;
  auto gateways = co_await directory_gateways(system);
  if (!gateways) {
    out.problem = fmt::format(
        "Corvane cannot ask Rithmic for {}'s gateways ({}). Type the gateway's address instead.", system,
        gateways.error().text);
  } else if (gateways->empty()) {
    out.problem = fmt::format("Rithmic lists no gateways for {}. Type the gateway's address instead.", system);
  } else {
    // Only names go out, not addresses. A chosen name comes back as typed input, and resolve_login
    // finds its address again.
    for (auto& g : *gateways) out.gateways.push_back(std::move(g.name));
  }
  co_return out;
}

// ---- adding and testing ----

host::ToolFuture<Connectors::NewLogin> Connectors::resolve_and_connect(RithmicLoginInput input) {
  // Runs without the connections lock, because the directory look-up may wait on the network.
  // Callers take the lock afterwards and must then check closed_ and the table for themselves.
  auto resolved = co_await resolve_login(std::move(input));
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  auto made = rithmic_->connect(*resolved);
  if (!made) co_return std::unexpected(error(ToolErrorCode::unavailable, shown(*resolved, made.error()), true));
  co_return NewLogin{std::move(*resolved), std::move(*made)};
}

host::ToolFuture<ConnectionsAddOutput> Connectors::add_rithmic(RithmicLoginInput input) {
  // Keeps the service alive across the waits below, even if the other owners let go of it.
  auto self = shared_from_this();
  auto made = co_await resolve_and_connect(std::move(input));
  if (!made) co_return std::unexpected(std::move(made.error()));
  const StoredLogin login = std::move(made->login);
  auto connection = std::move(made->connection);
  const auto id = connection->id();
  const auto display_name = std::string(connection->market_data()->name());

  // Held from here through the login and the saves until the entry is in the table, so no other
  // operation under the lock sees a half-added connection. A shutdown may have come first, hence
  // the check right after it.
  auto guard = co_await lock_.lock();
  if (closed_) co_return std::unexpected(error(ToolErrorCode::unavailable, kShuttingDownText));
  // The router is asked as well as the table, since it may already have a provider with this id
  // that has no entry here.
  if (table_.contains(id) || set_->market_router()->provider_by_id(id))
    co_return std::unexpected(error(ToolErrorCode::conflict,
                                    fmt::format("{} is already connected. Remove it first to change its login.",
                                                display_name)));
  // A record that is saved but off must be turned on or changed, not added over. One that is on
  // but not live passes this check, and its login is then overwritten below.
  for (const auto& record : co_await load_records())
    if (record.id == id && record.kind == ConnectionKind::rithmic && !record.enabled)
      co_return std::unexpected(error(ToolErrorCode::conflict,
                                      fmt::format("{} is saved and off: turn it on, or change its login.",
                                                  record.display_name)));
  // The key may already hold a login (a saved record that is on but not live,
  // or one in a list this build cannot read): it is read first, to be put
  // back if the add fails after overwriting it.
  const std::string key = "rithmic." + id;
  std::optional<core::CredentialRef> reused;
  std::optional<std::string> reused_text;
  // Works out where the new login is expected to land, and reads what is there now. This has to
  // come before save_secret, which replaces the text under that key.
  if (auto backend = secrets_.new_secrets_backend()) {
    reused = core::CredentialRef{backend->is_file() ? core::CredentialStore::dev_file : core::CredentialStore::keyring,
                                 key};
    reused_text = co_await secret_text(*reused);
  }

  // One direct attempt with no retry loop, so the user gets the outcome at once. Nothing has been
  // stored yet, so a failed login only needs its connection closed.
  auto outcome = co_await connection->login();
  if (outcome.kind != LoginOutcome::Kind::logged_in) {
    co_await connection->logout();
    co_return std::unexpected(login_failure(outcome, login));
  }

  auto text = core::json::to_text(login);
  // The secret is saved before the record, because the record must carry the reference that the
  // save returns.
  auto ref = co_await save_secret(key, text);
  if (!ref) {
    co_await connection->logout();
    co_return std::unexpected(error(ToolErrorCode::unavailable,
                                    "The login worked but cannot be kept: " + scrub_redacted(std::move(ref.error())), true));
  }
  remember_private_name(login.user);

  ConnectionProvider record;
  record.id = id;
  record.kind = ConnectionKind::rithmic;
  record.display_name = display_name;
  record.system_name = login.system;
  record.credential = *ref;
  record.enabled = true;
  auto write = [s = settings(), record, at = now().ns] { return s.add_rithmic(record, at); };
  auto written = co_await blocking(std::move(write));
  std::optional<std::string> save_failure;
  if (!written) save_failure = written.error();
  else if (!*written) save_failure = written->error().to_string();
  if (save_failure) {
    co_await connection->logout();
    // The old text goes back only if the save really went to the expected store and key and there
    // was text before. If it landed elsewhere, or the key was vacant, the new secret is deleted
    // instead.
    if (reused == *ref && reused_text) {
      // Whatever named this key gets its own login back.
      (void)co_await put_back(ref->key, *reused_text, id);
    } else {
      // Only from the store it went to: a login under the same key in the
      // other store belongs to someone else.
      if (auto drop_failure = co_await delete_secret(*ref, false))
        logger()->warn("the login of a connection that was not saved could not be deleted connection={} error={}",
                       id, *drop_failure);
    }
    co_return std::unexpected(error(ToolErrorCode::internal, "cannot save the connection: " + *save_failure));
  }

  if (auto attached = set_->attach(connection); !attached) {
    co_await connection->logout();
    co_return std::unexpected(error(ToolErrorCode::conflict, attached.error().message));
  }
  set_->set_switch(id, true);
  co_await restore_order_entry(connection);
  // There is no login task, since the connection has already logged in.
  table_.insert_or_assign(id, LiveEntry{record, connection, std::nullopt});
  guard.unlock();
  // Raised after the lock is released, so a watcher that wakes and wants the lock need not wait
  // for this call.
  changes_->modify([](std::uint64_t& n) { ++n; });
  logger()->info("rithmic connection added connection={} stored_in={}", id, store_words(ref->store));

  // The lock is no longer held, so another operation may have taken the connection away by now;
  // that case gets an error.
  auto info = set_->info(id);
  if (!info) co_return std::unexpected(error(ToolErrorCode::internal, "the connection vanished after it was added"));
  co_return ConnectionsAddOutput{std::move(*info), ref->store};
}

// A login that fails is still a normal answer, with false and the reason; errors are left for
// input that could not be resolved.
host::ToolFuture<ConnectionsTestOutput> Connectors::test_rithmic(RithmicLoginInput input) {
  auto self = shared_from_this();
  auto resolved = co_await resolve_login(std::move(input));
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  const StoredLogin login = std::move(*resolved);
  // The id is worked out from the system name alone, so the check below needs no connection
  // object.
  auto id = rithmic::rithmic_connection_id(login.system).id;
  {
    // The lock covers just the table check and is released before the test login, which may wait
    // on the network.
    auto guard = co_await lock_.lock();
    if (table_.contains(id))
      co_return ConnectionsTestOutput{
          false, fmt::format("{} is already connected; reconnect it instead of testing a second session.", login.system)};
  }
  auto outcome = co_await rithmic_->test_login(login);
  if (outcome.kind == LoginOutcome::Kind::logged_in)
    co_return ConnectionsTestOutput{true, fmt::format("Logged in to {}.", login.system)};
  co_return ConnectionsTestOutput{false, shown(login, outcome.reason)};
}

// ---- replacing ----

host::ToolFuture<core::CredentialStore> Connectors::keep_new_login(ConnectionProvider& record,
                                                                    const StoredLogin& login,
                                                                    std::optional<core::CredentialRef> previous_ref,
                                                                    std::optional<std::string> previous_text) {
  // The caller holds the connections lock and has read the previous text beforehand, because the
  // save below may overwrite it.
  const auto id = record.id;
  auto text = core::json::to_text(login);
  auto ref = co_await save_secret("rithmic." + id, text);
  if (!ref)
    co_return std::unexpected(error(ToolErrorCode::unavailable,
                                    "The new login worked but cannot be kept: " + scrub_redacted(std::move(ref.error())), true));
  // Changes the caller's record too, so the entry it later puts in the table has the new
  // reference. It must come before the write job copies the record.
  record.credential = *ref;
  remember_private_name(login.user);

  auto write = [s = settings(), record, at = now().ns] { return s.replace_rithmic(record, at); };
  auto written = co_await blocking(std::move(write));
  std::optional<std::string> failure;
  if (!written) failure = written.error();
  else if (!*written) failure = written->error().to_string();
  if (failure) {
    // Nothing of the new login may stay where the record does not point: take
    // it back, and put the previous login back under its own key.
    // The previous login is intact when the new one went elsewhere; under the
    // same key it is so only once it has been written back.
    bool restored = previous_ref != *ref;
    // Two cases. If the old login is in the keyring and the new one went to the file store, the
    // references differ: the new one is deleted and the old was not touched. If both name the same
    // place, the old text has been overwritten and has to be written back.
    if (previous_ref != *ref) {
      (void)co_await delete_secret(*ref, false);
    }
    if (previous_ref == *ref && previous_text) {
      restored = co_await put_back(previous_ref->key, *previous_text, id);
    }
    co_return std::unexpected(error(
        ToolErrorCode::internal,
        "cannot save the connection: " + *failure +
            (restored ? " Nothing changed." : " The new login is kept in place of the previous one.")));
  }
  // Done only once the record names the new place, so the record does not point at a deleted
  // secret. In the same store the save has already replaced the old text. A failed delete is only
  // logged, as the new login is in use by then.
  if (previous_ref && previous_ref->store != ref->store) {
    if (auto drop_failure = co_await delete_secret(*previous_ref, false))
      logger()->warn("the replaced login could not be deleted connection={} error={}", id, *drop_failure);
  }
  co_return ref->store;
}

// Changes the login of a saved connection and goes back to the previous one if a step fails. A
// record that is off has its new login tested and stored; one that is on has its live session
// swapped. The connections lock is held until the swap is settled.
host::ToolFuture<ConnectionsAddOutput> Connectors::replace_rithmic(RithmicLoginInput input) {
  auto self = shared_from_this();
  auto made = co_await resolve_and_connect(std::move(input));
  if (!made) co_return std::unexpected(std::move(made.error()));
  const StoredLogin login = std::move(made->login);
  auto connection = std::move(made->connection);
  const auto id = connection->id();

  auto guard = co_await lock_.lock();
  if (closed_) co_return std::unexpected(error(ToolErrorCode::unavailable, kShuttingDownText));
  auto records = co_await load_records();
  // A record without a credential does not count as saved here, which is why the credential can be
  // dereferenced below.
  auto saved = std::ranges::find_if(records, [&](const ConnectionProvider& r) {
    return r.id == id && r.kind == ConnectionKind::rithmic && r.credential;
  });
  if (saved == records.end())
    co_return std::unexpected(
        error(ToolErrorCode::not_found, fmt::format("No {} connection is saved: add it instead.", login.system)));
  const ConnectionProvider previous = *saved;
  std::optional<std::string> previous_text;
  {
    // Read before anything is overwritten, since this copy is what a failed replacement writes
    // back. An empty text is treated as having none, so it is not put back.
    previous_text = co_await secret_text(*previous.credential);
    if (previous_text && previous_text->empty()) previous_text.reset();
  }
  ConnectionProvider record;
  record.id = id;
  record.kind = ConnectionKind::rithmic;
  record.display_name = std::string(connection->market_data()->name());
  record.system_name = login.system;
  record.enabled = previous.enabled;

  std::optional<core::CredentialStore> kept;
  if (!previous.enabled) {
    // The connection made earlier is not needed for a record that is off; the login is tried
    // through test_login, and nothing enters the table.
    co_await connection->logout();
    auto outcome = co_await rithmic_->test_login(login);
    if (outcome.kind != LoginOutcome::Kind::logged_in)
      co_return std::unexpected(login_failure(outcome, login, " Nothing changed."));
    auto keep = co_await keep_new_login(record, login, previous.credential, previous_text);
    if (!keep) co_return std::unexpected(std::move(keep.error()));
    kept = *keep;
    // Refreshes the off entry, so it shows the display name of the new record.
    set_->set_off(id, record.display_name, now());
    guard.unlock();
  } else {
    bool was_live = false;
    if (auto it = table_.find(id); it != table_.end()) {
      // The entry is moved out and erased before the waits below. On each failure path that
      // follows, restart_previous is what puts an entry for the old login back.
      LiveEntry entry = std::move(it->second);
      table_.erase(it);
      was_live = true;
      // The order is stop the loop, log out, then clear the routers: a loop still running could
      // log the old login in again, and the new connection needs the same id.
      if (entry.login_task) entry.login_task->abort();
      co_await logout_bounded(entry.connection, id);
      take_off_routers(id);
    }
    auto outcome = co_await connection->login();
    if (outcome.kind != LoginOutcome::Kind::logged_in) {
      co_await connection->logout();
      // Called after the new connection has been logged out, so the two sessions do not overlap.
      // It does nothing if the old connection was not live.
      co_await restart_previous(previous, was_live, table_);
      co_return std::unexpected(login_failure(outcome, login, " Nothing changed."));
    }
    if (auto attached = set_->attach(connection); !attached) {
      co_await connection->logout();
      co_await restart_previous(previous, was_live, table_);
      co_return std::unexpected(error(ToolErrorCode::conflict, attached.error().message + " Nothing changed."));
    }
    // The stored login is replaced only now, after the new one has logged in and been attached, so
    // the failures above leave the saved data as it was.
    auto keep = co_await keep_new_login(record, login, previous.credential, previous_text);
    if (!keep) {
      // The new connection leaves the routers first, so the previous one can be attached under the
      // same id. By now keep_new_login has tried to put the old text back, and restart_previous
      // reads whatever the store holds.
      take_off_routers(id);
      co_await connection->logout();
      co_await restart_previous(previous, was_live, table_);
      co_return std::unexpected(std::move(keep.error()));
    }
    kept = *keep;
    co_await restore_order_entry(connection);
    // As in add_rithmic, the entry has no login task because the session is already logged in, and
    // watchers are told after the lock is released.
    table_.insert_or_assign(id, LiveEntry{record, connection, std::nullopt});
    guard.unlock();
    changes_->modify([](std::uint64_t& n) { ++n; });
  }
  logger()->info("rithmic login replaced connection={} stored_in={}", id, store_words(*kept));
  // Read after the lock is released on both paths, so the connection may be gone again; the new
  // login has been saved even when this reports an error.
  auto info = set_->info(id);
  if (!info)
    co_return std::unexpected(error(ToolErrorCode::internal, "the connection vanished after its login changed"));
  co_return ConnectionsAddOutput{std::move(*info), *kept};
}

}  // namespace corvane::runtime::connections
