#pragma once
// What the connections service needs of Rithmic, narrowed to the operations it
// uses, so that tests drive it with fakes:
//   - LiveConnection: one login's connection object (made before any login);
//   - its market-data side: the connection's market-data provider, which the
//     market router serves instruments through and the connections list reads;
//   - RithmicAccess: makes connection objects, tests logins, asks the directory.
//
// Threading: implementations are shared between tasks and safe from any thread.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "broker/connection.hpp"
#include "core/capabilities.hpp"
#include "core/health.hpp"
#include "market/provider.hpp"
#include "rithmic/directory.hpp"
#include "runtime/connections/connection_records.hpp"

namespace corvane::runtime::connections {

// How one login attempt ended.
struct LoginOutcome {
  enum class Kind : std::uint8_t { logged_in, refused, unreachable };
  Kind kind = Kind::logged_in;
  // "Rithmic refused the login: {}" or "cannot reach Rithmic: {}"; empty when logged in.
  std::string reason;

  static LoginOutcome logged_in() { return {}; }
  static LoginOutcome refused(std::string r) { return {Kind::refused, std::move(r)}; }
  static LoginOutcome unreachable(std::string r) { return {Kind::unreachable, std::move(r)}; }
  friend bool operator==(const LoginOutcome&, const LoginOutcome&) = default;
};

class LiveConnection {
 public:
  virtual ~LiveConnection() = default;
  // "rithmic-" and the system in lower case.
  virtual std::string id() const = 0;
  virtual std::shared_ptr<market::MarketDataProvider> market_data() const = 0;
  // The order-routing side of the same login; none while it has none.
  virtual std::shared_ptr<broker::BrokerConnection> broker() const = 0;
  // One login attempt, never retried here.
  virtual boost::asio::awaitable<LoginOutcome> login() = 0;
  // Logs the session out of its plants; always completes.
  virtual boost::asio::awaitable<void> logout() = 0;
  // Turns order entry on or off for one account; a reason text when refused.
  virtual std::expected<void, std::string> set_order_entry(const std::string& account, bool on) = 0;
  // The accounts whose order entry is on, or none when its accounts have no
  // per-account switch (Rithmic's own test and paper systems, or no accounts side).
  virtual std::optional<std::vector<std::string>> order_entry_accounts() const = 0;
};

class RithmicAccess {
 public:
  virtual ~RithmicAccess() = default;
  // The connection object of one login, not logged in; a reason when it
  // cannot be made.
  virtual std::expected<std::shared_ptr<LiveConnection>, std::string> connect(const StoredLogin& login) = 0;
  // One login in a session of its own that is logged out again.
  virtual boost::asio::awaitable<LoginOutcome> test_login(const StoredLogin& login) = 0;
  // The configured directory addresses, Rithmic's own last.
  virtual std::vector<std::string> directory_addresses() const = 0;
  virtual boost::asio::awaitable<std::expected<std::vector<std::string>, rithmic::RithmicDirectoryError>>
  list_systems(std::string address) = 0;
  virtual boost::asio::awaitable<std::expected<std::vector<rithmic::GatewayEntry>, rithmic::RithmicDirectoryError>>
  list_gateways(std::string address, std::string system) = 0;
};

inline constexpr const char* kNoRithmicText =
    "Rithmic logins are off in this Corvane (--no-rithmic): signing in here would end the market data of another "
    "session on the same login.";

// The run's access with the no-Rithmic switch on: every login is refused with
// kNoRithmicText at once; the directory stays the real one's.
std::shared_ptr<RithmicAccess> no_rithmic_access(std::shared_ptr<RithmicAccess> real);

}  // namespace corvane::runtime::connections
