#pragma once
// The market-data session of one Rithmic login: the plant logins, the connection phase
// with its generation, the logged-in ticker plant and the task that reads it, the
// reconnects after a lost connection, the handling of Rithmic's forced logouts, the
// gate every request passes, health, and the lazily logged-in history plant.
//
// The connection generation guards all work: every start, stop and forced logout makes
// a new one, and work started for an older generation (a login, a reconnect loop, the
// ticker plant task, the history plant watcher) may no longer change the phase or
// install a plant. The automatic reconnect after a lost connection keeps it.
//
// Locks, in the order they nest: the ticker slot lock (read-write), then the state lock
// (phase and generation), then the forced-logout memory's mutex. None is held across a
// wait. `login_lock` (asynchronous) is held across a whole login so that a start, a
// restart and each reconnect attempt log in one at a time.
//
// The order routing of the same login shares the session: it logs its own plants in
// with plant_login (any plant kind), reports their forced logouts to
// on_rithmic_forced_logout, and sends through the same request rules.
//
// Threading: every member is safe from any thread. Tasks run on the executor given at
// creation and hold the session by shared reference; they end on their own once their
// generation is no longer current.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "core/connection_phase.hpp"
#include "core/health.hpp"
#include "market/provider.hpp"
#include "rithmic/credentials.hpp"
#include "rithmic/feeds/registry.hpp"
#include "rithmic/plant.hpp"
#include "rithmic/request_rules.hpp"
#include "rithmic/session_state.hpp"

namespace corvane::rithmic {

// Client settings of one plant of a login: the gateway as primary and alternate
// address, the login, "Corvane" 0.1.0, and the update channel capacity when not 0.
// "missing setting: {}" when the login lacks something the client needs.
std::expected<PlantConfig, std::string> rithmic_connection_config(const RithmicCredentials& login, InfraType plant,
                                                                  std::size_t update_capacity = 0);

// A plant after a successful login, with a receiver taken before the login so that
// no update is lost.
struct LoggedInPlant {
  std::shared_ptr<Plant> plant;
  async::Receiver<PlantUpdate> updates;
  LoginInfo info;
};

struct LoginFailure {
  enum class Kind : std::uint8_t {
    refused,      // Rithmic answered the login, or retrying will not mend it
    unreachable,  // no connection, no answer in time, or the connection broke
    logged_out,   // the request rules refused the login request
  };
  Kind kind = Kind::unreachable;
  std::string reason;
  friend bool operator==(const LoginFailure&, const LoginFailure&) = default;
};
using StartError = LoginFailure;

// What the session runs on. The wall clock only feeds the reconnect pauses' jitter.
struct SessionContext {
  boost::asio::any_io_executor executor;
  std::shared_ptr<async::Clock> clock;
  std::shared_ptr<const async::Clock> jitter;  // the system clock when empty
};

// "Logged out by Rithmic. Logging in again." ...: the words the order routing shows
// when its own plants were forced out, by the session's phase.
std::string forced_logout_text(const core::ConnectionPhase& phase);

class RithmicSession : public std::enable_shared_from_this<RithmicSession> {
 public:
  // Fails when the context has no executor or clock, or the login lacks a setting.
  static std::expected<std::shared_ptr<RithmicSession>, std::string> create(RithmicCredentials login,
                                                                           ConnectionProfile profile,
                                                                           SessionContext context);
  ~RithmicSession();
  RithmicSession(const RithmicSession&) = delete;
  RithmicSession& operator=(const RithmicSession&) = delete;

  const std::string& id() const { return profile_.id; }
  const std::string& display_name() const { return profile_.display_name; }
  const ConnectionProfile& profile() const { return profile_; }
  const RithmicCredentials& credentials() const { return credentials_; }
  RequestRules& request_rules() { return rules_; }
  RithmicFeeds& feeds() { return feeds_; }
  const boost::asio::any_io_executor& executor() const { return context_.executor; }
  const std::shared_ptr<async::Clock>& clock() const { return context_.clock; }
  const PlantConfig& ticker_config() const { return ticker_config_; }
  const PlantConfig& history_config() const { return history_config_; }

  // --- logins ---

  // Admission of a login request, connect, then RequestLogin, each bounded by
  // request_timeout. The ticker and history plants use the session's settings; other
  // plants (order, PnL) get settings built from the same login.
  boost::asio::awaitable<std::expected<LoggedInPlant, LoginFailure>> plant_login(InfraType plant);
  boost::asio::awaitable<std::expected<LoggedInPlant, LoginFailure>> plant_login(const PlantConfig& config);

  // The first connect: the forced-logout memory starts fresh, then the ticker plant
  // logs in and its task starts. Failures are written into the phase as well.
  boost::asio::awaitable<std::expected<void, StartError>> connect();
  // The user's reconnect: as connect, after dropping the plants and the forced-logout
  // flag.
  boost::asio::awaitable<std::expected<void, StartError>> restart();
  // A new generation in phase `stopped`; both plants are asked to disconnect (at most
  // 5 s each, outcome ignored) and every feed is cleared. Never fails.
  boost::asio::awaitable<void> stop();

  // --- state ---

  core::ConnectionPhase status() const;
  std::uint64_t generation() const;
  // Sets the phase when `generation` is current and the phase changeable. `change` is
  // one of the phases work may enter (not stopped or connecting).
  bool replace_state_if_current(std::uint64_t generation, core::ConnectionPhase change);
  // The logged-in ticker plant, or unavailable with the phase's status text.
  market::MarketResult<std::shared_ptr<Plant>> ticker_plant() const;
  // Installs a plant for `generation` (phase live, feeds reset and resynced). A plant
  // that is refused because the generation moved on is closed.
  bool install_ticker(std::shared_ptr<Plant> plant, std::uint64_t generation);
  void drop_ticker();
  // Starts the task that reads a logged-in, installed ticker plant for `generation`
  // (the start and the relogin hand their plant over this way).
  void start_ticker_task(LoggedInPlant plant, std::uint64_t generation);
  std::optional<std::string> current_history_refusal() const;
  core::ProviderHealth health() const;

  // When market data last arrived, and the smoothed feed latency (negative: none).
  void note_data(core::Timestamp at, std::int64_t latency_us);
  // Written by the feeds on the ticker plant task, read by health at any time.
  void set_last_data_at(core::Timestamp at) { last_data_at_.store(at.ns); }
  std::int64_t latency_us() const { return latency_us_.load(); }
  void set_latency_us(std::int64_t us) { latency_us_.store(us); }

  // --- forced logout ---

  // Any plant of the login reports Rithmic's ForcedLogout here ("ticker", "history",
  // "order") with the generation its work belongs to. Does not wait.
  void on_rithmic_forced_logout(std::string_view plant, std::uint64_t generation);
  std::string forced_logout_text() const { return rithmic::forced_logout_text(status()); }
  ForcedLogoutMemory::State forced_logout_memory() const;

  // --- requests ---

  std::optional<RequestRefusal> request_verdict(RequestKind kind, int template_id,
                                                const std::optional<std::string>& account = std::nullopt) const {
    return rules_.verdict(kind, template_id, account);
  }
  std::optional<RequestRefusal> admit_request(RequestKind kind, int template_id,
                                              const std::optional<std::string>& account = std::nullopt) {
    return rules_.admit(kind, template_id, account);
  }
  // Admission, then `message` on `plant` with its whole answer within request_timeout.
  // Every failure is unavailable; a refusal in the answer is the caller's to read.
  boost::asio::awaitable<market::MarketResult<Answers>> request(std::shared_ptr<Plant> plant, RequestKind kind,
                                                                int template_id,
                                                                const google::protobuf::Message& message);

  // --- history plant ---

  struct HistoryLogin {
    std::shared_ptr<Plant> plant;
    std::shared_ptr<std::atomic<bool>> alive;  // cleared by the watcher when the plant ends
  };
  // Logs the history plant in and starts its watcher for `generation`.
  boost::asio::awaitable<std::expected<HistoryLogin, LoginFailure>> history_login(std::uint64_t generation);
  // The cached history plant of the current generation, logging in when there is none.
  boost::asio::awaitable<market::MarketResult<std::shared_ptr<Plant>>> history_plant();
  // One replay request on the history plant: counted first (refused ones count too),
  // admitted as `kind`, answered within request_timeout. The answers' encoded sizes are
  // counted; a refusal on the last answer is unsupported "Rithmic refused the {what}:
  // {reason}". Other failures are unavailable, with the client's text redacted.
  boost::asio::awaitable<market::MarketResult<Answers>> history_request(std::shared_ptr<Plant> plant,
                                                                        RequestKind kind, int template_id,
                                                                        const google::protobuf::Message& message,
                                                                        std::string what);
  // History requests sent and answer bytes received since the session was made; both
  // only grow. Read together under one lock.
  market::HistoryUse history_use() const;

 private:
  struct Private {};

 public:
  RithmicSession(Private, RithmicCredentials login, ConnectionProfile profile, SessionContext context,
                 PlantConfig ticker, PlantConfig history);

 private:
  struct CachedHistoryPlant {
    std::shared_ptr<Plant> plant;
    std::shared_ptr<std::atomic<bool>> alive;
    std::uint64_t generation = 0;
  };
  struct HistoryRefusal {
    std::uint64_t generation = 0;
    std::optional<std::string> reason;
  };

  // The caller holds login_lock.
  boost::asio::awaitable<std::expected<void, StartError>> start();
  std::shared_ptr<Plant> take_ticker();
  std::shared_ptr<Plant> take_history_for_logout();
  boost::asio::awaitable<void> disconnect(std::shared_ptr<Plant> plant);
  void log_history_out(std::shared_ptr<Plant> plant);
  std::string scrub(std::string_view text) const;

  // Tasks (session_tasks.cpp, session_history.cpp).
  static boost::asio::awaitable<void> ticker_plant_task(std::shared_ptr<RithmicSession> self, LoggedInPlant plant,
                                                        std::uint64_t generation);
  static boost::asio::awaitable<std::optional<LoggedInPlant>> reconnect_loop(std::shared_ptr<RithmicSession> self,
                                                                            std::uint64_t generation,
                                                                            std::string reason);
  static boost::asio::awaitable<void> relogin_task(std::shared_ptr<RithmicSession> self, std::uint64_t generation);
  static boost::asio::awaitable<void> history_watcher(std::weak_ptr<RithmicSession> session,
                                                      async::Receiver<PlantUpdate> updates,
                                                      std::shared_ptr<std::atomic<bool>> alive,
                                                      std::uint64_t generation);

  const RithmicCredentials credentials_;
  const ConnectionProfile profile_;
  const SessionContext context_;
  const PlantConfig ticker_config_;
  const PlantConfig history_config_;
  RequestRules rules_;
  RithmicFeeds feeds_;

  mutable std::mutex state_mutex_;
  core::ConnectionPhase phase_;  // under state_mutex_
  std::uint64_t generation_ = 0;  // under state_mutex_

  mutable std::shared_mutex ticker_mutex_;
  std::shared_ptr<Plant> ticker_;  // under ticker_mutex_

  async::AsyncMutex login_lock_;

  mutable std::mutex relogin_mutex_;
  ForcedLogoutMemory relogin_;  // under relogin_mutex_

  async::AsyncMutex history_lock_;
  std::optional<CachedHistoryPlant> history_;  // under history_lock_
  mutable std::mutex history_state_mutex_;
  std::shared_ptr<Plant> history_for_logout_;           // under history_state_mutex_
  std::optional<async::MonoTime> last_history_failure_;  // under history_state_mutex_
  HistoryRefusal history_refusal_;                       // under history_state_mutex_
  mutable std::mutex history_use_mutex_;
  market::HistoryUse history_use_;  // under history_use_mutex_

  std::atomic<std::int64_t> last_data_at_{0};
  std::atomic<std::int64_t> latency_us_{-1};
};

}  // namespace corvane::rithmic
