/*
 * Provides the two implementations of RithmicAccess and the functions that make them. The real one
 * keeps an executor, a clock, a directory client and a guard registry: it lends the first two to a
 * new session for each login or login test, and sends directory questions to its client. The
 * refusing one wraps another access, answers logins itself with a fixed text, and passes directory
 * questions on to the wrapped one.
 */
#include "runtime/connections/rithmic_access.hpp"

#include <cstdlib>

#include "core/text.hpp"
#include "rithmic/directory.hpp"
#include "runtime/connections/rithmic_live.hpp"

namespace corvane::runtime::connections {

namespace asio = boost::asio;

namespace {
constexpr std::string_view kDefaultDirectory = "wss://rprotocol.rithmic.com:443";

class NoRithmicAccess final : public RithmicAccess {
 public:
  explicit NoRithmicAccess(std::shared_ptr<RithmicAccess> real) : real_(std::move(real)) {}
  std::expected<std::shared_ptr<LiveConnection>, std::string> connect(const StoredLogin&) override {
    return std::unexpected(std::string(kNoRithmicText));
  }
  asio::awaitable<LoginOutcome> test_login(const StoredLogin&) override {
    co_return LoginOutcome::refused(kNoRithmicText);
  }
  std::vector<std::string> directory_addresses() const override { return real_->directory_addresses(); }
  asio::awaitable<std::expected<std::vector<std::string>, rithmic::RithmicDirectoryError>> list_systems(
      std::string address) override {
    // The copied pointer lives in the coroutine frame, so the wrapped access outlasts the wait
    // even if this object goes away. The copy is made when the coroutine first runs; this object
    // must live until then.
    auto real = real_;
    co_return co_await real->list_systems(std::move(address));
  }
  asio::awaitable<std::expected<std::vector<rithmic::GatewayEntry>, rithmic::RithmicDirectoryError>> list_gateways(
      std::string address, std::string system) override {
    auto real = real_;
    co_return co_await real->list_gateways(std::move(address), std::move(system));
  }

 private:
  std::shared_ptr<RithmicAccess> real_;
};

class RealRithmicAccess final : public RithmicAccess {
 public:
  // The parameters are moved from, so directory_ is built from the members executor_ and clock_.
  // That relies on both being declared before it. A null guards is replaced here because connect()
  // dereferences guards_ without a check.
  RealRithmicAccess(asio::any_io_executor executor, std::shared_ptr<async::Clock> clock,
                    std::shared_ptr<rithmic::SendGuardRegistry> guards)
      : executor_(std::move(executor)), clock_(std::move(clock)), directory_(executor_, clock_),
        guards_(guards ? std::move(guards) : std::make_shared<rithmic::SendGuardRegistry>()) {}

  std::expected<std::shared_ptr<LiveConnection>, std::string> connect(const StoredLogin& login) override;
  asio::awaitable<LoginOutcome> test_login(const StoredLogin& login) override;

  std::vector<std::string> directory_addresses() const override {
    std::optional<std::string> env;
    // Read again on each call. Unset and empty give the same result: the default directory alone.
    if (const char* v = std::getenv("CORVANE_RITHMIC_DIRECTORY")) env = v;
    return configured_directory_addresses(env);
  }
  asio::awaitable<std::expected<std::vector<std::string>, rithmic::RithmicDirectoryError>> list_systems(
      std::string address) override {
    // There is no coroutine here to hold a pointer, so nothing in this call extends the object's
    // life while the awaitable runs.
    return directory_.system_info(std::move(address));
  }
  asio::awaitable<std::expected<std::vector<rithmic::GatewayEntry>, rithmic::RithmicDirectoryError>> list_gateways(
      std::string address, std::string system) override {
    return directory_.gateway_info(std::move(address), std::move(system));
  }

 private:
  asio::any_io_executor executor_;
  std::shared_ptr<async::Clock> clock_;
  rithmic::RithmicDirectory directory_;
  std::shared_ptr<rithmic::SendGuardRegistry> guards_;
};

std::expected<std::shared_ptr<LiveConnection>, std::string> RealRithmicAccess::connect(const StoredLogin& login) {
  return session_connection(login, executor_, clock_, *guards_);
}

// The login is held by reference across the suspension, so the caller's object must stay alive
// until the awaitable ends.
asio::awaitable<LoginOutcome> RealRithmicAccess::test_login(const StoredLogin& login) {
  co_return co_await session_test_login(login, executor_, clock_);
}

}  // namespace

std::shared_ptr<RithmicAccess> rithmic_access(asio::any_io_executor executor, std::shared_ptr<async::Clock> clock,
                                              std::shared_ptr<rithmic::SendGuardRegistry> guards) {
  return std::make_shared<RealRithmicAccess>(std::move(executor), std::move(clock), std::move(guards));
}

std::vector<std::string> configured_directory_addresses(const std::optional<std::string>& env_value) {
  std::vector<std::string> out;
  if (env_value) {
    std::string_view rest = *env_value;
    while (true) {
      // With "a, ,b" the pieces are "a", a blank that is dropped, and "b", giving a, b and the
      // default. Without a comma, substr(0, npos) takes the whole rest and the loop ends after it.
      // Duplicates stay.
      auto comma = rest.find(',');
      auto piece = core::trim_unicode_whitespace(rest.substr(0, comma));
      if (!piece.empty()) out.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  out.emplace_back(kDefaultDirectory);
  return out;
}

std::shared_ptr<RithmicAccess> no_rithmic_access(std::shared_ptr<RithmicAccess> real) {
  return std::make_shared<NoRithmicAccess>(std::move(real));
}

}  // namespace corvane::runtime::connections
