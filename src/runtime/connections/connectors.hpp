#pragma once
// The connections service: the user's saved Rithmic logins and what runs of
// them. It keeps their records in the settings rows "connections.configured"
// and "connections.orderEntry", their logins in the secret store, the live
// connection of every started login (with the task of its login loop), and
// answers the `connections.*` tools. At every start it brings the saved logins
// back in background tasks, retrying a gateway it cannot reach.
//
// The live-connection table is behind one asynchronous lock (the connections
// lock) held across awaits; each operation says how long it holds it. The
// known gateway addresses and the two directory caches have short mutexes of
// their own. Settings rows and secret-store calls run on the blocking pool.
//
// Threading: shared by the module, the tools and the background tasks; every
// member is safe from any thread. Coroutines run on the runtime's executor.
#include <chrono>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "async/task.hpp"
#include "async/watch.hpp"
#include "core/clock.hpp"
#include "host/tool.hpp"
#include "runtime/connections/connection_records.hpp"
#include "runtime/connections/connection_set.hpp"
#include "runtime/connections/live_connection.hpp"
#include "runtime/secrets/secret_store.hpp"
#include "store/store.hpp"

namespace corvane::runtime::connections {

struct ConnectorsConfig {
  std::shared_ptr<ConnectionSet> set;
  std::optional<store::Store> db;  // required
  std::optional<secrets::SecretStore> secrets;  // required
  std::shared_ptr<RithmicAccess> rithmic;
  std::shared_ptr<async::Clock> clock;
  boost::asio::any_io_executor executor;
  async::BlockingPool* blocking = nullptr;
  // The source of the retry delays' jitter; the system clock when empty.
  std::shared_ptr<const async::Clock> jitter;
};

// Why a saved login could not be had, in words for the user.
struct LoginUnavailable {
  std::optional<CredentialState> state;  // missing or unreadable; none for other failures
  std::string message;
};

class LevelSources;

class Connectors : public std::enable_shared_from_this<Connectors> {
 public:
  // The login loop's retry schedule: 1, 2, 4 ... 60 s, each within ±20 %.
  static constexpr core::Backoff kRetry{std::chrono::seconds(1), std::chrono::seconds(60), 0.2};
  static constexpr std::chrono::seconds kLogoutWait{6};
  static constexpr std::chrono::seconds kDirectoryFresh{600};

  static std::shared_ptr<Connectors> create(ConnectorsConfig config);

  const std::shared_ptr<ConnectionSet>& set() const { return set_; }
  // Set once while the runtime is built, before the tools are shared: removing, listing
  // and testing then take in the level sources too.
  void use_level_sources(std::shared_ptr<LevelSources> sources) { level_sources_ = std::move(sources); }
  // Moves after every successful login.
  async::WatchReceiver<std::uint64_t> changes() const { return changes_->subscribe(); }

  // ---- saved records (never fail: an unreadable list is logged and empty) ----
  boost::asio::awaitable<std::vector<ConnectionProvider>> load_records();
  boost::asio::awaitable<std::vector<OrderEntryRecord>> load_order_entry();

  // ---- start-up ----
  // Reads the saved records and gives each its switch and offline entry
  // ("Reading the saved login." or "Off."); answers the enabled ones.
  boost::asio::awaitable<std::vector<ConnectionProvider>> prepare_saved();
  // Logs every given record in, concurrently; ends when all were handled.
  boost::asio::awaitable<void> start_saved_all(std::vector<ConnectionProvider> records);
  // The development credentials file's login, for this run only.
  boost::asio::awaitable<void> start_from_credentials_file(std::filesystem::path file);
  // Logs every live connection out (at most 6 s each) and stops their login loops. From
  // then on no login starts: a start still on its way when the shutdown came (the saved
  // connections, the credentials file, a tool's new login) ends without connecting, so
  // nothing is left logging in after the runtime has stopped.
  boost::asio::awaitable<void> shutdown();

  // ---- tools ----
  host::ToolFuture<ConnectionsAddOutput> add_rithmic(RithmicLoginInput input);
  host::ToolFuture<ConnectionsTestOutput> test_rithmic(RithmicLoginInput input);
  host::ToolFuture<ConnectionsAddOutput> replace_rithmic(RithmicLoginInput input);
  host::ToolFuture<ConnectionsRemoveOutput> remove(std::string id);
  host::ToolFuture<ConnectionsReconnectOutput> reconnect(std::string id);
  host::ToolFuture<OrderEntryOutput> set_order_entry(OrderEntryInput input);
  host::ToolFuture<ConnectionEnabledOutput> set_enabled(ConnectionEnabledInput input);
  boost::asio::awaitable<CredentialsListOutput> list_credentials();
  host::ToolFuture<ConnectionsTestOutput> test_credential(std::string id);
  boost::asio::awaitable<RithmicDirectoryOutput> rithmic_directory(RithmicDirectoryInput input);

  // ---- gateways ----
  // Checks a typed login and resolves a gateway given by name through the
  // directory; the answer's gateway is an address we may connect to.
  host::ToolFuture<StoredLogin> resolve_login(RithmicLoginInput input);
  std::vector<std::string> addresses_to_ask();
  struct LookupError {
    bool no_address = false;
    std::string text;  // redacted
  };
  boost::asio::awaitable<std::expected<std::vector<std::string>, LookupError>> directory_systems();
  boost::asio::awaitable<std::expected<std::vector<rithmic::GatewayEntry>, LookupError>> directory_gateways(
      std::string system);

  // Registers the login's secrets for redaction and its gateway as known.
  void remember_login(const StoredLogin& login);
  // A saved secret's text as a login.
  std::expected<StoredLogin, LoginUnavailable> read_saved_login(
      std::expected<std::string, secrets::SavedSecretError> secret);

  // Public for the tests of the schedule.
  Connectors(ConnectorsConfig config);

 private:
  struct LiveEntry {
    std::optional<ConnectionProvider> record;  // none for the credentials file's login
    std::shared_ptr<LiveConnection> connection;
    std::optional<async::TaskHandle<void>> login_task;
  };
  using Table = std::map<std::string, LiveEntry, std::less<>>;

  template <class F>
  boost::asio::awaitable<std::expected<std::invoke_result_t<F&>, std::string>> blocking(F f);

  // A typed login resolved, and its connection object made (not logged in).
  struct NewLogin {
    StoredLogin login;
    std::shared_ptr<LiveConnection> connection;
  };
  host::ToolFuture<NewLogin> resolve_and_connect(RithmicLoginInput input);

  core::Timestamp now() const { return clock_->utc_now(); }
  // Secret-store calls, each on the blocking pool.
  boost::asio::awaitable<std::expected<core::CredentialRef, std::string>> save_secret(std::string key,
                                                                                     std::string text);
  // The text under `ref`; none when it is absent or cannot be read.
  boost::asio::awaitable<std::optional<std::string>> secret_text(core::CredentialRef ref);
  // Deletes from the named store only, or also any copy in the other one;
  // answers the failure's text.
  boost::asio::awaitable<std::optional<std::string>> delete_secret(core::CredentialRef ref, bool with_copies);
  // Writes an earlier login back under its key; logs and answers false when it cannot.
  boost::asio::awaitable<bool> put_back(std::string key, std::string text, std::string id);
  store::ConnectionSettings settings() const;
  // The saved login of a record, or why there is none.
  boost::asio::awaitable<std::expected<StoredLogin, LoginUnavailable>> read_record_login(
      const ConnectionProvider& record);
  boost::asio::awaitable<std::expected<std::string, secrets::SavedSecretError>> read_saved_secret(
      core::CredentialRef ref, std::string what, std::string advice);

  // Start-up steps; the caller holds the connections lock where `table` is given.
  boost::asio::awaitable<void> start_saved_record(ConnectionProvider record);
  boost::asio::awaitable<void> start_record(const ConnectionProvider& record, Table& table);
  boost::asio::awaitable<void> start_saved(const ConnectionProvider& record,
                                           std::expected<StoredLogin, LoginUnavailable> login, Table& table);
  boost::asio::awaitable<void> restart_previous(const ConnectionProvider& previous, bool was_live, Table& table);
  boost::asio::awaitable<void> restore_order_entry(std::shared_ptr<LiveConnection> connection);
  async::TaskHandle<void> spawn_login_loop(std::shared_ptr<LiveConnection> connection);
  // Logs out, waiting at most kLogoutWait; logs when it gave up waiting.
  boost::asio::awaitable<void> logout_bounded(std::shared_ptr<LiveConnection> connection, const std::string& id);
  void take_off_routers(const std::string& id);
  // Keeps a replacement's login and rewrites its record.
  host::ToolFuture<core::CredentialStore> keep_new_login(ConnectionProvider& record, const StoredLogin& login,
                                                         std::optional<core::CredentialRef> previous_ref,
                                                         std::optional<std::string> previous_text);

  template <class T>
  boost::asio::awaitable<std::expected<T, LookupError>> ask_directory(
      std::function<boost::asio::awaitable<std::expected<T, rithmic::RithmicDirectoryError>>(std::string)> ask);

  std::shared_ptr<ConnectionSet> set_;
  std::shared_ptr<LevelSources> level_sources_;  // set once before sharing
  store::Store db_;
  secrets::SecretStore secrets_;
  std::shared_ptr<RithmicAccess> rithmic_;
  std::shared_ptr<async::Clock> clock_;
  boost::asio::any_io_executor executor_;
  async::BlockingPool* blocking_;
  std::shared_ptr<const async::Clock> jitter_;
  std::shared_ptr<async::WatchSender<std::uint64_t>> changes_;

  async::AsyncMutex lock_;
  Table table_;         // under lock_
  bool closed_ = false;  // under lock_: set by shutdown

  std::mutex gateways_mutex_;
  std::vector<std::string> known_gateways_;  // under gateways_mutex_
  std::mutex systems_mutex_;
  std::optional<std::pair<async::MonoTime, std::vector<std::string>>> systems_cache_;  // under systems_mutex_
  std::mutex gateway_cache_mutex_;
  std::map<std::string, std::pair<async::MonoTime, std::vector<rithmic::GatewayEntry>>>
      gateway_cache_;  // under gateway_cache_mutex_
};

// Runs one login attempt after another until it logs in or is refused; waits
// the retry schedule after each unreachable gateway. Raises `changes` on a login.
boost::asio::awaitable<void> login_loop(std::shared_ptr<LiveConnection> connection,
                                        std::shared_ptr<async::WatchSender<std::uint64_t>> changes,
                                        std::shared_ptr<async::Clock> clock,
                                        std::shared_ptr<const async::Clock> jitter);

template <class F>
boost::asio::awaitable<std::expected<std::invoke_result_t<F&>, std::string>> Connectors::blocking(F f) {
  auto done = co_await async::try_spawn_blocking(*blocking_, std::move(f));
  if (!done) co_return std::unexpected("the blocking task failed: " + done.error());
  co_return std::move(done);
}

// The words of a credentials file that others may read.
// A login asked for while the runtime stops.
inline constexpr const char* kShuttingDownText = "the runtime is shutting down";

inline constexpr const char* kCredentialsFileOpenText =
    "the credentials file is readable by others; leave only your user and SYSTEM in its access list";

}  // namespace corvane::runtime::connections
