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
#include "runtime/connections/live_connection.hpp"

namespace corvane::runtime::connections {

std::expected<std::shared_ptr<LiveConnection>, std::string> session_connection(
    const StoredLogin& login, boost::asio::any_io_executor executor, std::shared_ptr<async::Clock> clock);

boost::asio::awaitable<LoginOutcome> session_test_login(const StoredLogin& login,
                                                        boost::asio::any_io_executor executor,
                                                        std::shared_ptr<async::Clock> clock);

}  // namespace corvane::runtime::connections
