/*
 * Turns saved or file-based Rithmic logins into live connections, keeps them logging in, and ends
 * them at shutdown. At start-up prepare_saved marks each record and answers the enabled ones,
 * which start_saved_all then starts as separate tasks. Each task reads its login, takes the
 * connections lock, attaches the connection to the set and hands it to a login loop. The table and
 * the closed flag are shared under that lock, so a start checks the flag after getting it. Store
 * and secret calls go through the blocking pool, and failures end up as log lines or offline
 * entries with scrubbed text.
 */
#include "runtime/connections/connectors.hpp"

#include <fmt/format.h>

#include "async/deadline.hpp"
#include "core/private_files.hpp"
#include "rithmic/gateway_url.hpp"
#include "rithmic/redaction.hpp"
#include "runtime/connections/credentials_file.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/redaction.hpp"

namespace corvane::runtime::connections {

namespace asio = boost::asio;

namespace {
constexpr std::string_view kTarget = "corvane_runtime::connectors";
auto logger() { return log(kTarget); }
}  // namespace

// Both db and secrets are dereferenced without a check, so the caller must have filled them in.
// The blocking pool is kept as a plain pointer and must outlive this object and its jobs.
Connectors::Connectors(ConnectorsConfig config)
    : set_(std::move(config.set)),
      db_(std::move(*config.db)),
      secrets_(std::move(*config.secrets)),
      rithmic_(std::move(config.rithmic)),
      clock_(std::move(config.clock)),
      executor_(std::move(config.executor)),
      blocking_(config.blocking),
      jitter_(std::move(config.jitter)),
      changes_(std::make_shared<async::WatchSender<std::uint64_t>>(0)) {}

// Many members call shared_from_this, which throws std::bad_weak_ptr unless a shared_ptr owns the
// object. Objects built directly through the public constructor must be owned that way too.
std::shared_ptr<Connectors> Connectors::create(ConnectorsConfig config) {
  return std::make_shared<Connectors>(std::move(config));
}

// Answers a fresh value over db_. The pool jobs capture that value, so they need not reach back
// into this object from another thread.
store::ConnectionSettings Connectors::settings() const { return store::ConnectionSettings(store::SettingsRepo(db_)); }

// ---- saved records ----

asio::awaitable<std::vector<ConnectionProvider>> Connectors::load_records() {
  // The closure is a named local, not written inside the co_await expression; directory_systems
  // notes the compiler problem that this avoids.
  auto job = [s = settings()] { return s.configured(); };
  auto read = co_await blocking(std::move(job));
  // The result has three layers: the pool job may fail, the store may answer an error, and the row
  // may be absent. The first two are logged; all three give an empty list, so callers cannot tell
  // a failed read from having no records.
  if (!read) {
    logger()->warn("cannot read connection records error={}", read.error());
    co_return std::vector<ConnectionProvider>{};
  }
  if (!*read) {
    auto text = read->error().to_string();
    if (read->error().is<store::StoreError::Json>())
      logger()->warn("ignoring unreadable connection records error={}", text);
    else
      logger()->warn("cannot read connection records error={}", text);
    co_return std::vector<ConnectionProvider>{};
  }
  co_return (*read)->value_or(std::vector<ConnectionProvider>{});
}

// Same layers and same fallback as load_records: a failed read gives an empty list, and
// restore_order_entry then turns nothing on.
asio::awaitable<std::vector<OrderEntryRecord>> Connectors::load_order_entry() {
  auto job = [s = settings()] { return s.order_entries(); };
  auto read = co_await blocking(std::move(job));
  if (!read) {
    logger()->warn("cannot read the order-entry switches error={}", read.error());
    co_return std::vector<OrderEntryRecord>{};
  }
  if (!*read) {
    auto text = read->error().to_string();
    if (read->error().is<store::StoreError::Json>())
      logger()->warn("ignoring unreadable order-entry switches error={}", text);
    else
      logger()->warn("cannot read the order-entry switches error={}", text);
    co_return std::vector<OrderEntryRecord>{};
  }
  co_return (*read)->value_or(std::vector<OrderEntryRecord>{});
}

// ---- secrets ----

void Connectors::remember_login(const StoredLogin& login) {
  // The host is registered besides the full address because an error text may quote the host
  // alone. The user name is not registered here; read_saved_login and the paths that save a login
  // do that themselves.
  remember_secret(login.password);
  remember_secret(login.gateway);
  if (auto host = rithmic::url_host(login.gateway)) remember_secret(*host);
  // Gateways are kept once each, in the order first seen, and addresses_to_ask later offers them
  // as directory addresses. The mutex covers just the list, not the redaction calls.
  std::lock_guard lock(gateways_mutex_);
  if (std::ranges::find(known_gateways_, login.gateway) == known_gateways_.end())
    known_gateways_.push_back(login.gateway);
}

std::expected<StoredLogin, LoginUnavailable> Connectors::read_saved_login(
    std::expected<std::string, secrets::SavedSecretError> secret) {
  if (!secret) {
    // A secret that is absent is told apart from one the store could not give; every error kind
    // other than missing counts as unreadable.
    auto state = secret.error().kind == secrets::SavedSecretError::Kind::missing ? CredentialState::missing
                                                                                 : CredentialState::unreadable;
    return std::unexpected(LoginUnavailable{state, std::move(secret.error().message)});
  }
  auto login = core::json::from_text<StoredLogin>(*secret);
  if (!login)
    return std::unexpected(LoginUnavailable{CredentialState::missing, "The saved login is unreadable. Log in again."});
  // Registration comes before the login is handed out, so a later failure text that quotes it can
  // already be scrubbed.
  remember_login(*login);
  remember_private_name(login->user);
  return std::move(*login);
}

asio::awaitable<std::expected<std::string, secrets::SavedSecretError>> Connectors::read_saved_secret(
    core::CredentialRef ref, std::string what, std::string advice) {
  // The job takes a copy of ref, since ref is needed again below to word the error.
  auto job = [store = secrets_, ref] { return store.read_credential(ref); };
  auto read = co_await blocking(std::move(job));
  // A failed pool job is turned into a SecretError, so require_saved_secret gets one kind of
  // failure whether the pool or the store caused it.
  std::expected<std::optional<std::string>, secrets::SecretError> answer =
      read ? std::move(*read) : std::unexpected(secrets::SecretError::failed(read.error()));
  co_return secrets::require_saved_secret(std::move(answer), ref, what, advice);
}

asio::awaitable<std::expected<core::CredentialRef, std::string>> Connectors::save_secret(std::string key,
                                                                                         std::string text) {
  auto job = [store = secrets_, key = std::move(key), text = std::move(text)] { return store.save(key, text); };
  auto saved = co_await blocking(std::move(job));
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  co_return std::move(*saved);
}

asio::awaitable<std::optional<std::string>> Connectors::secret_text(core::CredentialRef ref) {
  auto job = [store = secrets_, ref = std::move(ref)] { return store.read_credential(ref); };
  auto read = co_await blocking(std::move(job));
  // The three tests peel off the pool failure, the store error and the absent value in turn. The
  // reason is dropped without a log line, so use this where "no text" is answer enough.
  if (read && *read && **read) co_return std::move(***read);
  co_return std::nullopt;
}

asio::awaitable<std::optional<std::string>> Connectors::delete_secret(core::CredentialRef ref, bool with_copies) {
  // with_copies chooses between the store's two calls: remove when true, remove_from when false.
  // The roll-backs of a failed save pass false, to leave a login under the same key in the other
  // store alone.
  auto job = [store = secrets_, ref = std::move(ref), with_copies] {
    return with_copies ? store.remove(ref) : store.remove_from(ref);
  };
  auto dropped = co_await blocking(std::move(job));
  if (!dropped) co_return dropped.error();
  if (!*dropped) co_return dropped->error().message;
  co_return std::nullopt;
}

asio::awaitable<bool> Connectors::put_back(std::string key, std::string text, std::string id) {
  auto back = co_await save_secret(std::move(key), std::move(text));
  if (back) co_return true;
  logger()->warn("the previous login could not be put back connection={} error={}", id, scrub_redacted(back.error()));
  co_return false;
}

asio::awaitable<std::expected<StoredLogin, LoginUnavailable>> Connectors::read_record_login(
    const ConnectionProvider& record) {
  if (!record.credential)
    co_return std::unexpected(
        LoginUnavailable{CredentialState::missing, "No login is saved for this connection. Log in again."});
  auto secret = co_await read_saved_secret(*record.credential, "login", "Log in again.");
  co_return read_saved_login(std::move(secret));
}

// ---- start-up ----

asio::awaitable<std::vector<ConnectionProvider>> Connectors::prepare_saved() {
  // Every record gets its switch and a visible state before any login is tried. Enabled ones show
  // health unknown until start_saved replaces that with a connection or a failure.
  auto records = co_await load_records();
  std::vector<ConnectionProvider> enabled;
  for (const auto& record : records) {
    set_->set_switch(record.id, record.enabled);
    if (record.enabled) {
      set_->set_offline(record.id, record.display_name, core::HealthStatus::unknown, "Reading the saved login.",
                        std::nullopt, now());
      enabled.push_back(record);
    } else {
      set_->set_off(record.id, record.display_name, now());
    }
  }
  co_return enabled;
}

asio::awaitable<void> Connectors::start_saved_all(std::vector<ConnectionProvider> records) {
  std::vector<async::TaskHandle<void>> starts;
  auto self = shared_from_this();
  // Each record is moved into its own coroutine, which owns it by value, so the tasks do not
  // depend on this vector.
  for (auto& record : records) {
    auto start = self->start_saved_record(std::move(record));
    starts.push_back(async::spawn(executor_, std::move(start), "start saved connection"));
  }
  try {
    // The joins run in order, but the tasks already run side by side; a slow first login read does
    // not hold up the others. If a join throws, the handler aborts the whole batch before passing
    // the exception on.
    for (auto& start : starts) (void)co_await start.join();
  } catch (...) {
    for (auto& start : starts) start.abort();
    throw;
  }
}

asio::awaitable<void> Connectors::start_saved_record(ConnectionProvider record) {
  auto self = shared_from_this();
  // The login is read before taking the lock, so a slow secret store does not block other
  // operations.
  auto login = co_await read_record_login(record);
  auto guard = co_await lock_.lock();
  if (closed_) co_return;
  // The records are read again because they may have changed while the secret was read or the lock
  // awaited. For example, a connection switched off meanwhile makes still_on false, and one
  // already started by another operation is found in the table; both end here.
  auto records = co_await load_records();
  bool still_on = std::ranges::any_of(records, [&](const ConnectionProvider& r) { return r.id == record.id && r.enabled; });
  if (!still_on || table_.contains(record.id)) co_return;
  co_await start_saved(record, std::move(login), table_);
}

// Unlike start_saved_record, this reads the login while the caller already holds the lock, so it
// needs no second look at the records.
asio::awaitable<void> Connectors::start_record(const ConnectionProvider& record, Table& table) {
  auto login = co_await read_record_login(record);
  co_await start_saved(record, std::move(login), table);
}

asio::awaitable<void> Connectors::start_saved(const ConnectionProvider& record,
                                              std::expected<StoredLogin, LoginUnavailable> login, Table& table) {
  // Logs the reason and shows it to the user as the offline entry. Scrubbing happens first, so
  // both get the same cleaned text.
  auto fail = [&](std::string why, std::optional<CredentialState> state) {
    why = scrub_redacted(std::move(why));
    logger()->warn("saved connection not started connection={} why={}", record.id, why);
    set_->set_offline(record.id, record.display_name, core::HealthStatus::down, why, state, now());
  };
  if (closed_) co_return;  // the runtime stops: this login waits for the next run
  if (!login) {
    fail(login.error().message, login.error().state);
    co_return;
  }
  auto made = rithmic_->connect(*login);
  if (!made) {
    // The maker's error text is first stripped of this login's own secrets; fail then applies the
    // general scrub.
    fail(rithmic::redact_session_secrets(login->credentials(), made.error()), std::nullopt);
    co_return;
  }
  auto connection = std::move(*made);
  // The table is keyed by the connection's own id, which is what the duplicate check and the
  // insert below use.
  auto id = connection->id();
  if (table.contains(id)) {
    fail(fmt::format("{} is already connected", id), std::nullopt);
    co_return;
  }
  if (auto attached = set_->attach(connection); !attached) {
    fail(attached.error().message, std::nullopt);
    co_return;
  }
  set_->set_switch(id, record.enabled);
  // The switches are restored before the login loop is spawned, so they are in place when a login
  // succeeds. The loop does not touch the table, so it may begin before the entry is inserted.
  co_await restore_order_entry(connection);
  auto task = spawn_login_loop(connection);
  table.insert_or_assign(id, LiveEntry{record, connection, std::move(task)});
}

// Brings the old login back after replace_rithmic failed. The caller has already taken the old
// entry out of the table and off the routers. When nothing was live before, there is nothing to
// bring back and it returns at once.
asio::awaitable<void> Connectors::restart_previous(const ConnectionProvider& previous, bool was_live, Table& table) {
  if (!was_live || closed_) co_return;
  auto fail = [&](std::string why) {
    why = scrub_redacted(std::move(why));
    logger()->warn("the previous login was not started again connection={} why={}", previous.id, why);
    set_->set_offline(previous.id, previous.display_name, core::HealthStatus::down, why, std::nullopt, now());
  };
  // The login comes from the secret store, not from memory, so a put-back of the old text must be
  // finished before this call.
  auto login = co_await read_record_login(previous);
  if (!login) {
    fail(login.error().message);
    co_return;
  }
  auto made = rithmic_->connect(*login);
  if (!made) {
    fail(rithmic::redact_session_secrets(login->credentials(), made.error()));
    co_return;
  }
  auto connection = std::move(*made);
  if (auto attached = set_->attach(connection); !attached) {
    fail(attached.error().message);
    co_return;
  }
  co_await restore_order_entry(connection);
  auto task = spawn_login_loop(connection);
  table.insert_or_assign(connection->id(), LiveEntry{previous, connection, std::move(task)});
}

asio::awaitable<void> Connectors::restore_order_entry(std::shared_ptr<LiveConnection> connection) {
  auto id = connection->id();
  // A row for this connection is itself what means "on": each match is set to true. A refused
  // account is logged and skipped, so it does not keep the others from being restored.
  for (const auto& record : co_await load_order_entry()) {
    if (record.connection_id != id) continue;
    if (auto on = connection->set_order_entry(record.account_id, true); !on) {
      logger()->warn("an order-entry switch was not restored connection={} why={}", id, on.error());
      continue;
    }
    // The router follows only after the connection accepted the switch, so the two do not disagree
    // about a refused account.
    if (set_->broker_router()) set_->set_router_order_entry(id, record.account_id, true);
  }
}

// Takes the shared parts it needs instead of the Connectors object, so a loop that keeps retrying
// does not keep the service alive.
asio::awaitable<void> login_loop(std::shared_ptr<LiveConnection> connection,
                                 std::shared_ptr<async::WatchSender<std::uint64_t>> changes,
                                 std::shared_ptr<async::Clock> clock, std::shared_ptr<const async::Clock> jitter) {
  const auto id = connection->id();
  std::uint32_t attempt = 0;
  while (true) {
    auto outcome = co_await connection->login();
    if (outcome.kind == LoginOutcome::Kind::logged_in) {
      logger()->info("connection logged in connection={}", id);
      // The number itself carries no meaning beyond having changed; raising it wakes whoever
      // watches for new logins.
      changes->modify([](std::uint64_t& n) { ++n; });
      co_return;
    }
    // A refusal ends the loop, because trying again would send the same login to a gateway that
    // has already said no.
    if (outcome.kind == LoginOutcome::Kind::refused) {
      logger()->warn("login refused; not retrying connection={} why={}", id, scrub_redacted(outcome.reason));
      co_return;
    }
    // Raised before the delay is worked out, so the first wait uses attempt 1: about 1 s, or 0.8
    // to 1.2 s with the 20 % spread. Stopping at the maximum keeps the unsigned counter from
    // wrapping to 0 and starting the schedule over.
    if (attempt < UINT32_MAX) ++attempt;
    auto delay = jitter ? core::backoff_delay(Connectors::kRetry, attempt, jitter->utc_now())
                        : core::backoff_delay(Connectors::kRetry, attempt);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay).count();
    logger()->warn("cannot reach the gateway; trying again connection={} why={} attempt={} retry_in_ms={}", id,
                   scrub_redacted(outcome.reason), attempt, ms);
    co_await clock->sleep_for(delay);
  }
}

async::TaskHandle<void> Connectors::spawn_login_loop(std::shared_ptr<LiveConnection> connection) {
  return async::spawn(executor_, login_loop(std::move(connection), changes_, clock_, jitter_), "login loop");
}

asio::awaitable<void> Connectors::start_from_credentials_file(std::filesystem::path file) {
  // The file is read on the pool and before the lock is taken, so a slow disk does not hold up
  // other operations.
  auto job = [file] { return read_credentials_file(file); };
  auto read = co_await blocking(std::move(job));
  std::expected<StoredLogin, std::string> login =
      read ? std::move(*read) : std::unexpected(read.error());
  if (!login) {
    logger()->warn("rithmic credentials file not used file={} error={}", file.string(), login.error());
    co_return;
  }
  remember_login(*login);
  auto check = [file] { return core::is_private_to_owner(file); };
  // An open file, or a check that itself failed, gives a warning only; the login is still used.
  if (auto is_private = co_await blocking(std::move(check)); !is_private || !*is_private)
    logger()->warn("{} file={}", kCredentialsFileOpenText, file.string());

  // From here the steps match start_saved, but failures are just logged: this login has no saved
  // record to show as offline. The guard is released before each log line.
  auto guard = co_await lock_.lock();
  if (closed_) {
    guard.unlock();
    logger()->info("rithmic credentials file not used error={}", kShuttingDownText);
    co_return;
  }
  auto made = rithmic_->connect(*login);
  if (!made) {
    guard.unlock();
    logger()->warn("rithmic credentials file not used error={}",
                   scrub_redacted(rithmic::redact_session_secrets(login->credentials(), made.error())));
    co_return;
  }
  auto connection = std::move(*made);
  auto id = connection->id();
  if (table_.contains(id)) {
    guard.unlock();
    logger()->warn("rithmic credentials file not used error={}", fmt::format("{} is already connected", id));
    co_return;
  }
  if (auto attached = set_->attach(connection); !attached) {
    guard.unlock();
    logger()->warn("rithmic credentials file not used error={}", attached.error().message);
    co_return;
  }
  co_await restore_order_entry(connection);
  auto task = spawn_login_loop(connection);
  // The entry has no record, which marks a login that was not saved and lasts for this run.
  table_.insert_or_assign(id, LiveEntry{std::nullopt, connection, std::move(task)});
  guard.unlock();
  logger()->info("rithmic connection added from the credentials file connection={}", id);
}

asio::awaitable<void> Connectors::logout_bounded(std::shared_ptr<LiveConnection> connection, const std::string& id) {
  // The logout runs as a task of its own, so giving up waiting leaves it be.
  auto out = [](std::shared_ptr<LiveConnection> c) -> asio::awaitable<void> { co_await c->logout(); };
  // The connection goes in as a parameter, so the coroutine owns it. A lambda capture would die
  // with this function, while the logout may go on after the wait is over.
  auto task = async::spawn(executor_, out(std::move(connection)), "logout");
  if (!co_await async::ended_by(task, *clock_, clock_->now() + kLogoutWait))
    logger()->warn("logout did not finish in time connection={}", id);
}

// Clears an id from both routers and from the offline list. A replacement has the same id as the
// old connection, so replace_rithmic calls this before attaching the new one.
void Connectors::take_off_routers(const std::string& id) {
  set_->remove_broker(id);
  set_->remove_market_data(id);
  set_->clear_offline(id);
}

asio::awaitable<void> Connectors::shutdown() {
  auto guard = co_await lock_.lock();
  // Set under the lock, so a start that gets the lock later sees it and ends. The table is emptied
  // in the same hold, and the logouts then run without the lock.
  closed_ = true;
  Table table = std::move(table_);
  table_.clear();
  guard.unlock();
  for (auto& [id, entry] : table) {
    // The loop is stopped first, or it could log in again after the logout. Connections are
    // handled one after another, so three that do not answer can take 3 x 6 = 18 s.
    if (entry.login_task) entry.login_task->abort();
    co_await logout_bounded(entry.connection, id);
  }
}

}  // namespace corvane::runtime::connections
