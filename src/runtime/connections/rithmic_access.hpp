#pragma once
// The run's ways to Rithmic: the real access (the R|Protocol directory and,
// for logins, one market-data session per connection) and the refusing one of
// the no-Rithmic switch.
// Threading: safe from any thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "async/clock.hpp"
#include "rithmic/account/send_guards.hpp"
#include "runtime/connections/live_connection.hpp"

namespace corvane::runtime::connections {

// CORVANE_RITHMIC_DIRECTORY split at commas (blank pieces dropped), then
// Rithmic's own directory, which is always asked last.
std::vector<std::string> configured_directory_addresses(const std::optional<std::string>& env_value);

// The real access. Its directory questions are bounded by 10 s each. `guards` keeps the
// guards against sending an order twice of every login of the run (a registry of its
// own when none is given).
std::shared_ptr<RithmicAccess> rithmic_access(boost::asio::any_io_executor executor,
                                              std::shared_ptr<async::Clock> clock,
                                              std::shared_ptr<rithmic::SendGuardRegistry> guards = nullptr);

}  // namespace corvane::runtime::connections
