// The real access's logins: one RithmicSession per connection object.
#include "runtime/connections/rithmic_live.hpp"

#include <atomic>
#include <mutex>

#include "rithmic/account/rithmic_broker.hpp"
#include "rithmic/provider/provider.hpp"
#include "rithmic/session.hpp"
#include "runtime/logging/logging.hpp"

namespace corvane::runtime::connections {

namespace asio = boost::asio;

namespace {

LoginOutcome outcome_of(const std::expected<void, rithmic::LoginFailure>& started) {
  if (started) return LoginOutcome::logged_in();
  if (started.error().kind == rithmic::LoginFailure::Kind::unreachable)
    return LoginOutcome::unreachable("cannot reach Rithmic: " + started.error().reason);
  return LoginOutcome::refused("Rithmic refused the login: " + started.error().reason);
}

// One login: the market-data session and, on it, the order routing of the same login
// (its accounts, the broker side). The account side opens once the market data logged
// in and stops with the login, so a logged-out or switched-off login keeps no order
// plant and no relogin loop.
class SessionConnection final : public LiveConnection {
 public:
  SessionConnection(std::shared_ptr<rithmic::RithmicSession> session, std::shared_ptr<rithmic::SendGuards> guards)
      : session_(std::move(session)),
        provider_(std::make_shared<rithmic::RithmicProvider>(session_)),
        broker_(rithmic::RithmicBroker::create(session_, {.jitter = {}, .guards = std::move(guards)})) {}

  std::string id() const override { return session_->id(); }
  std::shared_ptr<market::MarketDataProvider> market_data() const override { return provider_; }
  std::shared_ptr<broker::BrokerConnection> broker() const override { return broker_; }

  asio::awaitable<LoginOutcome> login() override {
    auto session = session_;
    auto broker = broker_;
    // The first attempt connects; every later one (a retry, the user's
    // reconnect) starts over from a clean session.
    // Not a `?:` with co_await in both arms: g++ 12 destroys its result twice.
    const bool first = !started_.exchange(true);
    const auto logouts = logouts_.load();
    std::expected<void, rithmic::LoginFailure> started;
    if (first) {
      started = co_await session->connect();
    } else {
      started = co_await session->restart();
    }
    if (started) {
      // A logout that came while this login was on its way has stopped the account side
      // already: opening it now would leave its plants and tasks running past the logout.
      std::lock_guard lock(open_mutex_);
      if (logouts_.load() == logouts) broker->open();
    }
    co_return outcome_of(started);
  }

  asio::awaitable<void> logout() override {
    auto session = session_;
    auto broker = broker_;
    {
      std::lock_guard lock(open_mutex_);
      ++logouts_;
      broker->stop();
    }
    co_await session->stop();
    co_await broker->ended();
  }

  std::expected<void, std::string> set_order_entry(const std::string& account, bool on) override {
    if (session_->request_rules().forced_logout())
      return std::unexpected(std::string("Rithmic ended this session (ForcedLogout): reconnect it first."));
    return broker_->set_order_entry(core::AccountId(account), on);
  }

  std::optional<std::vector<std::string>> order_entry_accounts() const override {
    return broker_->order_entry_accounts();
  }

 private:
  std::shared_ptr<rithmic::RithmicSession> session_;
  std::shared_ptr<rithmic::RithmicProvider> provider_;
  std::shared_ptr<rithmic::RithmicBroker> broker_;
  std::atomic<bool> started_{false};
  std::mutex open_mutex_;  // orders a login's broker->open() against a logout's stop()
  std::atomic<std::uint64_t> logouts_{0};
};

}  // namespace

std::expected<std::shared_ptr<LiveConnection>, std::string> session_connection(
    const StoredLogin& login, asio::any_io_executor executor, std::shared_ptr<async::Clock> clock,
    rithmic::SendGuardRegistry& guards) {
  auto session = rithmic::RithmicSession::create(login.credentials(), rithmic::rithmic_connection_id(login.system),
                                                 rithmic::SessionContext{std::move(executor), std::move(clock), {}});
  if (!session) return std::unexpected(std::move(session.error()));
  auto kept = guards.of((*session)->id());
  return std::make_shared<SessionConnection>(std::move(*session), std::move(kept));
}

asio::awaitable<LoginOutcome> session_test_login(const StoredLogin& login, asio::any_io_executor executor,
                                                 std::shared_ptr<async::Clock> clock) {
  auto session = rithmic::RithmicSession::create(login.credentials(), rithmic::rithmic_connection_id(login.system),
                                                 rithmic::SessionContext{std::move(executor), std::move(clock), {}});
  if (!session) co_return LoginOutcome::refused("Rithmic refused the login: " + session.error());
  auto started = co_await (*session)->connect();
  co_await (*session)->stop();
  co_return outcome_of(started);
}

}  // namespace corvane::runtime::connections
