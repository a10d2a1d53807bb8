#pragma once
// The account load that every plants login runs once its order and PnL plants are in
// place (the first login and every reconnect): per account, in the account list's order,
// the RMS settings, the RMS, order and bracket update streams, the working orders, the
// order history, today's executions, the P&L snapshot and the P&L stream; then a short
// wait (at most 4 s) for every account's first P&L while applying what the plants send.
// No step failure stops the load: each is logged and the next one follows. A plant that
// stops, or a session that Rithmic ends, during the final wait is left in `outcome`.
//
// After a reconnect the order history is always asked for, so that an order that ended
// during the outage never stays working, and executions that the replay brings in for an
// account loaded before are published as fills (each once: a fill id is kept once).
//
// Threading: runs on the task of the plants login; takes the connection's locks as
// AccountConnection describes.
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "rithmic/account/account_connection.hpp"

namespace corvane::rithmic {

boost::asio::awaitable<void> load_accounts(AccountConnection& connection, std::shared_ptr<AccountPlants> plants,
                                           PlantOutcome& outcome, async::Receiver<PlantUpdate>& order_updates,
                                           async::Receiver<PlantUpdate>& pnl_updates);

// Replays today's executions of one account into its fills (once complete, nothing is
// asked again); the error of the replay request, if any. Holds the fills lock.
boost::asio::awaitable<std::optional<broker::BrokerError>> replay_today_fills(AccountConnection& connection,
                                                                             const AccountPlants& plants,
                                                                             const core::AccountId& id);

// The same, for a caller that holds the fills lock.
boost::asio::awaitable<std::optional<broker::BrokerError>> replay_today_fills_locked(AccountConnection& connection,
                                                                                    const AccountPlants& plants,
                                                                                    const core::AccountId& id);

// Asks Rithmic again for every account's working orders and P&L snapshot, after a plant's
// stream lost messages. Failures are logged.
boost::asio::awaitable<void> resync_account_plants(AccountConnection& connection,
                                                   std::shared_ptr<AccountPlants> plants);

// Every message already waiting, without waiting for more, and how many were lost.
struct Drained {
  std::vector<PlantUpdate> messages;
  std::uint64_t missed = 0;
};
Drained drain_plant_messages(async::Receiver<PlantUpdate>& receiver);

}  // namespace corvane::rithmic
