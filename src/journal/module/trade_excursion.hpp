#pragma once
// Measuring a closed trade's MAE/MFE from the saved prints of its time, else from the
// 1-minute bars wholly inside it (trades/excursion.hpp), and keeping it with what the
// trader added to the trade. A trade nothing could be measured for is marked so that it
// is not asked again unless forced (opening its detail forces). Never fails its caller; no
// change notice is published.
// Threading: a coroutine; the service's lock is never held across the wait for bars.
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "journal/service/journal_service.hpp"

namespace corvane::journal {

boost::asio::awaitable<void> measure_trade_excursion(std::shared_ptr<JournalService> service, std::string trade_id,
                                                     bool force);

}  // namespace corvane::journal
