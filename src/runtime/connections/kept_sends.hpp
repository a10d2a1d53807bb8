#pragma once
// The unconfirmed sends of the Rithmic logins, kept in corvane.db (`unconfirmed_sends`)
// so that a restart still refuses to send again what may be working at Rithmic: the
// keeper that the send guards write each one through, and the read at start that gives
// them back before any login. A send counts for its window of 120 s; older ones are
// dropped from the table as it is written and read.
//
// Threading: safe from any thread; the store work runs on the blocking pool.
#include <memory>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "rithmic/account/send_guards.hpp"
#include "store/store.hpp"

namespace corvane::runtime::connections {

// A failure to keep a send is logged ("rithmic unconfirmed send not kept"); the send
// then counts for this run only.
std::shared_ptr<rithmic::SendKeeper> store_send_keeper(store::Store db, async::BlockingPool& blocking,
                                                       std::shared_ptr<async::Clock> clock);

// The kept sends that count now, oldest first. A table that cannot be read gives none,
// logged ("rithmic unconfirmed sends not read").
boost::asio::awaitable<std::vector<rithmic::KeptSend>> counting_sends(store::Store db, async::BlockingPool& blocking,
                                                                      std::shared_ptr<async::Clock> clock);

}  // namespace corvane::runtime::connections
