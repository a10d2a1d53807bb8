#pragma once
// The `account` module: the user's Corvane Cloud account on this machine. It owns the
// one cloud client (none without a cloud address: the phase stays `off` and every cloud
// operation is NotSignedIn), the shared account state with its topic `account` (each
// event the whole state, replay 0, the current state as the snapshot) and the tools
// `account.status`, `account.sign_in` and `account.sign_out`. At start it reads the kept session, asks the cloud who is signed in
// and checks in once the desktop shell's version is known; it serves the feedback
// module's delivery and the telemetry's person id.
//
// Browser sign-in: `account.sign_in` prepares one sign-in (authorization code with PKCE
// S256, redirected to this runtime's own /auth/callback on 127.0.0.1) and answers the
// cloud page to open; the callback takes it once, within ten minutes, and exchanges the
// code through the cloud client, whose session hook keeps the session. The code verifier
// leaves the runtime only in that exchange.
//
// Restart: the state is rebuilt at every start from the kept session in the secret
// store; the check-in flags are per run on purpose (one check-in per run and session).
// A waiting browser sign-in lives in memory only: after a restart its page is `expired`
// and the user starts again, as the page says.
//
// Threading: every operation is safe from any thread or task; the module protects
// itself (short locks, atomics; no lock across a wait).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "host/bus.hpp"
#include "host/module.hpp"
#include "host/tool_error.hpp"
#include "protocol/account.hpp"
#include "protocol/feedback.hpp"
#include "runtime/account/account_shared.hpp"
#include "runtime/account/sign_in_page.hpp"
#include "runtime/cloud/cloud_client.hpp"
#include "runtime/secrets/secret_store.hpp"

namespace corvane::runtime::account {

// What the runtime's check-ins say of this build.
inline constexpr std::string_view kDesktopClient = "corvane-desktop";
inline constexpr std::string_view kCheckInPlatform = "linux";
inline constexpr std::string_view kCheckInChannel = "release";
#if defined(__x86_64__)
inline constexpr std::string_view kCheckInArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kCheckInArch = "aarch64";
#else
#error "name this processor's architecture for the cloud check-in"
#endif

// The local server's route the browser comes back to.
inline constexpr std::string_view kSignInCallbackPath = "/auth/callback";
// How long a browser sign-in waits for its callback; exactly this old is still valid.
inline constexpr std::chrono::seconds kSignInLifetime{600};

// The one browser sign-in the module waits for.
struct PendingSignIn {
  std::string state;          // sent to the cloud's page, expected back unchanged
  std::string code_verifier;  // sent only with the code exchange
  core::Timestamp started;
};

// A callback's query, each key once with its decoded value.
using CallbackQuery = std::map<std::string, std::string>;

// The signed-in cloud user's id for the telemetry, or none.
using PersonIdProvider = std::function<std::optional<std::string>()>;

struct AccountOptions {
  std::optional<std::string> base_url;  // none: accounts off
  secrets::SecretStore secrets = secrets::SecretStore::in_memory();
  std::shared_ptr<host::Bus> bus;
  std::shared_ptr<async::Clock> clock;
  boost::asio::any_io_executor executor;
  async::BlockingPool* blocking = nullptr;
  std::string version;  // of the runtime, for the user agent "Corvane/{version}"
};

class AccountModule final : public host::Module, public std::enable_shared_from_this<AccountModule> {
 public:
  // Fails only when the cloud client cannot be built.
  static std::expected<std::shared_ptr<AccountModule>, cloud::CloudError> make(AccountOptions options);

  AccountModule(std::shared_ptr<AccountShared> shared, std::shared_ptr<cloud::CloudClient> client,
                boost::asio::any_io_executor executor);

  std::string name() const override { return "account"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;
  std::vector<std::shared_ptr<host::Topic>> topics(const host::ModuleContext& context) override;
  // With a cloud client: the start-up task keep_session; without one, nothing.
  std::vector<async::TaskHandle<void>> start(const host::ModuleContext& context) override;

  const std::shared_ptr<AccountShared>& shared() const { return shared_; }
  // None when accounts are off.
  const std::shared_ptr<cloud::CloudClient>& client() const { return client_; }
  protocol::AccountState state() const { return shared_->state(); }

  // `account.status`: with `check`, an unreadable session is read again from the start,
  // and a signed-in user is asked of the cloud again; then the state as it stands.
  boost::asio::awaitable<protocol::AccountState> status(bool check);

  // Reads the kept session, hands it to the client and asks the cloud who is signed in,
  // then tries a check-in.
  boost::asio::awaitable<void> keep_session();
  // Asks the cloud who is signed in (nothing without a session) and records the answer;
  // an answer that does not come leaves the state as last known, offline.
  boost::asio::awaitable<void> check_with_cloud();
  boost::asio::awaitable<void> record_account(cloud::CloudAccount account);

  // `account.sign_in`: prepares a sign-in, replacing one that waits, and answers the page
  // to open. Never waits. unavailable without a cloud or before the port is known.
  std::expected<protocol::AccountSignInOutput, host::ToolErrorInfo> sign_in();
  // The waiting sign-in when `state` is its state (compared in constant time) and it is at
  // most ten minutes old; a match is taken out whatever its age.
  std::optional<PendingSignIn> take_pending_sign_in(std::string_view state);
  // GET /auth/callback: the outcome whose page answers the browser, or none (the server's
  // not-found answer) without a cloud.
  boost::asio::awaitable<std::optional<SignInOutcome>> sign_in_callback(CallbackQuery query);
  // `account.sign_out`: ends the session at the cloud when it can and forgets it here
  // whatever the cloud says; unavailable without a cloud or when the kept session could
  // not be deleted (the account is signed out all the same).
  boost::asio::awaitable<std::expected<protocol::AccountState, host::ToolErrorInfo>> sign_out();
  // Whether a browser sign-in waits.
  bool sign_in_waiting() const;

  // A WebSocket hello: the desktop shell's version, trimmed, is kept and a check-in tried.
  void note_client(std::string_view client_name, std::optional<std::string_view> client_version);
  // Posts one check-in when a version is known, the user is signed in and not being
  // checked, none succeeded yet this session and none is in flight.
  void start_check_in();
  // Cleared by a sign-out, so that the next session checks in again.
  void clear_checked_in() { checked_in_.store(false); }

  // Where a feedback report goes: off without a cloud, cloud while signed in.
  protocol::FeedbackDelivery feedback_delivery() const;
  // NotSignedIn, with nothing sent, unless signed in.
  boost::asio::awaitable<cloud::CloudResult<cloud::FiledIssue>> send_feedback(cloud::FeedbackReport report);

  // The port of the runtime's local server; 0 until the assembly stores it.
  void set_local_port(std::uint16_t port) { local_port_.exchange(port); }
  std::uint16_t local_port() const { return local_port_.load(); }

  // The kept user's id (the empty text stays empty), or none; never waits for the cloud.
  static PersonIdProvider person_id(std::weak_ptr<AccountModule> module);

 private:
  // keep_session from reading the kept record to the check-in attempt.
  boost::asio::awaitable<void> read_and_check();
  // At `due`, ten minutes after a start: drops that sign-in when it still waits. The
  // task holds the module weakly, so it never keeps it alive; it is never cancelled.
  static boost::asio::awaitable<void> expire_sign_in(std::weak_ptr<AccountModule> module,
                                                     std::shared_ptr<async::Clock> clock, async::MonoTime due,
                                                     std::string state);
  boost::asio::awaitable<SignInOutcome> use_sign_in(PendingSignIn pending, const CallbackQuery& query);
  static boost::asio::awaitable<void> check_in(std::shared_ptr<AccountModule> self, std::string version,
                                               std::string platform);

  std::shared_ptr<AccountShared> shared_;
  std::shared_ptr<cloud::CloudClient> client_;
  boost::asio::any_io_executor executor_;
  std::atomic<std::uint16_t> local_port_{0};
  mutable std::mutex app_version_mutex_;
  std::optional<std::string> app_version_;  // under app_version_mutex_
  std::atomic<bool> checked_in_{false};
  std::atomic<bool> check_in_running_{false};
  mutable std::mutex pending_mutex_;
  std::optional<PendingSignIn> pending_;  // under pending_mutex_
};

}  // namespace corvane::runtime::account
