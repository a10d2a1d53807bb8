#pragma once
// The account side's connection to Rithmic over time: the opening after the market-data
// login, one plants login (order plant, account list, PnL plant, account load), the task
// that reads both plants while they are live, and the reconnect loop that logs them in
// again after a lost connection (back-off of 1 s doubling to 60 s, ±20 %) or once the
// market-data session is back after Rithmic ended it.
//
// Every plants login holds the connection's open_lock; every phase change after the
// opening goes through the generation check, so a newer opening (or a stop) makes the
// older task and loop end at their next check without touching the phase.
//
// Threading: the tasks run on the session's executor and hold the broker by shared
// reference; the broker keeps their handles, so its stop ends them (RithmicBroker::ended
// waits for that). Nothing here holds a plain lock across a wait.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "rithmic/account/plants_login.hpp"
#include "rithmic/account/rithmic_broker.hpp"

namespace corvane::rithmic {

// A successful plants login, handed to the plants task.
struct PlantsLogin {
  PlantOutcome outcome;  // what the account load already met, if anything
  std::shared_ptr<AccountPlants> plants;
  async::Receiver<PlantUpdate> order_updates;
  async::Receiver<PlantUpdate> pnl_updates;
  std::uint64_t session_generation = 0;  // for the session's forced-logout handling
};

// One plants login of the connection's `generation`; the caller holds open_lock. Nothing
// is put in the plants slot until both plants are logged in; plants made before a failure,
// or while the login was stopped (a newer generation), are closed.
boost::asio::awaitable<std::expected<PlantsLogin, PlantsLoginError>> login_plants(std::shared_ptr<RithmicBroker> broker,
                                                                                 std::uint64_t generation);

// Opens the account side unless it is already being served (connecting, live,
// reconnecting, waiting); on success starts the plants task.
boost::asio::awaitable<void> open_account_connection(std::shared_ptr<RithmicBroker> broker);

// Reads both plants of `login` until they end, then reconnects or gives up.
boost::asio::awaitable<void> run_account_plants(std::shared_ptr<RithmicBroker> broker, PlantsLogin login,
                                                std::uint64_t generation);

// Waits (back-off with a held reason, else for the market-data session) and logs the
// plants in again; none when it gives up.
boost::asio::awaitable<std::optional<PlantsLogin>> reconnect_account_plants(std::optional<std::string> reason,
                                                                          std::shared_ptr<RithmicBroker> broker,
                                                                          std::uint64_t generation);

}  // namespace corvane::rithmic
