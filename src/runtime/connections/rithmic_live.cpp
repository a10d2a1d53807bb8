// The real access's logins: one RithmicSession per connection object.
#include "runtime/connections/rithmic_live.hpp"

#include <mutex>
#include <set>

#include "rithmic/provider/provider.hpp"
#include "rithmic/session.hpp"
#include "runtime/logging/logging.hpp"

namespace corvane::runtime::connections {

namespace asio = boost::asio;

namespace {

bool is_rithmic_simulation(std::string_view system) {
  return system == "Rithmic Test" || system == "Rithmic Paper Trading";
}

LoginOutcome outcome_of(const std::expected<void, rithmic::LoginFailure>& started) {
  if (started) return LoginOutcome::logged_in();
  if (started.error().kind == rithmic::LoginFailure::Kind::unreachable)
    return LoginOutcome::unreachable("cannot reach Rithmic: " + started.error().reason);
  return LoginOutcome::refused("Rithmic refused the login: " + started.error().reason);
}

class SessionView final : public MarketDataView {
 public:
  explicit SessionView(std::shared_ptr<rithmic::RithmicSession> session)
      : provider_(std::make_shared<rithmic::RithmicProvider>(std::move(session))) {}
  std::string id() const override { return std::string(provider_->id()); }
  std::string display_name() const override { return std::string(provider_->name()); }
  core::MarketCapabilities capabilities() const override { return provider_->capabilities(); }
  core::ProviderHealth health() const override { return provider_->health(); }
  std::shared_ptr<market::MarketDataProvider> provider() const override { return provider_; }

 private:
  std::shared_ptr<rithmic::RithmicProvider> provider_;
};

// The order routing of the same login (its accounts, the broker side) joins
// here when it lands; until then the connection serves market data only and
// keeps the per-account order-entry switches on the session's request rules.
class SessionConnection final : public LiveConnection {
 public:
  explicit SessionConnection(std::shared_ptr<rithmic::RithmicSession> session)
      : session_(std::move(session)), view_(std::make_shared<SessionView>(session_)) {}

  std::string id() const override { return session_->id(); }
  std::shared_ptr<MarketDataView> market_data() const override { return view_; }
  std::shared_ptr<broker::BrokerConnection> broker() const override { return nullptr; }

  asio::awaitable<LoginOutcome> login() override {
    auto session = session_;
    // The first attempt connects; every later one (a retry, the user's
    // reconnect) starts over from a clean session.
    bool first = !started_.exchange(true);
    auto started = first ? co_await session->connect() : co_await session->restart();
    co_return outcome_of(started);
  }

  asio::awaitable<void> logout() override {
    auto session = session_;
    co_await session->stop();
  }

  std::expected<void, std::string> set_order_entry(const std::string& account, bool on) override {
    const auto& system = session_->credentials().system;
    if (on && is_rithmic_simulation(system))
      return std::unexpected(system + " has no per-account switch: its accounts take orders once order routing is on.");
    if (session_->request_rules().forced_logout())
      return std::unexpected(std::string("Rithmic ended this session (ForcedLogout): reconnect it first."));
    std::set<std::string> now;
    {
      std::lock_guard lock(mutex_);
      if (on)
        accounts_.insert(account);
      else
        accounts_.erase(account);
      now = accounts_;
    }
    session_->request_rules().set_order_entry_accounts(std::move(now));
    log("corvane_runtime::connectors")->info("rithmic account order entry switched connection={} on={}", id(), on);
    return {};
  }

  std::optional<std::vector<std::string>> order_entry_accounts() const override {
    if (is_rithmic_simulation(session_->credentials().system)) return std::nullopt;
    std::lock_guard lock(mutex_);
    return std::vector<std::string>(accounts_.begin(), accounts_.end());
  }

 private:
  std::shared_ptr<rithmic::RithmicSession> session_;
  std::shared_ptr<SessionView> view_;
  std::atomic<bool> started_{false};
  mutable std::mutex mutex_;
  std::set<std::string> accounts_;  // under mutex_
};

}  // namespace

std::expected<std::shared_ptr<LiveConnection>, std::string> session_connection(
    const StoredLogin& login, asio::any_io_executor executor, std::shared_ptr<async::Clock> clock) {
  auto session = rithmic::RithmicSession::create(login.credentials(), rithmic::rithmic_connection_id(login.system),
                                                 rithmic::SessionContext{std::move(executor), std::move(clock), {}});
  if (!session) return std::unexpected(std::move(session.error()));
  return std::make_shared<SessionConnection>(std::move(*session));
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
