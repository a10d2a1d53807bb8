#pragma once
// The pull runner: the one task that downloads the running pulls, one trading day and
// one request at a time. It takes the newest waiting or retry day of the oldest-created
// running pull, asks the parts of the day's hours (for the pull's scope) that the tick
// store lacks in half-hour pieces through fetch_older_trades, saves each piece by trade
// date before asking the next, keeps the day's 1-minute bars, and ends the day with a
// status. Before every request it gives way to the charts' own bar reads (the router's
// foreground reads) and waits, visibly on the pull's current day, while the day's
// connection cannot serve it. With nothing to fetch it waits for the pulls' change
// signal or 30 s, then (market.autoDownload on) wakes due retries and extends pulls to
// today.
//
// Threading: run_pulls is one task on the task runtime; store work goes to the pull
// registry's blocking pool. Cancelling the task stops it at its next wait.
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "core/pulls.hpp"
#include "market/market_router.hpp"
#include "market/pull/pulls.hpp"

namespace corvane::market {

inline constexpr std::int64_t kPullPieceNs = 1'800'000'000'000;  // 30 minutes
inline constexpr std::chrono::seconds kPullIdleWait{30};
inline constexpr std::chrono::seconds kPullConnectionCheck{2};

// The spans cut from each start into pieces of at most 30 minutes, in order.
std::vector<store::TimeSpan> cut_pieces(const std::vector<store::TimeSpan>& spans);

// Fetches one day; none when the pull stopped running meanwhile.
boost::asio::awaitable<std::optional<core::DayStatus>> fetch_pulled_day(Pulls& pulls, MarketRouter& router,
                                                                       const PullJob& job);

// The runner loop; ends once the registry is gone (or when cancelled).
boost::asio::awaitable<void> run_pulls(std::weak_ptr<Pulls> pulls, std::shared_ptr<MarketRouter> router);

}  // namespace corvane::market
