#pragma once
// The connection object of one Rithmic login over the market-data session, and
// the test of a login in a session of its own.
// Threading: safe from any thread; the session's tasks run on `executor`.
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "rithmic/account/send_guards.hpp"
#include "runtime/connections/live_connection.hpp"

namespace corvane::runtime::connections {

// `guards` keeps the guards against sending an order twice per connection id for the
// whole run, so a replaced or restarted login meets the sends of the one before.
std::expected<std::shared_ptr<LiveConnection>, std::string> session_connection(
    const StoredLogin& login, boost::asio::any_io_executor executor, std::shared_ptr<async::Clock> clock,
    rithmic::SendGuardRegistry& guards);

boost::asio::awaitable<LoginOutcome> session_test_login(const StoredLogin& login,
                                                        boost::asio::any_io_executor executor,
                                                        std::shared_ptr<async::Clock> clock);

}  // namespace corvane::runtime::connections
